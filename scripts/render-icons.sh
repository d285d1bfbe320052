#!/usr/bin/env bash
# Renders the program's icons from their SVG sources in src/res/icons/ to the PNGs
# committed beside them, and rewrites icons.qrc to list those PNGs. A developer tool,
# not part of the build: run it after changing an SVG and commit the results.
#   scripts/render-icons.sh [--sheet FILE]   also writes an 8x contact sheet to FILE
# Needs rsvg-convert (Debian: librsvg2-bin); the sheet also needs ImageMagick.
set -euo pipefail

sheet=""
if [[ "${1:-}" == "--sheet" && -n "${2:-}" ]]; then
    sheet=$(realpath -m "$2")
elif [[ $# -gt 0 ]]; then
    echo "usage: $0 [--sheet FILE]" >&2
    exit 2
fi
cd "$(dirname "$0")/../src/res/icons"
command -v rsvg-convert >/dev/null || {
    echo "render-icons: rsvg-convert missing (apt-get install librsvg2-bin)" >&2
    exit 1
}

# One line per picture: resource number, width x height, source. The tray marks have a
# source hinted for 16 px; row marks are a quarter as wide as high.
renders=(
    "105 16x16 icon105-16.svg" "105 22x22 icon105.svg" "105 24x24 icon105.svg"
    "105 32x32 icon105.svg" "105 48x48 icon105.svg" "105 64x64 icon105.svg"
    "108 16x16 icon108-16.svg" "108 22x22 icon108.svg" "108 24x24 icon108.svg"
    "108 32x32 icon108.svg" "108 48x48 icon108.svg" "108 64x64 icon108.svg"
    "168 32x32 icon168.svg" "168 48x48 icon168.svg" "168 64x64 icon168.svg"
)
for mark in 155 156 157 163 166 167; do
    for size in 4x16 5x20 6x24 8x32; do renders+=("$mark $size icon$mark.svg"); done
done

pngs=()
{
    echo '<!DOCTYPE RCC>'
    echo '<!-- Written by scripts/render-icons.sh. Alias: resource number / height in px. -->'
    echo '<RCC version="1.0">'
    echo '    <qresource prefix="/icons">'
    for r in "${renders[@]}"; do
        read -r id size src <<<"$r"
        w=${size%x*} h=${size#*x}
        if [[ $w == "$h" ]]; then png="icon${id}_$h.png"; else png="icon${id}_$size.png"; fi
        rsvg-convert -w "$w" -h "$h" "$src" -o "$png"
        pngs+=("$png")
        echo "        <file alias=\"$id/$h.png\">$png</file>"
    done
    echo '    </qresource>'
    echo '</RCC>'
} >icons.qrc
echo "render-icons: ${#pngs[@]} PNGs and icons.qrc written"

[[ -z "$sheet" ]] && exit 0
# One row per resource number, each picture magnified 6x without smoothing; the rows
# twice over, on a light and on a dark panel.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ids=$(printf '%s\n' "${pngs[@]}" | sed 's/^icon\([0-9]*\)_.*/\1/' | sort -u)
for bg in 0 1; do
    colour=$([[ $bg == 0 ]] && echo '#f2f2f2' || echo '#2b2b2f')
    for id in $ids; do
        montage -background "$colour" icon"${id}"_*.png -filter point -resize 600% \
            -geometry +12+12 -tile x1 -gravity center "$tmp/$bg-$id.png"
    done
done
convert -background '#808080' "$tmp"/0-*.png "$tmp"/1-*.png -gravity west -append "$sheet"
echo "render-icons: contact sheet $sheet"
