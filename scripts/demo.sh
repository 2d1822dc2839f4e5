#!/usr/bin/env bash
# Installs what is missing, builds the player and runs the bundled example game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
./build/kemdx-asm examples/demo.asm -o build/demo.kem
exec ./build/kemdx build/demo.kem "$@"
