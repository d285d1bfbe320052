#!/usr/bin/env bash
# Screenshots of every settings dialog on Xvfb with openbox, inside the sandbox: setup
# (names typed, two broadcast targets), detail and log (and its refusal of a log file in
# a folder that does not exist), URLs, password change, absence messages and about, each
# opened as the tray menu and the setup dialog's buttons open it, through the program's
# test commands. Pictures go to the folder given (default /tmp/quill-shots).
# Build first: cmake --build build
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    exec scripts/sandbox.sh "$0" "$@"
fi

source scripts/shot-desktop.sh "$@"
start_desktop :79 1024x768
# A first start writes the settings file; logging is then switched on into a folder
# that does not exist, for the detail dialog's refusal.
build/src/app/quill &
first=$!
sleep 2
kill -TERM $first
wait $first || true
sed -i -e 's|^"LogCheck"=.*|"LogCheck"=dword:00000001|' \
    -e 's|^"LogFile"=.*|"LogFile"="/nowhere/quill.log"|' "$XDG_CONFIG_HOME/Brennick/Tessaly.reg"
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
close() { # window title: Escape, as the user would
    xdotool windowactivate --sync "$(xdotool search --name "^$1\$" | head -1)"
    xdotool key Escape
    sleep 1
}

run 10001
run '103.1034=李明' '103.1081=销售部' '103.1033=192.168.10.255' 103.1025
run '103.1033=10.8.0.255' 103.1025
shot '服务设置' settings-setup
run 103.1057
shot '详细/记录 设置' settings-log
xdotool key Return # OK: the folder is not there
sleep 1
import -window root "$out/settings-log-refused.png"
xdotool key Return
sleep 1
close '详细/记录 设置'
run 103.1090
shot '双击 URL 打开链接' settings-url
close '双击 URL 打开链接'
run 103.1068
shot '密码设置' settings-password
close '密码设置'
run 103.2
run 10030
shot '自定义离开信息' settings-absence
run 127.2
run 10008
shot '关于...' settings-about
run 112.1
kill -TERM $quill
wait $quill || true
echo "screenshots in $out"
