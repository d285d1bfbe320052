#!/usr/bin/env bash
# Runs a command in a fresh network namespace with only `lo` up, so nothing it sends
# (the program broadcasts to 255.255.255.255 at start) can reach a real network.
# A private mount namespace keeps the test hosts' namespace names to this run.
set -euo pipefail

if [[ "${QUILL_SANDBOX:-}" != "1" ]]; then
    export QUILL_SANDBOX=1
    if [[ $(id -u) -eq 0 ]]; then
        exec unshare --net --mount --propagation private -- "$0" "$@"
    else
        exec unshare --user --map-root-user --net --mount --propagation private -- "$0" "$@"
    fi
fi

ip link set lo up
# QUILL_SANDBOX only says that we asked for the namespace; check that we are in one.
links=$(ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')
if [[ "$links" != "lo " ]]; then
    echo "sandbox.sh: refusing to run: interfaces other than lo are present ($links)" >&2
    exit 1
fi
if mkdir -p /run/netns 2>/dev/null; then
    mount -t tmpfs -o mode=0755 quill-netns /run/netns 2>/dev/null || true
fi
exec "$@"
