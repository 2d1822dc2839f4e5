#!/usr/bin/env bash
# Installs the Debian packages KEMDX needs to build, test and benchmark, but only
# those that are missing, so a second run costs nothing.
set -euo pipefail

need=(cmake ninja-build g++ pkg-config zlib1g-dev libminizip-dev libsdl2-dev libsdl2-mixer-dev
      libpng-dev libgtest-dev libbenchmark-dev python3 libcli11-dev
      imagemagick   # imagemagick: a PCX written by another program, in the tests
      ffmpeg)       # ffmpeg: reads our FLC files back in the tests
if [ "${KEMDX_BENCH_DEPS:-0}" = 1 ]; then
  need+=(lua5.4 luajit valgrind)
fi
if [ "${KEMDX_FUZZ_DEPS:-0}" = 1 ]; then
  # scripts/fuzz.sh and scripts/coverage.sh: clang with libFuzzer and the
  # sanitizer runtimes, llvm-profdata and llvm-cov.
  need+=(clang llvm libclang-rt-dev)
fi

missing=()
for p in "${need[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
