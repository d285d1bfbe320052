#!/usr/bin/env bash
# Screenshots of the tray menu (trayer as the notification area) and of the stand-in
# window without a notification area, on Xvfb with openbox inside the sandbox. Pictures
# go to the folder given (default /tmp/quill-shots). Build first: cmake --build build
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    missing=()
    for tool in Xvfb:xvfb openbox:openbox trayer:trayer import:imagemagick xdotool:xdotool; do
        command -v "${tool%%:*}" >/dev/null || missing+=("${tool##*:}")
    done
    if ((${#missing[@]})); then
        apt-get install -y "${missing[@]}"
    fi
    exec scripts/sandbox.sh "$0" "$@"
fi

source scripts/shot-desktop.sh "$@"
start_desktop :77 640x480

# With a notification area: right button on the icon.
trayer --edge top --align right --widthtype request --height 24 --transparent false \
    --tint 0xdddddd &
tray=$!
sleep 1
build/src/app/quill &
quill=$!
sleep 3
# trayer sits in the top right corner, the icon 24 px wide.
xdotool mousemove 628 12 click 3
sleep 1
import -window root "$out/tray-menu.png"
xdotool mousemove 540 160 # the absence submenu
sleep 1
import -window root "$out/tray-absence.png"
xdotool key Escape
kill -TERM $quill
wait $quill || true
kill $tray
sleep 1

# Without one: the stand-in window appears after a few seconds; its right button opens
# the same menu.
build/src/app/quill &
quill=$!
sleep 5
import -window root "$out/standin.png"
win=$(xdotool search --name '^Tessaly$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 20)) $((Y + HEIGHT / 2)) click 3
sleep 1
import -window root "$out/standin-menu.png"
kill -TERM $quill
wait $quill || true
echo "screenshots in $out"
