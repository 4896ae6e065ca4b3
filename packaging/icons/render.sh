#!/bin/bash
# Renders the PNG icons from pelnar.svg. The PNGs are committed, so the build
# never needs this; run it after changing the SVG (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 128; do
  rsvg-convert --width "$size" --height "$size" pelnar.svg --output "pelnar-$size.png"
done
