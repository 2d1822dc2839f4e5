#!/usr/bin/env bash
# Line coverage of the readers of untrusted bytes, by the test suite plus the
# fuzz corpora:
#   scripts/coverage.sh [--corpora-only]
# (--corpora-only keeps the test suite's counts from the last run and runs only
# the corpora again, after a campaign.)
# Builds the project with clang's source-based coverage in build-cov/, runs every
# test (ctest) and every fuzz target over its seeds and over fuzz-corpus/<target>/
# (grown by scripts/fuzz.sh), then prints line coverage per reader file and per
# loading function. The full report stays in build-cov/coverage/.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2  # the reader paths below are relative to it
build=${KEMDX_COV_BUILD:-$root/build-cov}
out=$build/coverage

if ! command -v clang++ > /dev/null || ! command -v llvm-cov > /dev/null; then
  KEMDX_FUZZ_DEPS=1 "$root/scripts/install-deps.sh" || exit 2
fi
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEMDX_BENCH=OFF -DKEMDX_JUMP_BUDGET=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
  "${launcher[@]}" > /dev/null || exit 2
[ "${1:-}" = --corpora-only ] || cmake --build "$build" -j2 || exit 2

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
if [ "${1:-}" != --corpora-only ] || [ ! -d "$out/raw-tests" ]; then
  rm -rf "$out"
  mkdir -p "$out/raw-tests"
  export LLVM_PROFILE_FILE="$out/raw-tests/%p-%m.profraw"
  (cd "$build" && ctest -j2 --output-on-failure > "$out/ctest.log" 2>&1) || echo "some tests failed: $out/ctest.log"
fi
rm -rf "$out/raw-corpora"
mkdir -p "$out/raw-corpora"
export LLVM_PROFILE_FILE="$out/raw-corpora/%p-%m.profraw"
work=$(mktemp -d "${TMPDIR:-/tmp}/kemdx-cov-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
read -r -a targets <<< "$(sed -n 's/^set(KEMDX_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")"
for t in "${targets[@]}"; do
  if [ -d "$root/fuzz-corpus/$t" ] && [ -n "$(ls "$root/fuzz-corpus/$t")" ]; then
    (cd "$work" && "$build/fuzz/fuzz_$t" --once "$root/fuzz-corpus/$t" > /dev/null 2>&1) ||
      echo "fuzz_$t failed over fuzz-corpus/$t"
  fi
done

llvm-profdata merge -sparse "$out"/raw-*/*.profraw -o "$out/all.profdata" || exit 2
objects=()
for b in "$build"/kemdx "$build"/tests/test_* "$build"/fuzz/fuzz_*; do
  [ -x "$b" ] && [ -f "$b" ] && objects+=(-object "$b")
done
readers=(formats/*.cpp runtime/image.cpp runtime/text_table.cpp library/resources.cpp library/packfile.cpp
         library/graphics.cpp library/fonts.cpp library/palettes.cpp library/calculate.cpp
         library/game_files.cpp library/saving.cpp media/sound.cpp vm/interpreter.cpp)
# The build compiles ../<file> from build-cov/: map those paths back to the sources.
eq=(-path-equivalence="$build/..,$root")
llvm-cov report "${eq[@]}" -instr-profile="$out/all.profdata" "${objects[@]:1}" "${readers[@]}" \
  > "$out/readers.txt" 2> /dev/null
llvm-cov report "${eq[@]}" -show-functions -instr-profile="$out/all.profdata" "${objects[@]:1}" \
  library/graphics.cpp library/fonts.cpp library/palettes.cpp 2> /dev/null | c++filt > "$out/loader_functions.txt"
llvm-cov show "${eq[@]}" -format=html -output-dir="$out/html" -instr-profile="$out/all.profdata" \
  "${objects[@]:1}" "${readers[@]}" > /dev/null 2>&1

# Report columns: file, regions (3), functions (3), lines (3), branches (3).
echo "line coverage per reader file:"
awk '$1 ~ /\.cpp$|^TOTAL$/ { printf "  %-32s %6s lines %6s missed %8s\n", $1, $8, $9, $10 }' "$out/readers.txt"
echo "loading functions (lines, missed, cover):"
# Function rows end with regions, lines and branches (3 columns each).
grep -E '::(parse_[a-z_]*|palette_source|fn_load_[a-z_]*|graphic_of|read_[a-z_]*)\(' "$out/loader_functions.txt" |
  awk '{ name = $1; sub(/\(.*/, "", name); printf "  %-44s %5s %5s %8s\n", name, $(NF-5), $(NF-4), $(NF-3) }'
echo "full report: $out/readers.txt, $out/loader_functions.txt, $out/html/index.html"
