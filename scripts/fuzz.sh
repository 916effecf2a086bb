#!/bin/sh
# Builds every libFuzzer target (in the tests' sanitizer build, build-test;
# nothing to do after scripts/test.sh built it) and runs each over its seed
# corpus for a short time (FUZZ_SECONDS, default 10), several at once. A
# crash, a sanitizer report or a leak fails the run.
set -e
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-10}"
jobs="${SWITCHD_JOBS:-$(nproc)}"
# Ninja's progress lines show while the targets build.
./scripts/build-test.sh fuzz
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
  if "build-test/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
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
for bin in build-test/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=${bin#build-test/fuzz/fuzz_}
  run_one "$name" &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    for p in $pids; do wait "$p" || failed=1; done
    pids=""; running=0
  fi
done
for p in $pids; do wait "$p" || failed=1; done
total=$(ls build-test/fuzz/ | grep -c '^fuzz_' || true)
if [ "$failed" -ne 0 ]; then echo "fuzz targets: some failed"; exit 1; fi
echo "fuzz targets: $total run for ${seconds}s each, none failed"
