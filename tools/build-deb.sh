#!/bin/sh
# Builds the Debian package from this tree's files into build-deb/ (or
# CORV_DEB_DIR): corvchat_<version>_<arch>.deb and its -dbgsym package.
# dpkg-buildpackage writes beside the source folder, so it builds in a copy
# of the tree's files under build-deb/ and never in the parent folder.
# Usage: tools/build-deb.sh [dpkg-buildpackage options]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${CORV_DEB_DIR:-$top/build-deb}
"$top/tools/deps.sh" package
"$top/tools/check-version.sh"
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
src=$out/corvchat-$version
# Only what an earlier build left: CORV_DEB_DIR may hold other things.
rm -rf "$src" "$out"/corvchat_* "$out"/corvchat-dbgsym_*
mkdir -p "$src"
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
    # The files git tracks or would (not what it ignores), as they are now.
    (cd "$top" && git ls-files -z --cached --others --exclude-standard | tar -c --null --ignore-failed-read -T - -f -) | tar -x -C "$src"
else
    (cd "$top" && tar -c --exclude='./build*' -f - .) | tar -x -C "$src"
fi
(cd "$src" && dpkg-buildpackage -us -uc -b -jauto "$@")
rm -rf "$src"
ls "$out"/corvchat_"$version"_*.deb "$out"/corvchat-dbgsym_"$version"_*.deb
