#!/bin/sh
# Installs the Debian packages that building and testing corvchat need.
# As root it runs apt-get; otherwise, or with CORV_NO_APT set (the Makefile
# sets it: make never installs anything), it names what is missing and stops.
# Usage: tools/deps.sh [build|test|package]
set -eu
what=${1:-build}
need="cmake g++ make pkg-config libncurses-dev libtelnet-dev libboost-dev libssl-dev libqrencode-dev"
if [ "$what" = test ]; then
    need="$need libgtest-dev libvterm-dev tmux socat clang libclang-rt-dev man-db chromium nodejs"
fi
if [ "$what" = package ]; then
    # tools/build-deb.sh and CI's package stage: build, check and install it.
    need="$need debhelper dpkg-dev fakeroot lintian man-db"
fi
missing=""
for p in $need; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ] && [ -z "${CORV_NO_APT:-}" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
else
    echo "corvchat needs these Debian packages:$missing"
    echo "Install them with:  sudo apt-get install$missing"
    echo "(tools/run-local.sh and tools/run-tests.sh install them when run as root)"
    exit 1
fi
