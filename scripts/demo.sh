#!/usr/bin/env bash
# Installs what is missing, builds the player, makes the example's graphics
# (indexed PNG -> FPG with kemdx-res) and runs the bundled example game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
python3 examples/make_art.py build/demo-art
./build/kemdx-res fpg build/demo.fpg 1=build/demo-art/ship.png@16,16 2=build/demo-art/rock.png \
    3=build/demo-art/coin.png 4=build/demo-art/pointer.png@0,0
./build/kemdx-asm examples/demo.asm -o build/demo.kem
cd build
exec ./kemdx "$@" demo.kem  # options such as --fullscreen or --scale 3 pass through
