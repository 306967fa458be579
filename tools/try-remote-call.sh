#!/bin/sh
# Try a remote call without a modem: corvchat gets one side of a pty pair as
# stdin/stdout, the way a BBS hands over a caller, with the DOOR.SYS setup of
# examples/remote-doorsys; you are the caller on the other side, with the
# door's CP437 shown correctly. The sysop's console runs in a second tmux
# window.
#
#   tools/try-remote-call.sh [path/to/corvchat]
#
# In tmux: window "caller" is the caller's terminal, window "sysop" the local
# console (switch with Ctrl-B n). Ctrl-] in the caller window hangs up.
# Needs socat, tmux and python3.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
door=${1:-$here/build/corvchat}
case $door in /*) ;; *) door=$(pwd)/$door ;; esac
for tool in socat tmux python3; do
    command -v "$tool" >/dev/null || { echo "try-remote-call: needs $tool" >&2; exit 1; }
done
[ -x "$door" ] || { echo "try-remote-call: no program at $door (build it first)" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/corvchat-call.XXXXXX")
cp "$here/examples/remote-doorsys/door.ctl" "$here/examples/remote-doorsys/DOOR.SYS" "$dir/"
# The screens by name: examples/local also holds what a local run left there.
for f in page page.ANS page.ASC notavail notavail.ANS notavail.ASC; do cp "$here/examples/local/$f" "$dir/"; done

# The pair: the door's side and the caller's side, linked under $dir.
socat pty,rawer,link="$dir/door-line" pty,rawer,link="$dir/caller-line" &
socat_pid=$!
# The server's socket lives in the scratch folder and goes with it.
server="$dir/tmux.sock"
cleanup() {
    kill "$socat_pid" 2>/dev/null || true
    tmux -S "$server" kill-server 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT HUP INT TERM
tries=0
while [ ! -e "$dir/door-line" ] || [ ! -e "$dir/caller-line" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "try-remote-call: socat made no pty pair" >&2; exit 1; }
    sleep 0.05
done

cat > "$dir/caller.py" <<'PY'
# The caller's terminal: bytes from the door shown as CP437, keys sent raw.
import os, select, sys, termios, tty
line = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
saved = termios.tcgetattr(0)
tty.setraw(0)
try:
    while True:
        ready, _, _ = select.select([0, line], [], [])
        if line in ready:
            data = os.read(line, 4096)
            if not data:
                break
            os.write(1, data.decode("cp437").encode("utf-8"))
        if 0 in ready:
            keys = os.read(0, 1024)
            if b"\x1d" in keys:  # Ctrl-]: hang up
                break
            os.write(line, keys)
except OSError:
    pass
finally:
    termios.tcsetattr(0, termios.TCSADRAIN, saved)
    print("\r\n[caller hung up]")
PY

tmux -S "$server" -f /dev/null new-session -d -s call -n sysop -x 80 -y 25 \
    "cd '$dir' && '$door' < door-line > door-line; echo; echo \"corvchat ended with exit code \$?\"; sleep 86400"
tmux -S "$server" new-window -t call -n caller \
    "python3 '$dir/caller.py' '$dir/caller-line'; kill $socat_pid; sleep 86400"
tmux -S "$server" set-option -t call status-right " Ctrl-B n: other window, Ctrl-B d: leave "
tmux -S "$server" attach -t call:caller
