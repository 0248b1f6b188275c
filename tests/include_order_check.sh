#!/bin/sh
# The folders under src/ are layered, lowest first:
#   platform lib ai_clients foundation providers definition stubs rounds completion readiness app ui
# A file includes headers of its own folder and of the folders before it, never of a folder after it.
#   include_order_check.sh <checkout>
# Fails and names every include that points up the order, and every folder under src/ missing from the order.
set -eu
src="$(cd "$1" && pwd)/src"
order="platform lib ai_clients foundation providers definition stubs rounds completion readiness app ui"

# Known exceptions, one "file -> included folder" a line.
# app/ui_entry.cpp starts the GUI until the GUI becomes a module loaded on demand; remove the line then.
exceptions="app/ui_entry.cpp -> ui"

status=0
for dir in "$src"/*/; do
  name="$(basename "$dir")"
  case " $order " in
    *" $name "*) ;;
    *) echo "src/$name is not in the folder order: add it to $0 and to the READMEs." >&2; status=1 ;;
  esac
done

# "file<TAB>included folder" for every include of a project header that names a folder.
find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -printf '%P\n' | LC_ALL=C sort |
  while IFS= read -r file; do
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([A-Za-z0-9_]*\)\/.*/\1/p' "$src/$file" |
      LC_ALL=C sort -u | sed "s|^|$file	|"
  done >"${TMPDIR:-/tmp}/include_order.$$"

violations="$(awk -F'\t' -v order="$order" -v exceptions="$exceptions" '
  BEGIN {
    n = split(order, names, " ")
    for (i = 1; i <= n; i++) rank[names[i]] = i
    m = split(exceptions, lines, "\n")
    for (i = 1; i <= m; i++) allowed[lines[i]] = 1
  }
  {
    split($1, parts, "/")
    from = parts[1]; to = $2
    if (!(from in rank) || !(to in rank)) next
    if (rank[to] > rank[from] && !(($1 " -> " to) in allowed))
      print "src/" $1 " includes " to "/ (" to " comes after " from ")"
  }' "${TMPDIR:-/tmp}/include_order.$$")"
rm -f "${TMPDIR:-/tmp}/include_order.$$"

if [ -n "$violations" ]; then
  echo "$violations"
  echo "Includes point up the folder order ($order)." >&2
  status=1
fi
[ "$status" -ne 0 ] || echo "Every include under src/ points down the folder order."
exit "$status"
