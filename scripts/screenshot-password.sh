#!/usr/bin/env bash
# Screenshots of a locked message on Xvfb with openbox, inside the sandbox: the envelope,
# the password prompt, the box after a wrong password, the prompt again after Enter on
# the box, Qt's context menu, the opened message at its smallest size, a notice box and
# the box of a port taken by another program. Pictures go to the folder given
# (default /tmp/quill-shots).
# Build first: cmake --build build
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    exec scripts/sandbox.sh "$0" "$@"
fi

source scripts/shot-desktop.sh "$@"
start_desktop :78 800x600
build/src/app/quill &
quill=$!
sleep 2

# A sealed, locked message (CMD_MESSAGE | OPT_SEALED | OPT_LOCKED), text in GBK.
send() { # command, text
    python3 -c 'import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(b"1:%d:li:PC7:%s:" % (int(sys.argv[3]), sys.argv[1].encode()) +
         sys.argv[2].encode("gbk") + b"\0", ("127.0.0.1", 2425))' "$1" "$2" "$3"
}
send $((0x20 | 0x200 | 0x8000)) "门禁密码改了，见信。" 80
sleep 2
recv=$(xdotool search --name '^收到消息$' | head -1)
xdotool windowactivate --sync "$recv"
import -window root "$out/password-1-envelope.png"
eval "$(xdotool getwindowgeometry --shell "$recv")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 1
import -window root "$out/password-2-prompt.png"
prompt=$(xdotool search --name '^请输入密码$' | head -1)
xdotool mousemove --window "$prompt" 60 30 click 3 # the field: Qt's own context menu
sleep 1
import -window root "$out/password-2b-context-menu.png"
xdotool key Escape
sleep 1
xdotool type --delay 50 "wrong"
xdotool key Return
sleep 1
import -window root "$out/password-3-error-box.png"
xdotool key Return
sleep 1
import -window root "$out/password-4-back-at-prompt.png"
# No password is set: the empty one opens the envelope. Then the smallest size.
xdotool key Return
sleep 1
xdotool windowsize "$recv" 10 10
sleep 1
import -window root "$out/recv-smallest-size.png"
send $((0x30)) "80" 81 # an opened notice
sleep 1
import -window root "$out/notice-box.png"
kill -TERM $quill
wait $quill || true

# The port taken by another program: the box says so.
python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("", 2425))
time.sleep(8)' &
sleep 1
build/src/app/quill &
quill=$!
sleep 2
import -window root "$out/port-taken-box.png"
xdotool key Return
wait $quill || true
echo "screenshots in $out"
