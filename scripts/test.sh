#!/usr/bin/env bash
# The test command: installs what the build needs, builds, and runs the whole suite through ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
cd "${VELMARIS_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
