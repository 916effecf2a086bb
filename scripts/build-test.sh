#!/bin/sh
# Configures and builds build-test, the one sanitizer build that every test
# uses: clang with AddressSanitizer and UndefinedBehaviorSanitizer, whose
# firmware objects the unit tests, switchd (for the system tests and the
# soak) and the libFuzzer targets all link. Arguments are ninja's (targets).
#
# SWITCHD_JOBS   bounds the build's parallelism (default: every core)
set -e
cd "$(dirname "$0")/.."
# A build-test made with another compiler is configured afresh (CMake would
# first run the old configuration with the new compiler's settings).
if [ -f build-test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build-test/CMakeCache.txt; then
  rm -rf build-test/CMakeCache.txt build-test/CMakeFiles
fi
# LLVM's linker: the build links about 140 large programs, in a fraction of
# the GNU linker's time. Debug information is line tables only: what the
# sanitizers' reports and a backtrace name (functions, files, lines), at a
# tenth less compile and a fraction of the full information's link time.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSWITCHD_SANITIZE=ON -DSWITCHD_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only >/dev/null
ninja -C build-test -j "${SWITCHD_JOBS:-$(nproc)}" "$@"
