#!/bin/sh
# Builds corvchat and every test into build/ and runs them all (host-free
# unit tests first, then the whole-program tests on ptys and in tmux).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORV_BUILD_DIR:-$top/build}
"$top/tools/deps.sh" test
cmake -S "$top" -B "$build" -DBUILD_TESTING=ON -DCORV_STRICT=ON ${CORV_CMAKE_FLAGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
# ctest names the tests it skipped but not why; the reasons are in its log,
# one "skipped: <test>: <reason>" line each.
report_skips() {
    [ -f Testing/Temporary/LastTest.log ] || return 0
    awk '/: Skipped$/ { getline why }
         /^\[  SKIPPED \] / && why != "" {
             sub(/^\[  SKIPPED \] /, ""); sub(/ \([0-9]+ ms\)$/, "")
             print "skipped: " $0 ": " why; why = ""
         }' Testing/Temporary/LastTest.log
}
ctest -L unit --output-on-failure -j"$(nproc)" --timeout 120
report_skips
ctest -L e2e --output-on-failure -j4 --timeout 300
report_skips
