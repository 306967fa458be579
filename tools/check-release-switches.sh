#!/bin/sh
# A build for sysops must not act on the switches the tests steer a door
# with. Usage: tools/check-release-switches.sh PROGRAM
# Runs the program as a BBS would in a folder without door.ctl (a start-up
# error, exit 1) with the file switches set, and fails if it wrote either
# file or if any switch's name is in the program at all.
set -eu
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/corvchat-switches.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/door"
status=0
(cd "$work/door" && CORVCHAT_FAST=1 CORVCHAT_CLOCK="1996-01-01 12:00:00" \
    CORVCHAT_SCREEN_DUMP="$work/screen" CORVCHAT_TONE_LOG="$work/tones" \
    setsid -w "$program" </dev/null >/dev/null 2>"$work/stderr") || status=$?
if [ "$status" -ne 1 ]; then
    echo "expected the start-up error's exit code 1, got $status:"
    cat "$work/stderr"
    exit 1
fi
for file in screen tones; do
    if [ -e "$work/$file" ]; then
        echo "$program acts on a test switch: it wrote the $file file"
        exit 1
    fi
done
names=$(grep -a -o -E 'CORVCHAT_(FAST(_MS|_KEYS)?|CLOCK|TONE_LOG|SCREEN_DUMP|CLIENT_STALL_MS)' "$program" | sort -u || true)
if [ -n "$names" ]; then
    echo "$program holds the test switches' names:" $names
    exit 1
fi
echo "$program reads no test switch"
