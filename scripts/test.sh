#!/bin/sh
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test: the unit tests, the system tests against the real switchd, then a
# short run of every fuzz target.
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
cd ..
./scripts/fuzz.sh
