#!/usr/bin/env bash
# Installs what is missing, builds the player twice (optimised, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test on both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
(cd build && ctest --output-on-failure -j "$jobs")
if [ "${KEMDX_SKIP_SANITIZE:-0}" != 1 ]; then
  bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DKEMDX_SANITIZE=ON -DKEMDX_BENCH=OFF
  # Tests capture stderr while a program runs; a sanitizer report printed then
  # lands in gtest's capture file, so keep those files where we can show them.
  mkdir -p build-asan/tmp
  rm -f build-asan/tmp/gtest_captured_stream*
  if ! (cd build-asan && TEST_TMPDIR=$PWD/tmp/ ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j "$jobs"); then
    for f in build-asan/tmp/gtest_captured_stream*; do
      [ -s "$f" ] && { echo "--- stderr captured when a test died ($f):"; cat "$f"; }
    done
    exit 1
  fi
fi
