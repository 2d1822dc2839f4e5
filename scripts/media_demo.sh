#!/usr/bin/env bash
# Installs what is missing, builds the player, makes the media example's files
# (animation frames -> intro.flc with kemdx-flc, a WAV beep, a raw PCM thump,
# a WAV song) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
python3 examples/make_media.py build/media
./build/kemdx-flc build/media/intro.flc 70 build/media/frames/f*.png
./build/kemdx-asm examples/media.asm -o build/media/media.kem
cd build/media
exec ../kemdx media.kem "$@"
