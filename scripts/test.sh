#!/bin/sh
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test: the unit tests, the system tests against the real switchd, then a
# short run of every fuzz target beside a 2-minute soak. Every part runs
# whatever an earlier one found; the exit status is non-zero when any failed.
#
# SWITCHD_JOBS   bounds the build's, the unit tests' and the fuzz runs'
#                parallelism and the system tests' workers on a shared
#                machine (default: every core; two system-test workers each)
# SYSTEST_PREFIX names the system tests' network namespaces (default "swt")
# SOAK_PREFIX    names the soak's (default "soak"), for a second run beside
# FUZZ_SECONDS   how long each fuzz target runs (default 10)
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSWITCHD_SANITIZE=ON >/dev/null
jobs="${SWITCHD_JOBS:-$(nproc)}"
ninja -C build-test -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The system tests mostly wait on timers and peers: two workers per core,
# unless SWITCHD_JOBS bounds them.
if [ -n "$SWITCHD_JOBS" ]; then
  workers="$SWITCHD_JOBS"
else
  workers=$((2 * $(nproc)))
fi
export PYTEST_XDIST_AUTO_NUM_WORKERS="${PYTEST_XDIST_AUTO_NUM_WORKERS:-$workers}"
set +e
failed=""
cd build-test
ctest --output-on-failure -L unit -j "$jobs" || failed="$failed unit"
# Verbose: pytest's line per finished test shows while the suite runs.
ctest --verbose -L system || failed="$failed system"
# Every parser of outside input has a libFuzzer target; each runs briefly.
# Beside them, the 2-minute soak of the whole switch (lab mode: namespaces of
# its own, prefix "soak"; no service port on this machine's loopback).
cd ..
/usr/bin/python3 bench/soak/run.py --minutes 2 --switchd build-test/switchd >build-test/soak.log 2>&1 &
soak=$!
./scripts/fuzz.sh || failed="$failed fuzz"
wait "$soak" || failed="$failed soak"
cat build-test/soak.log
if [ -n "$failed" ]; then
  echo "test.sh: failed:$failed"
  exit 1
fi
echo "test.sh: every test passed"
