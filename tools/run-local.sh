#!/bin/sh
# Builds corvchat into build/ and runs it on the ready local setup in
# examples/local (a local call: no modem, no BBS).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" build
cmake -S "$top" -B "$top/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target corvchat
cd "$top/examples/local"
exec "$top/build/corvchat" "$@"
