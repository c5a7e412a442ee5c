#!/usr/bin/env bash
# Fetches the Ubuntu and Public Sans fonts from their npm packages, converts
# their Latin subsets from WOFF2 to TTF and copies DejaVu Sans from Debian,
# with the licences, into imgs/. The output is committed; the build never
# runs this. Needs npm and Debian's python3-fonttools and python3-brotli.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @fontsource/ubuntu @fontsource/public-sans >/dev/null)
for f in "$work"/*.tgz; do mkdir -p "${f%.tgz}" && tar xzf "$f" -C "${f%.tgz}"; done
ubuntu=$(ls -d "$work"/fontsource-ubuntu-*/package)
public=$(ls -d "$work"/fontsource-public-sans-*/package)
mkdir -p imgs/fonts/Public_Sans/static imgs/fonts/licences
/usr/bin/python3 - "$ubuntu" "$public" <<'PY'
import sys
from fontTools.ttLib import TTFont
ubuntu, public = sys.argv[1:3]
font = TTFont(ubuntu + "/files/ubuntu-latin-400-normal.woff2", recalcTimestamp=False)
font.flavor = None
font.save("imgs/Ubuntu-R.ttf")
# The package's 400 file is an instance of the variable font that still
# carries the names of its default (Thin) master.
font = TTFont(public + "/files/public-sans-latin-400-normal.woff2", recalcTimestamp=False)
font.flavor = None
names = {1: "Public Sans", 3: "2.001;NONE;PublicSans-Regular", 4: "Public Sans Regular", 6: "PublicSans-Regular"}
for record in list(font["name"].names):
    if record.nameID in names:
        font["name"].setName(names[record.nameID], record.nameID, record.platformID, record.platEncID, record.langID)
font.save("imgs/fonts/Public_Sans/static/PublicSans-Regular.ttf")
PY
cp "$ubuntu/LICENSE" imgs/fonts/licences/Ubuntu-LICENCE.txt
cp "$public/LICENSE" imgs/fonts/licences/PublicSans-LICENSE.txt
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf imgs/
cp /usr/share/doc/fonts-dejavu-core/copyright imgs/fonts/licences/DejaVu-LICENSE.txt
