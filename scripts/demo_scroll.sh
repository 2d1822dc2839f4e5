#!/usr/bin/env bash
# Installs what is missing, builds the player, makes the scrolling example's
# graphics (indexed PNG -> FPG with kemdx-res) and runs examples/scroller.asm.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
python3 examples/make_scroll_art.py build/scroll-art
a=build/scroll-art
./build/kemdx-res fpg build/scroller.fpg 1=$a/level.png@0,0 2=$a/sky.png@0,0 3=$a/runner.png \
    4=$a/floor.png 5=$a/grass.png 6=$a/tree.png
./build/kemdx-asm examples/scroller.asm -o build/scroller.kem
cd build
exec ./kemdx "$@" scroller.kem  # options such as --fullscreen or --scale 3 pass through
