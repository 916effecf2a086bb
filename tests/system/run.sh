#!/bin/sh
# The system suite in two passes: first those that measure how fast the
# switch forwards or answers (marked "solo"), one at a time, with nothing
# beside them at the normal priority; then every other test in parallel
# (pytest-xdist, "auto" workers: PYTEST_XDIST_AUTO_NUM_WORKERS or one per
# core). Both passes run whatever the first found; the results go to
# DIR/system-tests-solo.xml and DIR/system-tests.xml.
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
pass_ --durations=10 -m solo --junitxml="$out/system-tests-solo.xml" "$@" .
# SYSTEM_SOLO_DONE: a file written when the solo pass has ended; work meant
# to run beside the parallel pass only (scripts/test.sh's fuzz runs) waits
# for it.
[ -z "$SYSTEM_SOLO_DONE" ] || : >"$SYSTEM_SOLO_DONE"
pass_ --durations=20 -n auto -m "not solo" --junitxml="$out/system-tests.xml" "$@" .
exit $status
