#!/bin/sh
# The suite's own hygiene: no test may write beside the built executable or into the checkout, and no test may
# leave anything in TMPDIR (a Wine prefix or session of a test is hundreds of megabytes).
#   leftover_check.sh snapshot <checkout> <build folder> <state folder>   (ctest runs it before every other test)
#   leftover_check.sh check    <checkout> <build folder> <state folder>   (ctest runs it after every other test)
# "check" fails and names each file that the tests created, changed or removed in the checkout (the build folders
# aside) or in the program's folders beside the built executables (Config, Logs, ...; the usage file aside), and
# each entry of TMPDIR made while the suite ran that is still there, with its size. When TMPDIR is the suite's own
# (scripts/test.sh makes one and names it in VELMARIS_SUITE_TMPDIR) every new entry counts; in a TMPDIR others
# share, only those named velmaris* (the tests' temporary folders and the program's private run folders).
set -eu
mode="$1"
src="$(cd "$2" && pwd)"
bin="$(cd "$3" && pwd)"
state="$4"

# One line per file: path, size and modification time, sorted.
listing() {
  {
    # The checkout without its build folders, its git data and tool caches.
    find "$src" \( -path "$bin" -o -path "$src/.git" -o -path "$src/build" -o -path "$src/build-*" \
      -o -path "$src/.cache" \) -prune -o -type f -printf 'checkout/%P\t%s\t%T@\n'
    # The folders the program writes below its application root, beside velmaris and beside the test programs.
    for sub in "" /tests; do
      for name in Config Logs Artifacts Build Presets Projects TargetProjects Tests; do
        [ -d "$bin$sub/$name" ] || continue
        find "$bin$sub/$name" -type f ! -path "$bin$sub/Logs/Velmaris-CLI-usage.txt" \
          -printf "build$sub/$name/%P\t%s\t%T@\n"
      done
    done
  } | LC_ALL=C sort
}

tmp="${TMPDIR:-/tmp}"
[ -d "$tmp" ] || tmp=/tmp
tmp="$(cd "$tmp" && pwd)"

# The top-level entries of TMPDIR that count, sorted.
tmp_listing() {
  if [ "${VELMARIS_SUITE_TMPDIR:-}" = "$tmp" ]; then
    find "$tmp" -mindepth 1 -maxdepth 1 -printf '%f\n'
  else
    find "$tmp" -mindepth 1 -maxdepth 1 -name 'velmaris*' -printf '%f\n'
  fi | LC_ALL=C sort
}

case "$mode" in
  snapshot)
    mkdir -p "$state"
    listing >"$state/before.txt"
    tmp_listing >"$state/before_tmp.txt"
    ;;
  check)
    if [ ! -f "$state/before.txt" ]; then
      echo "No snapshot in $state: the snapshot test did not run before the suite." >&2
      exit 1
    fi
    listing >"$state/after.txt"
    tmp_listing >"$state/after_tmp.txt"
    cut -f1 "$state/before.txt" >"$state/before.names"
    cut -f1 "$state/after.txt" >"$state/after.names"
    {
      LC_ALL=C comm -13 "$state/before.names" "$state/after.names" | sed 's/^/created: /'
      LC_ALL=C comm -23 "$state/before.names" "$state/after.names" | sed 's/^/removed: /'
      # A name in both listings whose size or time differs.
      LC_ALL=C comm -13 "$state/before.txt" "$state/after.txt" | cut -f1 | LC_ALL=C sort |
        LC_ALL=C comm -12 "$state/before.names" - | sed 's/^/changed: /'
      # What a test left in TMPDIR, with its size.
      if [ -f "$state/before_tmp.txt" ]; then
        LC_ALL=C comm -13 "$state/before_tmp.txt" "$state/after_tmp.txt" | while IFS= read -r name; do
          size="$(du -sh "$tmp/$name" 2>/dev/null | cut -f1)"
          echo "left in TMPDIR: $tmp/$name (${size:-?})"
        done
      fi
    } >"$state/report.txt"
    if [ -s "$state/report.txt" ]; then
      head -n 40 "$state/report.txt"
      total="$(wc -l <"$state/report.txt")"
      [ "$total" -le 40 ] || echo "... $((total - 40)) more in $state/report.txt"
      echo "The files above were written by tests outside their temporary folders (checkout: $src, build: $bin)," \
        "or left in TMPDIR ($tmp) by a test that did not remove what it made." >&2
      exit 1
    fi
    echo "No test wrote into the checkout or beside the built executables, and none left anything in TMPDIR."
    ;;
  *)
    echo "usage: $0 snapshot|check <checkout> <build folder> <state folder>" >&2
    exit 2
    ;;
esac
