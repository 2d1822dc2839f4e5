#!/usr/bin/env bash
# A fuzz campaign in one command:
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Builds the libFuzzer targets (clang; every file instrumented for coverage, with
# AddressSanitizer and UBSan) in build-fuzz/, seeds each from make_corpus and runs
# the targets one after another for SECONDS each (default 180). The grown corpora
# stay in fuzz-corpus/<target>/ and are used again next time; a crash leaves its
# input in fuzz-crashes/<target>/. Prints executions, coverage and findings per
# target and exits with status 1 when any target found something.
# KEMDX_FUZZ_RUNS=N also stops each target after N inputs, whichever comes first.
# Put a finding's input in fuzz/regressions/<target>/ once it is mended: ctest runs
# every file there.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-180}
shift || true
build=${KEMDX_FUZZ_BUILD:-$root/build-fuzz}
corpora=$root/fuzz-corpus
crashes=$root/fuzz-crashes

case $secs in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2 ;;
esac
runs=${KEMDX_FUZZ_RUNS:--1}
case $runs in
  -1) ;;
  '' | *[!0-9]*) echo "KEMDX_FUZZ_RUNS must be a count of inputs" >&2; exit 2 ;;
esac

if ! command -v clang++ > /dev/null || ! command -v llvm-profdata > /dev/null; then
  KEMDX_FUZZ_DEPS=1 "$root/scripts/install-deps.sh" || exit 2
fi

launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEMDX_FUZZ=ON -DKEMDX_TESTS=OFF -DKEMDX_BENCH=OFF "${launcher[@]}" > /dev/null || exit 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # The list the build knows (fuzz/CMakeLists.txt).
  read -r -a targets <<< "$(sed -n 's/^set(KEMDX_FUZZ_TARGETS \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")"
fi
cmake --build "$build" -j2 --target make_corpus "${targets[@]/#/fuzz_}" || exit 2

# Programs run by the targets may write files: they do so in a folder of their own.
# The seeds live there too, so two campaigns can share one build.
work=$(mktemp -d "${TMPDIR:-/tmp}/kemdx-fuzz-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
seeds=$work/seeds
mkdir "$seeds"
"$build/fuzz/make_corpus" "$seeds" || exit 2
mkdir "$work/run"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

found=0
printf '%-10s %12s %7s %9s %8s %8s %8s  %s\n' target executions seconds exec/s cov ft corpus result
for t in "${targets[@]}"; do
  mkdir -p "$corpora/$t" "$crashes/$t"
  log=$build/fuzz-$t.log
  before=$(ls "$crashes/$t" | wc -l)
  started=$SECONDS
  (cd "$work/run" && "$build/fuzz/fuzz_$t" -max_total_time="$secs" -runs="$runs" -print_final_stats=1 -timeout=20 \
     -close_fd_mask=3 -artifact_prefix="$crashes/$t/" "$corpora/$t" "$seeds/$t") > "$log" 2>&1
  rc=$?
  took=$((SECONDS - started))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
  files=$(ls "$corpora/$t" | wc -l)
  after=$(ls "$crashes/$t" | wc -l)
  slow=$(ls "$crashes/$t" | grep -c '^slow-unit-')
  result=ok
  if [ "$rc" -ne 0 ] || [ "$after" -gt "$before" ]; then
    result="FOUND (status $rc, log $log)"
    # An input that took over 10 s (libFuzzer's slow-unit) is not a crash, but
    # a reader that slow is a fault too. A process stopped for a while (a
    # debugger, SIGSTOP) makes them as well: run the reproducer alone to see.
    [ "$rc" -eq 0 ] && [ "$((after - before))" -le "$slow" ] && result="SLOW INPUT (over 10 s; log $log)"
    found=1
  fi
  printf '%-10s %12s %7s %9s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "$took" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$files" "$result"
  if [ "$result" != ok ]; then
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -3 | sed 's/^/    /'
    for f in $(ls -t "$crashes/$t" | head -"$((after - before > 0 ? after - before : 1))"); do
      echo "    reproducer: $crashes/$t/$f  (run: $build/fuzz/fuzz_$t $crashes/$t/$f)"
    done
  fi
done
exit $found
