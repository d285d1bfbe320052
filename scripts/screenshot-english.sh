#!/usr/bin/env bash
# Screenshots of the windows on an English desktop on Xvfb with openbox, inside the
# sandbox: the setup dialog, the detail and log dialog, the send window listing scripted
# peers, and a receive window with a sealed message and attachments from one of them.
# Pictures go to the folder given (default /tmp/quill-shots). Build first: cmake --build build
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    exec scripts/sandbox.sh "$0" "$@"
fi

source scripts/shot-desktop.sh "$@"
unset LC_ALL LC_MESSAGES
export LANG=en_US.UTF-8
start_desktop :81 1024x768
build/src/app/quill &
quill=$!
sleep 2

run() { # test commands, one argument each
    printf '%s\n' "$@" >"$QUILL_TEST_COMMAND_FILE"
    kill -USR1 $quill
    sleep 1
}
shot() { # window title, picture name
    local win
    win=$(xdotool search --name "^$1\$" | head -1)
    xdotool windowactivate --sync "$win"
    sleep 0.5
    import -frame -window "$win" "$out/$2.png"
}

run 10001
run '103.1034=Alice' '103.1081=Sales'
shot 'Settings' english-setup
run 103.1057
shot 'Details and Log' english-log
xdotool key Escape
sleep 1
xdotool key Escape
sleep 1

# Two scripted peers; the second sends a sealed message with two files.
python3 - <<'PY'
import socket
def hello(user, host, nick, group, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    s.sendto(b"1:1:%s:%s:1:" % (user, host) + nick.encode("gbk") + b"\0" + group.encode("gbk")
             + b"\0", ("127.0.0.1", 2425))
    return s
hello(b"li", b"PC7", "Li Ming", "Sales", 3001)
s = hello(b"jo", b"DEV1", "Jo Smith", "R&D", 3002)
ext = "0:report.pdf:2800:5f5e1000:1:\a1:photos.zip:9800:5f5e1000:1:\a".encode("gbk")
s.sendto(b"1:77:jo:DEV1:%d:" % (0x20 | 0x100 | 0x200 | 0x200000) + b"Files for Friday\0" + ext,
         ("127.0.0.1", 2425))
PY
sleep 2
import -window root "$out/english-recv.png"
run open
run "text See you at three in room 301."
sleep 1
import -window root "$out/english-send.png"
kill -TERM $quill
wait $quill || true
echo "screenshots in $out"
