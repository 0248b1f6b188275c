#!/usr/bin/env bash
# The test command: installs what the build needs, builds, and runs the whole suite through ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
cd "${VELMARIS_BUILD_DIR:-$root/build}"
# Qt keeps its runtime files in $XDG_RUNTIME_DIR and, where the session names none, makes $TMPDIR/runtime-<user>,
# which would outlive the suite: the suite gets a private one for its run.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
ctest --output-on-failure -j "$(nproc)" "$@"
