#!/usr/bin/env bash
# Builds the Debian package from the build tree into a temporary folder and checks it
# the way Debian's tools would: what it holds, its menu entry and lintian's verdict.
#   package_test.sh <build dir>
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
debs=("$work"/quill_*.deb)
deb=${debs[0]}
[[ -f "$deb" ]] || { echo "no package made"; exit 1; }

fail=0
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for want in ./usr/bin/quill ./usr/bin/quill-headless ./usr/lib/systemd/user/quill-headless.service \
    ./usr/share/applications/quill.desktop \
    ./usr/share/icons/hicolor/scalable/apps/quill.svg \
    ./usr/share/icons/hicolor/scalable/status/quill-absent.svg \
    ./usr/share/doc/quill/copyright ./usr/share/man/man1/quill.1.gz; do
    grep -qxF "$want" <<<"$contents" || { echo "missing in the package: $want"; fail=1; }
done
for size in 16 22 24 32 48 64; do
    for icon in apps/quill.png status/quill-absent.png; do
        want=./usr/share/icons/hicolor/${size}x${size}/$icon
        grep -qxF "$want" <<<"$contents" || { echo "missing in the package: $want"; fail=1; }
    done
done

# The dependencies come from the libraries the binary links.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6dbus6 libssl3 libsqlite3-0 libc6; do
    grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; fail=1; }
done
grep -qF 'fonts-wqy-microhei | fonts-noto-cjk' <<<"$depends" ||
    { echo "Depends lacks a CJK font: $depends"; fail=1; }
# The sound library is opened at run time, so no linked library brings it in.
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qw libcanberra0 <<<"$recommends" || { echo "Recommends lacks libcanberra0: $recommends"; fail=1; }

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/quill.desktop" || fail=1
grep -qx 'Name=Tessaly' "$work/root/usr/share/applications/quill.desktop" || {
    echo "the menu entry is not named Tessaly"
    fail=1
}

# lintian warns on standard error about running as root (the sandbox is root), and
# warnings are tolerated: exit 2 is an error tag, any other failure means it did not run.
status=0
lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.log" 2>"$work/lintian.err" ||
    status=$?
case $status in
0) ;;
2)
    echo "lintian reports errors:"
    cat "$work/lintian.log"
    fail=1
    ;;
*)
    echo "lintian did not run through (exit $status):"
    cat "$work/lintian.err"
    fail=1
    ;;
esac
[[ $fail -eq 0 ]] && echo "package ok: $(basename "$deb")"
exit $fail
