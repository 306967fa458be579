#!/bin/sh
# Builds the fuzz targets with clang, ASan and UBSan, and gives each a short
# run from its seeds, as many at once as there are cores.
# Usage: fuzz/run_fuzzers.sh [seconds per target, default 10]
set -eu
seconds=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCORV_FUZZ=ON -DCORV_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target's run: its verdict line into $work/<name>.verdict.
run_one() {
    target=$1
    name=$(basename "$target" | sed 's/^fuzz_//')
    mkdir -p "$work/$name"
    seeds="$root/fuzz/seeds/$name"
    [ -d "$seeds" ] || seeds=
    # An input that hangs fails its target in 30 s instead of libFuzzer's 20 min.
    # shellcheck disable=SC2086
    if "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=512 -max_len=65536 \
        -artifact_prefix="$work/$name-" "$work/$name" $seeds >"$work/$name.log" 2>&1; then
        echo "fuzz $name: $(grep '^Done' "$work/$name.log")" >"$work/$name.verdict"
    else
        echo "fuzz $name: FAILED" >"$work/$name.verdict"
    fi
}

jobs=$(nproc)
running=0
for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

status=0
for verdict in "$work"/*.verdict; do
    cat "$verdict"
    if grep -q ': FAILED$' "$verdict"; then
        name=$(basename "$verdict" .verdict)
        tail -40 "$work/$name.log"
        status=1
    fi
done
exit $status
