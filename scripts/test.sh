#!/bin/sh
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test: the unit tests, then the system tests against the real switchd.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSWITCHD_SANITIZE=ON >/dev/null
ninja -C build-test
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd build-test
ctest --output-on-failure -L unit -j "$(nproc)"
ctest --output-on-failure -L system
