#!/bin/sh
# The suite's own hygiene: no test may write beside the built executable or into the checkout.
#   leftover_check.sh snapshot <checkout> <build folder> <state folder>   (ctest runs it before every other test)
#   leftover_check.sh check    <checkout> <build folder> <state folder>   (ctest runs it after every other test)
# "check" fails and names each file that the tests created, changed or removed in the checkout (the build folders
# aside) or in the program's folders beside the built executables (Config, Logs, ...; the usage file aside).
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

case "$mode" in
  snapshot)
    mkdir -p "$state"
    listing >"$state/before.txt"
    ;;
  check)
    if [ ! -f "$state/before.txt" ]; then
      echo "No snapshot in $state: the snapshot test did not run before the suite." >&2
      exit 1
    fi
    listing >"$state/after.txt"
    cut -f1 "$state/before.txt" >"$state/before.names"
    cut -f1 "$state/after.txt" >"$state/after.names"
    {
      LC_ALL=C comm -13 "$state/before.names" "$state/after.names" | sed 's/^/created: /'
      LC_ALL=C comm -23 "$state/before.names" "$state/after.names" | sed 's/^/removed: /'
      # A name in both listings whose size or time differs.
      LC_ALL=C comm -13 "$state/before.txt" "$state/after.txt" | cut -f1 | LC_ALL=C sort |
        LC_ALL=C comm -12 "$state/before.names" - | sed 's/^/changed: /'
    } >"$state/report.txt"
    if [ -s "$state/report.txt" ]; then
      head -n 40 "$state/report.txt"
      total="$(wc -l <"$state/report.txt")"
      [ "$total" -le 40 ] || echo "... $((total - 40)) more in $state/report.txt"
      echo "The files above were written by tests outside their temporary folders (checkout: $src, build: $bin)." >&2
      exit 1
    fi
    echo "No test wrote into the checkout or beside the built executables."
    ;;
  *)
    echo "usage: $0 snapshot|check <checkout> <build folder> <state folder>" >&2
    exit 2
    ;;
esac
