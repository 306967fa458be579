#!/bin/sh
# Runs every bench_* program in the build folder $1 and prints the figures
# they report ("name value" lines) as one table. Figures, not pass/fail: a
# benchmark that fails is listed as such and the others still run; one that
# runs longer than CORV_BENCH_TIMEOUT seconds (default 900) is stopped.
set -u
build=${1:?usage: bench/run.sh BUILD_DIR}
status=0
out=$(mktemp)
table=$(mktemp)
trap 'rm -f "$out" "$table"' EXIT
for bench in "$build"/bench/bench_* "$build"/bench_*; do
    [ -f "$bench" ] && [ -x "$bench" ] || continue
    name=$(basename "$bench")
    if command -v timeout >/dev/null 2>&1; then
        timeout "${CORV_BENCH_TIMEOUT:-900}" "$bench" > "$out"
    else
        "$bench" > "$out"
    fi
    code=$?
    # The value is the rest of the line: a skip gives its reason in words.
    awk -v b="$name" 'NF >= 2 { f = $1; sub(/^[ \t]*[^ \t]+[ \t]+/, ""); printf "%-24s %-40s %s\n", b, f, $0 }' \
        "$out" >> "$table"
    if [ "$code" -ne 0 ]; then
        printf '%-24s %-40s %s\n' "$name" "(failed)" "exit $code" >> "$table"
        status=1
    fi
done
printf '%-24s %-40s %s\n' benchmark figure value
cat "$table"
exit $status
