#!/bin/sh
# Configures and builds build-gcc: the whole tree, tests included, with the
# compiler users build with (the system's gcc and g++, as scripts/run.sh),
# optimised as a release, every warning an error. The test command builds
# it beside the system tests and runs its unit tests: a fault or a warning
# only GCC shows fails the test command. Arguments are ninja's (targets).
#
# SWITCHD_JOBS   bounds the build's parallelism (default: every core)
set -e
cd "$(dirname "$0")/.."
# A build-gcc made with another compiler is configured afresh (as in
# scripts/build-test.sh).
if [ -f build-gcc/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*g++$' build-gcc/CMakeCache.txt; then
  rm -rf build-gcc/CMakeCache.txt build-gcc/CMakeFiles
fi
# The firmware's standard headers precompiled (see CMakeLists.txt) and
# LLVM's linker (as in scripts/build-test.sh): the build links about 80
# programs, each with the whole firmware, in less than half the GNU linker's
# CPU time; the compiler's warnings are what this build is for.
cmake -S . -B build-gcc -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DSWITCHD_GCC_PCH=ON >/dev/null
ninja -C build-gcc -j "${SWITCHD_JOBS:-$(nproc)}" "$@"
