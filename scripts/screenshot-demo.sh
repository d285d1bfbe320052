#!/usr/bin/env bash
# Dev tool: shows the demo dialog (every control kind) on a virtual X display and saves
# a screenshot, to check by eye that the Chinese texts render, inside the sandbox. Needs
# xvfb, imagemagick.
#   scripts/screenshot-demo.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    exec scripts/sandbox.sh "$0" "$@"
fi
out=${1:-build/demo-dialog.png}
exe=build/tests/gui_demodlg_test
[[ -x "$exe" ]] || { echo "build first: $exe is missing" >&2; exit 1; }

display=:97
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb QUILL_DEMO_HOLD_MS=3000 \
    "$exe" --gtest_filter='DemoDialogTest.*' >/dev/null &
test_pid=$!
sleep 2
DISPLAY=$display import -window root "$out"
wait "$test_pid"
echo "screenshot: $out"
