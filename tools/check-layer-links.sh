#!/bin/sh
# The include trees keep a layer from including a higher layer's header, but
# a declaration written by hand ("void console_present();") compiles without
# one, and the static link may well resolve it. This reads what each layer's
# objects use and what each layer defines, and refuses a use of a symbol that
# only a layer outside the user's own and the ones it may use defines.
#
# Arguments, one per object file or library:
#   LAYER:ALLOWED,LAYERS:FILE   e.g. comm:common,host:build/src/libcorv_comm.a
set -eu
[ $# -gt 0 ] || { echo "usage: $0 LAYER:ALLOWED,LAYERS:FILE ..."; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for arg in "$@"; do
    layer=${arg%%:*}
    rest=${arg#*:}
    allowed=${rest%%:*}
    file=${rest#*:}
    [ -f "$file" ] || { echo "$file: no such object or library (layer $layer)"; exit 2; }
    echo "$layer ,$layer,$allowed," >> "$work/allowed"
    nm -g --defined-only "$file" | awk -v layer="$layer" 'NF == 3 { print $3, layer }' >> "$work/defined"
    nm -g -u "$file" | awk -v layer="$layer" '$1 == "U" { print $2, layer }' >> "$work/used"
done
sort -u "$work/used" -o "$work/used"
awk -v rules="$work/allowed" -v defined="$work/defined" '
BEGIN {
    while ((getline line < rules) > 0) { split(line, f, " "); allowed[f[1]] = allowed[f[1]] f[2] }
    while ((getline line < defined) > 0) { split(line, f, " "); owners[f[1]] = owners[f[1]] " " f[2] }
}
{
    symbol = $1; user = $2
    if (!(symbol in owners)) next
    n = split(owners[symbol], owner, " ")
    for (i = 1; i <= n; ++i) if (owner[i] == user || index(allowed[user], "," owner[i] ",")) next
    print user, owner[1], symbol
    bad = 1
}
END { exit bad }' "$work/used" > "$work/refused" && exit 0
while read -r user owner symbol; do
    echo "$user/ uses $owner/'s $(echo "$symbol" | c++filt), which its layer may not use (declared by hand?)"
done < "$work/refused"
exit 1
