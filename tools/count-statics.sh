#!/bin/sh
# Lists the program's mutable static objects, one "file: name" line each,
# and their total: every object the compiled sources (build/src) define in
# writable data (.data, .bss and their relocated forms), vtables, typeinfo
# and guard variables left out. A figure to read, not a test.
#
# nm calls a constant table that holds pointers (names as string_view,
# handlers) data too ("d"), because a position-independent program must
# relocate it when it starts; the loader then makes it read-only (the
# RELRO segment). Those objects, in .data.rel.ro, are listed after the
# total, apart, and are not counted.
#
# tools/count-statics.sh [build folder]   (default: build/ or CORV_BUILD_DIR)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${CORV_BUILD_DIR:-$top/build}}
if [ ! -d "$build/src" ]; then
    echo "count-statics: no objects in $build/src; build first (cmake --build build)" >&2
    exit 1
fi

# "<section> <file>: <name>" for each object an object file defines in data.
objects() {
    find "$build/src" -name '*.o' | sort | while read -r o; do
        objdump -t -C "$o" | awk -v f="$(basename "$o" .o)" -F '\t' '
            # "0000000000000000 l     O .bss<TAB>0000000000000008 name": local
            # or global, not weak and not unique (nm'"'"'s b, B, d and D), an object.
            substr($1, 18, 1) ~ /[lg]/ && substr($1, 19, 1) == " " && substr($1, 24, 1) == "O" {
                n = split($1, head, " "); section = head[n]
                if (section !~ /^\.(data|bss|tdata|tbss)(\.|$)/) next
                name = $2; sub(/^[0-9a-f]+ +/, "", name)
                if (name ~ /guard variable|vtable|typeinfo|_ZT/) next
                print section " " f ": " name
            }'
    done
}

list=$(objects)
mutable=$(printf '%s\n' "$list" | grep -v '^\.data\.rel\.ro' | sed 's/^[^ ]* //' | sort || true)
constant=$(printf '%s\n' "$list" | grep '^\.data\.rel\.ro' | sed 's/^[^ ]* //' | sort || true)
count() { if [ -z "$1" ]; then echo 0; else printf '%s\n' "$1" | wc -l; fi; }

[ -z "$mutable" ] || printf '%s\n' "$mutable"
echo "total: $(count "$mutable") mutable static objects"
echo
echo "not counted: $(count "$constant") constant tables, read-only once loaded (.data.rel.ro)"
[ -z "$constant" ] || printf '%s\n' "$constant" | sed 's/^/  /'
