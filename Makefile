# Shortcuts around CMake; everything builds into build/.
.PHONY: all run test bench clean
all:
	tools/deps.sh build
	cmake -S . -B build >/dev/null
	cmake --build build -j$$(nproc)

run:
	tools/run-local.sh

test:
	tools/run-tests.sh

bench: all
	cmake --build build --target bench

clean:
	rm -rf build
