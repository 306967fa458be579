# Shortcuts around CMake; everything builds into build/. Nothing here
# installs packages: the scripts only name what is missing when make runs
# them (tools/run-local.sh and tools/run-tests.sh alone install as root).
export CORV_NO_APT := 1
.PHONY: all run test bench deb clean
all:
	cmake -S . -B build >/dev/null
	cmake --build build -j$$(nproc)

run:
	tools/run-local.sh

test:
	tools/run-tests.sh

bench: all
	cmake --build build --target bench

# corvchat_<version>_amd64.deb in build-deb/
deb:
	tools/build-deb.sh

clean:
	rm -rf build build-deb
