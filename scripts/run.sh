#!/bin/sh
# Builds switchd and starts it in host mode with the console on this terminal.
# Extra arguments go to switchd (see: build/switchd --help).
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWITCHD_TESTS=OFF -DSWITCHD_BENCH=OFF >/dev/null
ninja -C build switchd
exec ./build/switchd --state ./state "$@"
