#!/bin/sh
# The system suite in two passes: every test in parallel (pytest-xdist,
# "auto" workers: PYTEST_XDIST_AUTO_NUM_WORKERS or one per core) except
# those that measure how fast the switch forwards or answers (marked
# "solo"); then those, one at a time, with the machine's CPU to themselves.
# Both passes run whatever the first found; the results go to
# DIR/system-tests.xml and DIR/system-tests-solo.xml.
#
#   tests/system/run.sh DIR [pytest arguments...]
out=$1
shift
cd "$(dirname "$0")"
status=0
# pytest's 5: the arguments left a pass no test.
pass_() {
  /usr/bin/python3 -m pytest -v -rfE -p no:cacheprovider "$@"
  rc=$?
  [ "$rc" = 0 ] || [ "$rc" = 5 ] || status=1
}
pass_ --durations=20 -n auto -m "not solo" --junitxml="$out/system-tests.xml" "$@" .
# SYSTEM_SOLO_AFTER: a file that work beside the suite (scripts/test.sh's
# GCC build) writes when it ends; the solo pass waits for it, so that it has
# the CPU to itself.
if [ -n "$SYSTEM_SOLO_AFTER" ]; then
  while [ ! -e "$SYSTEM_SOLO_AFTER" ]; do sleep 5; done
fi
pass_ --durations=10 -m solo --junitxml="$out/system-tests-solo.xml" "$@" .
exit $status
