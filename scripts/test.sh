#!/bin/sh
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (one build for
# every test, scripts/build-test.sh) and runs every test: the unit tests one
# per process and each unit program whole in a shuffled order
# (scripts/unit-whole.sh, its seed printed) beside a 2-minute soak, then the
# system tests against the real switchd: those that measure speed alone,
# then the rest beside a short run of every fuzz target. The GCC build
# (scripts/build-gcc.sh: the compiler users build with, warnings as errors)
# goes beside all the system tests, and its unit programs run whole after
# them. The work beside the system tests runs at the idle priority
# (SCHED_IDLE): it takes only the CPU they leave, so that it never slows a
# switch whose timing a test bounds.
# Every part runs whatever an earlier one found; the exit status is non-zero
# when any failed, and the last lines name what failed: each unit test, each
# unit program run whole (with its seed), the GCC build, each system test,
# each fuzz target, the soak.
#
# SWITCHD_JOBS   bounds the builds', the unit tests' and the fuzz runs'
#                parallelism and the system tests' workers on a shared
#                machine (default: every core; two system-test workers each,
#                at least eight)
# SYSTEST_PREFIX names the system tests' network namespaces (default "swt")
# SOAK_PREFIX    names the soak's (default "soak"), for a second run beside
# FUZZ_SECONDS   how long each fuzz target runs (default 10)
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh test
# Each part's wall time, in seconds, for the summary at the end.
times=""
start=$(date +%s)
mark() { now=$(date +%s); times="$times $1 $((now - start))s,"; start=$now; }
./scripts/build-test.sh
mark build
jobs="${SWITCHD_JOBS:-$(nproc)}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The system tests mostly wait on the switch's timers and on peers, not on
# the CPU: two workers per core and at least eight, as many as the memory
# holds (a worker's switch, peers and browser take up to 512 MB), unless
# SWITCHD_JOBS bounds them.
if [ -n "$SWITCHD_JOBS" ]; then
  workers="$SWITCHD_JOBS"
else
  workers=$((2 * $(nproc)))
  [ "$workers" -ge 8 ] || workers=8
  room=$(awk '/^MemAvailable:/ { print int($2 / 524288) }' /proc/meminfo)
  [ "$room" -ge "$workers" ] || workers=$room
  [ "$workers" -ge 1 ] || workers=1
fi
export PYTEST_XDIST_AUTO_NUM_WORKERS="${PYTEST_XDIST_AUTO_NUM_WORKERS:-$workers}"
set +e
failed=""
cd build-test
rm -f unit-failed.txt system-tests.xml system-tests-solo.xml fuzz.log fuzz.status soak.log whole.log whole.status \
  gcc.log gcc.status solo.done system.done
# Beside the unit tests (CPU work on the manual clock), the 2-minute soak of
# the whole switch (lab mode: namespaces of its own, prefix "soak"; no
# service port on this machine's loopback).
(cd .. && exec /usr/bin/python3 bench/soak/run.py --minutes 2 --switchd build-test/switchd) >soak.log 2>&1 &
soak=$!
# Beside the test-per-process run, each unit program whole once, shuffled:
# a test that needs what an earlier one left (or that breaks on it) fails
# there. One program at a time: the run is short beside ctest's.
(cd .. && { SWITCHD_JOBS=1 ./scripts/unit-whole.sh build-test; echo $? >build-test/whole.status; }) >whole.log 2>&1 &
whole=$!
# Leaks are looked for in the whole-program runs, which run every test: at
# the exit of each of the many one-test processes the search would add a
# tenth of a second.
if ! ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1" ctest --output-on-failure -L unit -j "$jobs"; then
  failed="$failed unit"
  # ctest's list of its last run's failures ("N:name"); the system run below
  # writes it again.
  sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log >unit-failed.txt 2>/dev/null
fi
mark unit
wait "$whole"
cat whole.log
[ "$(cat whole.status 2>/dev/null)" = 0 ] || failed="$failed whole"
mark "unit programs whole (beside the unit tests, after them)"
# The soak is over before the system tests start: those that measure speed
# run first, with the CPU to themselves.
wait "$soak" || failed="$failed soak"
mark "soak (beside the unit tests, after them)"
# Work beside the parallel pass of the system tests starts when the solo pass
# has ended (tests/system/run.sh writes solo.done; so does this script, should
# the run end before) and runs at the idle priority: CPU work where the
# system tests mostly wait on the switch's timers and on peers, never taking
# the CPU from the switches and peers they time. Its output is shown after
# them.
after_solo() { while [ ! -e build-test/solo.done ]; do sleep 5; done; }
# Every parser of outside input has a libFuzzer target; each runs briefly.
(cd .. && { after_solo; chrt -i 0 ./scripts/fuzz.sh; echo $? >build-test/fuzz.status; }) >fuzz.log 2>&1 &
fuzz=$!
# The GCC build of the whole tree and its unit programs, whole and shuffled.
# The build goes beside all the system tests, the speed tests too: they
# mostly wait on traffic and timers and leave about two thirds of the CPU
# idle, which a task at the idle priority takes only while nothing else
# wants it. Its unit programs wait for the system tests' end and run at the
# normal priority: at the idle one, beside busy cores, a test's thread can
# wait longer than the real-time deadline it is given.
(cd .. && {
  status=0
  chrt -i 0 ./scripts/build-gcc.sh || status=1
  while [ ! -e build-test/system.done ]; do sleep 5; done
  if [ "$status" = 0 ]; then
    ./scripts/unit-whole.sh build-gcc || status=2
    # The web page compiler's output compiled with g++ too.
    (cd build-gcc && ctest --output-on-failure -R '^web_compiler$') || status=2
  fi
  echo $status >build-test/gcc.status
}) >gcc.log 2>&1 &
gcc=$!
# Verbose: pytest's line per finished test shows while the suite runs; its
# results also go to system-tests-solo.xml and system-tests.xml, for the list
# at the end.
SYSTEM_SOLO_DONE="$PWD/solo.done" ctest --verbose -L system || failed="$failed system"
: >solo.done
: >system.done
mark system
wait "$fuzz"
cd ..
cat build-test/fuzz.log
[ "$(cat build-test/fuzz.status 2>/dev/null)" = 0 ] || failed="$failed fuzz"
mark "fuzz (beside the system tests, after them)"
wait "$gcc"
cat build-test/gcc.log
case "$(cat build-test/gcc.status 2>/dev/null)" in
  0) ;;
  1) failed="$failed gcc-build" ;;
  *) failed="$failed gcc-unit" ;;
esac
mark "GCC build and its unit programs (beside the system tests, after them)"
cat build-test/soak.log
echo "test.sh: wall time per part:${times%,}"
if [ -z "$failed" ]; then
  echo "test.sh: every test passed"
  exit 0
fi
# What failed, by name, comes last whatever the parts printed before.
echo
echo "test.sh: failed:$failed"
for part in $failed; do
  case $part in
  unit)
    if [ -s build-test/unit-failed.txt ]; then
      sed 's/^/  unit test: /' build-test/unit-failed.txt
    else
      echo "  unit tests: none named (see ctest's output above)"
    fi ;;
  system)
    if [ -s build-test/system-tests.xml ] || [ -s build-test/system-tests-solo.xml ]; then
      /usr/bin/python3 -c '
import sys
import xml.etree.ElementTree as ET
# the classname "module[.Class]" back to the node id "module.py[::Class]::name"
import os
names = []
for path in sys.argv[1:]:
    if os.path.getsize(path) == 0:
        continue
    for c in ET.parse(path).iter("testcase"):
        bad = c.find("failure") if c.find("failure") is not None else c.find("error")
        if bad is None:
            continue
        name = "::".join([c.get("classname").split(".")[0] + ".py"] + c.get("classname").split(".")[1:] + [c.get("name")])
        # the assertion in short: CI shows only the end of the output
        why = " ".join((bad.get("message") or "").split())
        names.append(name + ("\n    " + why[:700] if why else ""))
print("\n".join("  system test: " + n for n in names) or "  system tests: none failed; the run did (see above)")
' $(ls build-test/system-tests.xml build-test/system-tests-solo.xml 2>/dev/null)
    else
      echo "  system tests: the run ended without results (see above)"
    fi ;;
  fuzz)
    names=$(sed -n 's/^fuzz \(.*\): FAILED$/\1/p' build-test/fuzz.log)
    if [ -n "$names" ]; then
      for name in $names; do echo "  fuzz target: $name"; done
    else
      echo "  fuzz: the build or its set-up failed (see build-test/fuzz.log)"
    fi ;;
  whole)
    if [ -s build-test/unit-whole/failed.txt ]; then
      sed 's/^\([^ ]*\) \(.*\)/  unit program run whole: test_\1 (--gtest_shuffle --gtest_random_seed=\2)/' \
        build-test/unit-whole/failed.txt
    else
      echo "  unit programs run whole: none named (see build-test/whole.log above)"
    fi ;;
  gcc-build)
    echo "  GCC build: failed (see build-test/gcc.log above)" ;;
  gcc-unit)
    if [ -s build-gcc/unit-whole/failed.txt ]; then
      sed 's/^\([^ ]*\) \(.*\)/  GCC unit program: test_\1 (--gtest_shuffle --gtest_random_seed=\2)/' \
        build-gcc/unit-whole/failed.txt
    fi
    # CTest's summary says "0 tests failed" when all passed.
    web_compiler_failed=0
    grep -Eq '(^|[^0-9])[1-9][0-9]* tests failed' build-test/gcc.log && web_compiler_failed=1
    [ "$web_compiler_failed" = 1 ] && echo "  GCC: web_compiler (see build-test/gcc.log above)"
    [ -s build-gcc/unit-whole/failed.txt ] || [ "$web_compiler_failed" = 1 ] ||
      echo "  GCC unit tests: none named (see build-test/gcc.log above)" ;;
  soak)
    echo "  soak: see build-test/soak.log above" ;;
  esac
done
exit 1
