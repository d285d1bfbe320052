#!/usr/bin/env bash
# Screenshots of the send window on Xvfb with openbox, inside the sandbox: five scripted
# peers on loopback (two work groups, one absent, one without a group), the window
# listing them with a row selected and a text typed, and the list's context menu.
# Pictures go to the folder given (default /tmp/quill-shots).
# Build first: cmake --build build
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    exec scripts/sandbox.sh "$0" "$@"
fi

source scripts/shot-desktop.sh "$@"
start_desktop :79 800x600
build/src/app/quill &
quill=$!
sleep 2

# Entry packets from scripted peers: user, host, nick, group, options, port.
hello() {
    python3 -c 'import socket, sys
user, host, nick, group, opts, port = sys.argv[1:]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(port)))
s.sendto(b"1:1:%s:%s:%d:" % (user.encode(), host.encode(), 1 | int(opts, 16)) +
         nick.encode("gbk") + b"\0" + group.encode("gbk") + b"\0", ("127.0.0.1", 2425))' "$@"
}
hello li PC7 李明 销售部 0 3001
hello wang PC8 王芳 销售部 100 3002
hello zhao DEV1 赵强 研发部 400000 3003
hello chen DEV2 "" 研发部 200000 3004
hello guest LAPTOP 访客 "" 0 3005
sleep 1

command() {
    printf '%s\n' "$@" >"$QUILL_TEST_COMMAND_FILE"
    kill -USR1 $quill
    sleep 1
}
command open
send=$(xdotool search --name 'Tessaly' | tail -1)
xdotool windowactivate --sync "$send" || true
eval "$(xdotool getwindowgeometry --shell "$send")"
# The first row, then a text in the message field.
xdotool mousemove $((X + 60)) $((Y + 32)) click 1
command "text 下午三点在三楼会议室开会，请准时参加。"
sleep 1
import -window root "$out/send-window.png"
xdotool mousemove $((X + 60)) $((Y + 60)) click 3
sleep 1
import -window root "$out/send-list-menu.png"
xdotool key Escape
kill -TERM $quill
wait $quill || true
echo "screenshots in $out"
