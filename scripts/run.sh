#!/usr/bin/env bash
# The main job: installs what the build needs, builds, and runs velmaris with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" >/dev/null
exec "${VELMARIS_BUILD_DIR:-$root/build}/velmaris" "$@"
