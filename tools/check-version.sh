#!/bin/sh
# The version lives in CMakeLists.txt (project VERSION); the program takes it
# from there. The Debian changelog and the manual page's header name it too,
# and must agree: this says which one does not.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(corvchat VERSION \([^ )]*\).*/\1/p' "$top/CMakeLists.txt")
changelog=$(sed -n '1s/^corvchat (\([^)-]*\).*/\1/p' "$top/debian/changelog")
manual=$(sed -n 's/^\.TH CORVCHAT 1 "[^"]*" "corvchat \([^"]*\)".*/\1/p' "$top/docs/corvchat.1")
status=0
[ -n "$version" ] || { echo "CMakeLists.txt: no project(corvchat VERSION ...) line"; exit 1; }
if [ "$changelog" != "$version" ]; then
    echo "debian/changelog names version '$changelog', CMakeLists.txt $version (dch -v $version)"
    status=1
fi
if [ "$manual" != "$version" ]; then
    echo "docs/corvchat.1's .TH line names version '$manual', CMakeLists.txt $version"
    status=1
fi
exit $status
