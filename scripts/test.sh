#!/bin/sh
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test: the unit tests, the system tests against the real switchd, then a
# short run of every fuzz target beside a 2-minute soak.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSWITCHD_SANITIZE=ON >/dev/null
# SWITCHD_JOBS bounds the build's and the unit tests' parallelism on a
# shared machine (default: every core).
jobs="${SWITCHD_JOBS:-$(nproc)}"
ninja -C build-test -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The system tests mostly wait on timers and peers: two workers per core.
export PYTEST_XDIST_AUTO_NUM_WORKERS="${PYTEST_XDIST_AUTO_NUM_WORKERS:-$((2 * $(nproc)))}"
cd build-test
ctest --output-on-failure -L unit -j "$jobs"
ctest --output-on-failure -L system
# Every parser of outside input has a libFuzzer target; each runs briefly.
# Beside them, the 2-minute soak of the whole switch (lab mode: namespaces of
# its own, prefix "soak"; no service port on this machine's loopback).
cd ..
/usr/bin/python3 bench/soak/run.py --minutes 2 --switchd build-test/switchd >build-test/soak.log 2>&1 &
soak=$!
fuzz_status=0
./scripts/fuzz.sh || fuzz_status=$?
soak_status=0
wait "$soak" || soak_status=$?
cat build-test/soak.log
[ "$fuzz_status" -eq 0 ] && [ "$soak_status" -eq 0 ]
