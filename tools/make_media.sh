#!/bin/sh
# Regenerates the intro's five media files from Debian packages alone:
#   fonts/urma.TTF        subset of DejaVu Sans Bold (fonts-dejavu-core, python3-fonttools)
#   music/quillmaro.ogg   synthesized by tools/mediagen/music.cpp (libvorbis-dev)
#   logos/zibgraph.png    drawn by tools/mediagen/images.cpp (libpng-dev, libfreetype-dev)
#   gfx/music.png         drawn by tools/mediagen/images.cpp (libpng-dev)
#   gfx/prasvik.jpg       drawn by tools/mediagen/images.cpp (libjpeg-dev)
# Nothing is random: two runs give the same files with the same package versions.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# Debian's python3 carries fontTools; a python3 earlier on PATH may not.
python=/usr/bin/python3

missing=
for pkg in python3-fonttools fonts-dejavu-core libvorbis-dev libpng-dev libjpeg-dev libfreetype-dev g++ cmake \
    pkg-config; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $pkg"
    fi
done
if [ -n "$missing" ]; then
    echo "make_media.sh: missing Debian packages:$missing" >&2
    echo "  apt-get install$missing" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root/tools/mediagen" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null

mkdir -p "$root/fonts" "$root/music" "$root/logos" "$root/gfx"
"$work/build/mediagen-images" "$font" "$root"
"$work/build/mediagen-music" "$root/music/quillmaro.ogg"

# Every character of the scroll text and the credits, the space included, and nothing else:
# in particular no tab, which the scroller relies on drawing nothing. Hinting is left out,
# since the show hints with FreeType's auto-hinter.
text='presents*Quillmaro*Released 26.03.06forKelverstrand 4.Support the Mac Scene, produce Mac demos!'
text="${text}Code: SkorvelGfx: VantrelSfx: Quillmaro by Brummlast "
"$python" -m fontTools.subset "$font" --text="$text" --no-hinting --notdef-outline --layout-features=kern \
    --name-IDs=0,1,2,3,4,5,6,13,14 --drop-tables+=FFTM --output-file="$work/subset.ttf"
"$python" "$root/tools/mediagen/rename_font.py" "$work/subset.ttf" "$root/fonts/urma.TTF"

ls -l "$root/fonts/urma.TTF" "$root/music/quillmaro.ogg" "$root/logos/zibgraph.png" "$root/gfx/music.png" \
    "$root/gfx/prasvik.jpg"
