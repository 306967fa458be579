#!/bin/sh
# Lists the program's mutable static objects, one "file: name" line each,
# and their total: every object the program's linked objects (build/src) define in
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
# Only what the program links is read (the layers' archives and the
# program's own objects), so an object file a moved source left behind in
# the build folder is not counted.
linked() {
    find "$build/src" -maxdepth 1 -name 'libcorv_*.a' | sort
    find "$build/src/CMakeFiles/corvchat.dir" -name '*.o' 2>/dev/null | sort
}
objects() {
    linked | while read -r a; do
        objdump -t -C "$a" | awk -v whole="$(basename "$a" .o)" -F '\t' '
            # An archive names each member before its table: "x.cpp.o:     file format ...".
            /:     file format / { f = $0; sub(/:     file format.*/, "", f); sub(/.*\//, "", f); sub(/\.o$/, "", f); next }
            # "0000000000000000 l     O .bss<TAB>0000000000000008 name": local
            # or global, not weak and not unique (nm'"'"'s b, B, d and D), an object.
            substr($1, 18, 1) ~ /[lg]/ && substr($1, 19, 1) == " " && substr($1, 24, 1) == "O" {
                n = split($1, head, " "); section = head[n]
                if (section !~ /^\.(data|bss|tdata|tbss)(\.|$)/) next
                name = $2; sub(/^[0-9a-f]+ +/, "", name)
                if (name ~ /guard variable|vtable|typeinfo|_ZT/) next
                print section " " (f == "" ? whole : f) ": " name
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
