#!/bin/sh
# The layer link check on two small layers built here: "high" may use "low".
# A hand-written declaration planted in low that reaches high is refused and
# named (from a library and from a plain object file alike); high's use of
# low, and low without the plant, pass.
# Arguments: the C++ compiler and ar.
set -u
cxx=$1 ar=$2
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../../tools/check-layer-links.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for source in low high planted; do
    "$cxx" -c "$here/$source.cpp" -o "$work/$source.o" || exit 1
done
"$ar" rcs "$work/liblow.a" "$work/low.o" "$work/planted.o"
"$ar" rcs "$work/libhigh.a" "$work/high.o"
status=0
if out=$("$check" low::"$work/liblow.a" high:low:"$work/libhigh.a"); then
    echo "the planted declaration passed:"; echo "$out"; status=1
fi
case "$out" in
*"low/ uses high/'s high_value()"*) ;;
*) echo "the planted use is not named:"; echo "$out"; status=1 ;;
esac
if "$check" low::"$work/low.o" low::"$work/planted.o" high:low:"$work/high.o" >/dev/null; then
    echo "the planted declaration in an object file passed"; status=1
fi
if ! out=$("$check" low::"$work/low.o" high:low:"$work/libhigh.a"); then
    echo "the allowed use was refused:"; echo "$out"; status=1
fi
exit $status
