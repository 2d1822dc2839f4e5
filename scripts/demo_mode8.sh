#!/usr/bin/env bash
# Installs what is missing, builds the player, makes the 3D level example's
# files in build/mode8/ (textures as indexed PNG -> level.fpg with kemdx-res,
# examples/level.txt -> level.wld with kemdx-wld, examples/walker.asm ->
# walker.kem) and runs it there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
out=build/mode8
python3 examples/make_level_art.py $out/art
./build/kemdx-res fpg $out/level.fpg -m $out/art/codes.txt
./build/kemdx-wld build examples/level.txt $out/level.wld
./build/kemdx-asm examples/walker.asm -o $out/walker.kem
cd $out
exec ../kemdx walker.kem "$@"
