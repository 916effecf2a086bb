#!/bin/sh
# Runs every unit test program of a build whole, once, in a shuffled order:
# each test must pass after any other of its program, not only alone (ctest
# runs one test per process). Usage: unit-whole.sh BUILD_DIR [SEED]
#
# The seed (default: from the clock) is printed, and with each failed
# program, so that a failure is repeated with
#   BUILD_DIR/tests/test_NAME --gtest_shuffle --gtest_random_seed=SEED
# A program still running after 30 minutes is ended and counts as failed.
# Each program's output goes to BUILD_DIR/unit-whole/NAME.log; the failed
# programs are listed in BUILD_DIR/unit-whole/failed.txt, one "NAME SEED"
# per line. The exit status is non-zero when any program failed.
#
# SWITCHD_JOBS   how many programs run at once (default: every core)
set -e
cd "$(dirname "$0")/.."
build=${1:?usage: unit-whole.sh BUILD_DIR [SEED]}
# GoogleTest takes seeds 1..99999.
seed=${2:-$(( $(date +%s) % 99999 + 1 ))}
jobs="${SWITCHD_JOBS:-$(nproc)}"
out="$build/unit-whole"
rm -rf "$out"
mkdir -p "$out"
: >"$out/failed.txt"
echo "unit programs whole ($build): shuffled with --gtest_random_seed=$seed"
# The programs run where ctest runs them (the build directory), as many at
# once as the jobs allow, each started as soon as a place is free.
found=$(find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x | wc -l)
find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x | sort |
  OUT="$out" SEED="$seed" BUILD="$build" xargs -r -P "$jobs" -n 1 sh -c '
    name=${1##*/test_}
    if (cd "$BUILD" && exec timeout -k 10 1800 "./tests/test_$name" --gtest_shuffle --gtest_random_seed="$SEED") >"$OUT/$name.log" 2>&1; then
      echo "unit whole $name: ok"
    else
      echo "$name $SEED" >>"$OUT/failed.txt"
      echo "unit whole $name: FAILED (seed $SEED)"
      grep -E "^\[  FAILED  \] .* \([0-9]+ ms\)\$|ERROR: AddressSanitizer|runtime error:" "$OUT/$name.log" | head -n 20
      tail -n 5 "$OUT/$name.log"
    fi' sh || true
if [ "$found" -eq 0 ]; then
  echo "unit programs whole ($build): no test program found"
  exit 1
fi
if [ -s "$out/failed.txt" ]; then
  echo "unit programs whole ($build): $(wc -l <"$out/failed.txt") of $found failed (seed $seed)"
  exit 1
fi
echo "unit programs whole ($build): $found passed (seed $seed)"
