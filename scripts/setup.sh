#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing; quick when
# everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t wanted < <(grep -v '^\s*#' scripts/packages.txt | grep -v '^\s*$')
missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "setup: installing ${missing[*]}"
# A fresh machine may still be running its own package jobs: wait for their lock.
apt=(apt-get -o DPkg::Lock::Timeout=600 -qq)
$sudo "${apt[@]}" update
# The benchmarks run iperf3 in lab namespaces only: never as a daemon on this machine.
echo "iperf3 iperf3/start_daemon boolean false" | $sudo debconf-set-selections
$sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}" </dev/null
