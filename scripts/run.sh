#!/usr/bin/env bash
# The main job: installs what the build needs, builds, and runs velmaris with the arguments given.
# Without arguments it runs the offline workflow: out/offline/ is emptied and used as the application root, and
# the acceptance A-to-Z run drives the shipped offline target fixture with the test providers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
# The build's progress goes to standard error (a first build is about 680 steps and takes many minutes); standard
# output keeps only what the run itself prints.
echo "run.sh: building velmaris (a first build is about 680 steps; later builds redo only what changed)" >&2
bash "$root/scripts/build.sh" >&2
velmaris="${VELMARIS_BUILD_DIR:-$root/build}/velmaris"
if [ "$#" -gt 0 ]; then
  exec "$velmaris" "$@"
fi

manifest="fixtures/offline/TargetScope.manifest.cfg"
out="$root/out/offline"
run_id="offline_a2z"
if [ ! -f "$root/$manifest" ]; then
  echo "The offline target fixture $manifest is missing; nothing was run." >&2
  exit 3
fi
rm -rf "$out"
mkdir -p "$out/fixtures"
cp -R "$root/fixtures/offline" "$out/fixtures/"
iterations="$(sed -n 's/^OfflineMaxIterations=\([0-9]*\).*/\1/p' "$root/$manifest" | head -n 1)"
iterations="${iterations:-40}"

code=0
started=$(date +%s.%N)
timing="$out/timing.cfg"
counts="$out/work_counts.txt"
(cd "$out" && VELMARIS_APP_ROOT="$out" VELMARIS_TIMING_FILE="$timing" VELMARIS_WORK_COUNTS="$counts" "$velmaris" --run acceptance:a2z --target-spec "$manifest" \
  --use-test-providers --max-iterations "$iterations" --run-id "$run_id") || code=$?
ended=$(date +%s.%N)

echo "Exit code: $code"
echo "Run time: $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f s", b - a }')"
if [ -f "$timing" ]; then
  # Tool-chain time: the compilers, Wine and the build helper run by velmaris; the rest is its own work.
  awk -F= -f "$root/scripts/timing_summary.awk" "$timing"
fi
if [ -f "$counts" ]; then
  # The tool chain's work: translation units compiled and units taken from the object cache.
  awk '{ n[$1] += $2 } END { printf "Compiles: %d; object cache hits: %d\n", n["compile"], n["cache-hit"] }' "$counts"
fi
runs="$out/Build/Tests/CliRuns/$run_id"
echo "Run manifest: $runs/run_manifest.cfg"
for report in "$runs"/step_*.md; do
  [ -e "$report" ] && echo "Step report: $report"
done
fresh="$(sed -n 's/^FreshTarget=//p' "$root/$manifest" | tr -d '\r' | head -n 1)"
readiness="$out/$fresh/.Velmaris/37_Readiness/37_00_Readiness_Report.md"
if [ -f "$readiness" ]; then echo "Readiness report: $readiness"; else echo "Readiness report: $readiness (not written)"; fi
exit "$code"
