#!/bin/sh
# The manual page as man shows it: no warning from groff at 80 columns (a
# table wider than the terminal, say), and no font-alternating macro (.BR,
# .IR, ...) with more than six arguments. Those macros take six, and they
# join their arguments with no space between, so prose put there renders
# as "seconds).Astart-uperror".
# Usage: tools/check-manual.sh [page]   (exit 77: man is not installed)
set -eu
page=${1:-$(dirname "$0")/../docs/corvchat.1}
status=0
awk '
/^\.(BR|RB|BI|IB|IR|RI)[ \t]/ {
    line = substr($0, 5); n = 0
    while (line != "") {
        sub(/^[ \t]+/, "", line)
        if (line == "") break
        if (substr(line, 1, 1) == "\"") {
            rest = substr(line, 2); close_at = index(rest, "\"")
            line = close_at ? substr(rest, close_at + 1) : ""
        } else if (match(line, /[ \t]/)) line = substr(line, RSTART)
        else line = ""
        n++
    }
    if (n > 6) { printf "%s:%d: %d arguments to %s, which joins them with no space: %s\n", FILENAME, FNR, n, substr($0, 1, 3), $0; bad = 1 }
}
END { exit bad }' "$page" || status=1
if ! command -v man >/dev/null 2>&1; then
    echo "man is not installed: the rendering of $page was not checked"
    [ "$status" -eq 0 ] && exit 77
    exit "$status"
fi
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    printf '%s at 80 columns:\n%s\n' "$page" "$warnings"
    status=1
fi
exit "$status"
