#!/bin/sh
# Builds the fuzz targets with clang, ASan and UBSan, and gives each a short
# run from its seeds. Usage: fuzz/run_fuzzers.sh [seconds per target, default 10]
set -eu
seconds=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCORV_FUZZ=ON -DCORV_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target" | sed 's/^fuzz_//')
    mkdir -p "$work/$name"
    seeds="$root/fuzz/seeds/$name"
    [ -d "$seeds" ] || seeds=
    if "$target" -max_total_time="$seconds" -rss_limit_mb=512 -max_len=65536 \
        -artifact_prefix="$work/" "$work/$name" $seeds >"$work/$name.log" 2>&1; then
        echo "fuzz $name: $(grep '^Done' "$work/$name.log")"
    else
        echo "fuzz $name: FAILED"
        tail -40 "$work/$name.log"
        status=1
    fi
done
exit $status
