# Sourced by the screenshot scripts, already inside the sandbox: a route for the start-up
# broadcast into a veth pair, a throw-away home with the test command file, and
# start_desktop <display> <size> for Xvfb with openbox. Sets out (the pictures' folder,
# from the first argument) and home.
ip link add qshot0 type veth peer name qshot1
ip addr add 10.99.0.1/24 dev qshot0
ip link set qshot0 up
ip link set qshot1 up
ip route add default dev qshot0

out=${1:-/tmp/quill-shots}
mkdir -p "$out"
home=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
export QT_QPA_PLATFORM=xcb QUILL_TEST_COMMAND_FILE=$home/commands
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

start_desktop() { # display size
    export DISPLAY=$1
    Xvfb "$1" -screen 0 "$2"x24 -nolisten tcp &
    sleep 1
    openbox &
    sleep 1
}
