#!/bin/sh
# The include check against planted includes: each one in climbs/ (a parent
# folder, a climb from inside an allowed path, the angle form, spaces after
# the #) refused and named, and nothing in stays/ (dots that do not climb, a
# climb in a comment or a string) refused.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../../tools/check-includes.sh"
status=0
if out=$("$check" "$here/climbs"); then
    echo "climbs/ passed the check:"; echo "$out"; status=1
fi
for planted in door/parent.cpp:2 comm/inner.h:3 monitor/angle.cc:1; do
    case "$out" in
    *"climbs/$planted:"*) ;;
    *) echo "climbs/$planted not named:"; echo "$out"; status=1 ;;
    esac
done
if ! out=$("$check" "$here/stays"); then
    echo "stays/ was refused:"; echo "$out"; status=1
fi
exit $status
