#!/bin/sh
# Builds every libFuzzer target with clang and runs each over its seed corpus
# for a short time (FUZZ_SECONDS, default 10), several at once. A crash, a
# sanitizer report or a leak fails the run.
set -e
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-10}"
jobs="${SWITCHD_JOBS:-$(nproc)}"
# LLVM's linker links the targets in a fifth of the GNU linker's time.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSWITCHD_FUZZ=ON -DSWITCHD_TESTS=OFF -DSWITCHD_BENCH=OFF -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld >/dev/null
# Ninja's progress lines show while the targets build.
ninja -C build-fuzz -j "$jobs"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run_one() {
  name=$1
  corpus="fuzz/corpus/$name"
  work="$out/$name"
  mkdir -p "$work/new"
  # New inputs go to a scratch directory: the seed corpus stays as committed.
  if [ -d "$corpus" ]; then set -- "$work/new" "$corpus"; else set -- "$work/new"; fi
  if "build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -artifact_prefix="$work/" "$@" >"$work/log" 2>&1; then
    echo "fuzz $name: ok"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$work/log"; return 1
  fi
}
pids=""
names=""
running=0
failed=0
for bin in build-fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=${bin#build-fuzz/fuzz/fuzz_}
  run_one "$name" &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    for p in $pids; do wait "$p" || failed=1; done
    pids=""; running=0
  fi
done
for p in $pids; do wait "$p" || failed=1; done
total=$(ls build-fuzz/fuzz/ | grep -c '^fuzz_' || true)
if [ "$failed" -ne 0 ]; then echo "fuzz targets: some failed"; exit 1; fi
echo "fuzz targets: $total run for ${seconds}s each, none failed"
