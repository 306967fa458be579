#!/bin/sh
# Each layer's library is compiled against an include tree that holds only
# the folders it may use, so "host/host.h" cannot be reached from a lower
# layer. A quoted include is looked for next to the including file first,
# though, so one that climbs out of its folder ("../host/host.h", or
# "door/../host/host.h") reaches any layer's header: this refuses every
# include whose path has a ".." in it, in the folders named (src/ when none
# is), and names each one.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$top/src"
found=$(find "$@" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.cc' \) -print0 |
    xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?\.\.(/|[">])' || true)
if [ -n "$found" ]; then
    echo "$found"
    echo "an include that climbs out of its folder would get past the layer rule: name the header from its layer's folder (\"host/host.h\")"
    exit 1
fi
