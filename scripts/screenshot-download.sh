#!/usr/bin/env bash
# Screenshots of saving attachments on Xvfb with openbox and dunst on a private session
# bus, inside the sandbox: a scripted peer on loopback offers two files and a folder and
# serves a file slowly; the receive window with the sizes beside the names, the save
# dialog with its row, the progress text and bar on the attachment button, the
# notification of the end while the window is in the task bar, the result dialog, and the
# transfer monitor listing an offer of the copy's own. Pictures go to the folder given
# (default /tmp/quill-shots); a second argument "en" takes them on an English desktop.
# Build first: cmake --build build
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    exec scripts/sandbox.sh "$0" "$@"
fi

source scripts/shot-desktop.sh "$@"
lang=${2:-zh}
title='收到消息' save_title='保存文件'
if [[ "$lang" == en ]]; then
    unset LC_ALL LC_MESSAGES
    export LANG=en_US.UTF-8
    title='Message' save_title='Save File'
else
    export LANG=zh_CN.UTF-8
fi
export QUILL_TEST_OFFER_FILE=$home/offers
mkdir -p "$home/save"
mkdir -p "$XDG_CONFIG_HOME/Brennick"
printf 'REGEDIT4\n\n[Tessaly]\n@="Ver2.01"\n"NoBeep"=dword:00000001\n"lastSave"="%s"\n' \
    "$home/save" >"$XDG_CONFIG_HOME/Brennick/Tessaly.reg"
start_desktop :78 900x700
DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address)
export DBUS_SESSION_BUS_ADDRESS
dunst &
sleep 1
build/src/app/quill &
quill=$!
sleep 2

# The peer: a message offering two files and a folder, then a file at about 400 KB/s.
python3 - <<'EOF' &
import socket, time
size = 6 * 1024 * 1024
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind(("127.0.0.1", 3001))
t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
t.bind(("127.0.0.1", 3001))
t.listen(2)
ext = ("0:季度报告.pdf:%x:5f5e1000:1:\a1:照片.zip:2800:5f5e1000:1:\a2:资料:0:5f5e1000:2:\a"
       % size).encode("gbk")
u.sendto(b"1:77:li:PC7:%d:" % (0x20 | 0x200000) + "附件请查收".encode("gbk") + b"\0" + ext,
         ("127.0.0.1", 2425))
while True:
    c, _ = t.accept()
    c.recv(300)
    for _ in range(size // 65536):
        c.sendall(b"x" * 65536)
        time.sleep(0.16)
    c.close()
EOF
sleep 2

# The newest window of the copy with that title; xdotool's own search cannot match
# Chinese titles without a Chinese locale installed.
find_win() {
    local w
    for w in $(xdotool search --pid $quill --name . 2>/dev/null); do
        if [[ "$(xdotool getwindowname "$w")" == "$1"* ]]; then echo "$w"; fi
    done | tail -1
}
recv=$(find_win "$title")
xdotool windowactivate --sync "$recv" || true
sleep 0.5
import -window root "$out/download-window.png"
eval "$(xdotool getwindowgeometry --shell "$recv")"
# The attachment button lies below the sender's group box.
echo "receive window at $X,$Y ${WIDTH}x$HEIGHT"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 20 / 100))
sleep 0.5
xdotool click 1
sleep 4
import -window root "$out/download-save-dialog.png"
# The row's "next" button twice: the folder, whose size the offer does not give.
save=$(find_win "$save_title")
for _ in 1 2; do
    xdotool mousemove --window "$save" 177 383 click 1
    sleep 0.5
done
import -window root "$out/download-save-folder.png"
for _ in 1 2; do
    xdotool mousemove --window "$save" 73 383 click 1
    sleep 0.5
done
xdotool mousemove --window "$save" 297 297 click 1 # the name field, which Return confirms
sleep 0.5
xdotool key Return
sleep 5
import -window root "$out/download-progress.png"
# Out of sight until the end: the desktop's notification tells of it.
xdotool windowminimize "$recv"
sleep 12
import -window root "$out/download-notification.png"
dunstctl count displayed
dunstctl action 0 # its default action brings the window back
sleep 1
import -window root "$out/download-result.png"
xdotool key Escape
sleep 1

# An offer of the copy's own to a second scripted peer, which fetches the first file
# slowly; then the transfer monitor from the menu, bytes sent beside the files.
head -c $((4 * 1024 * 1024)) /dev/zero >"$home/plan.txt"
mkdir -p "$home/folder"
python3 - <<'EOF' &
import socket, time
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind(("127.0.0.1", 3002))
packet_no = int(u.recv(8192).split(b":")[1])
c = socket.create_connection(("127.0.0.1", 2425))
c.sendall(b"1:99:wang:PC8:96:%x:0:0:" % packet_no)
c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
while c.recv(16384):
    time.sleep(0.1)
EOF
sleep 1
printf '127.0.0.1\t3002\twang\tPC8\t%s\t%s\n' "$home/plan.txt" "$home/folder" >"$QUILL_TEST_OFFER_FILE"
kill -USR2 $quill
sleep 3
printf '10031\n' >"$QUILL_TEST_COMMAND_FILE"
kill -USR1 $quill
sleep 3
import -window root "$out/transfer-monitor.png"
kill -TERM $quill
wait $quill || true
echo "screenshots in $out"
