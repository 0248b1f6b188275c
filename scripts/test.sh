#!/usr/bin/env bash
# The test command: installs what the build needs, builds, and runs the whole suite through ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
cd "${VELMARIS_BUILD_DIR:-$root/build}"
# The suite gets a TMPDIR of its own: the leftover check names whatever a test left there, and nothing a test made
# outlives the suite.
suite_tmp="$(mktemp -d "${TMPDIR:-/tmp}/velmaris-suite-XXXXXX")"
created_runtime=""
cleanup() {
  rm -rf "$suite_tmp"
  if [ -n "$created_runtime" ]; then rm -rf "$created_runtime"; fi
}
trap cleanup EXIT
# Qt keeps its runtime files in $XDG_RUNTIME_DIR and, where the session names none, makes $TMPDIR/runtime-<user>,
# which would outlive the suite: the suite gets a private one for its run.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  created_runtime="$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
export TMPDIR="$suite_tmp" VELMARIS_SUITE_TMPDIR="$suite_tmp"
status=0
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
# The end of the output names why each failed test failed, not only which.
if [ "$status" -ne 0 ]; then
  echo "Why the failed tests failed:"
  sh "$root/scripts/failure_digest.sh" Testing/Temporary/LastTest.log
fi
exit "$status"
