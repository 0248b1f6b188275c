#!/bin/sh
# The folders under src/ are layered, lowest first:
#   platform lib ai_clients foundation providers definition stubs rounds completion readiness boards app ui
# A file includes headers of its own folder and of the folders before it, never of a folder after it. Within
# platform, confinement/ lies above the rest: a file of platform outside platform/confinement/ never includes it.
#   include_order_check.sh <source folder>      (the checkout's src/)
# Fails and names every include that points up the order (or into the confinement from the rest of platform), and
# every folder missing from the order.
set -eu
src="$(cd "$1" && pwd)"
order="platform lib ai_clients foundation providers definition stubs rounds completion readiness boards app ui"

status=0
for dir in "$src"/*/; do
  name="$(basename "$dir")"
  case " $order " in
    *" $name "*) ;;
    *) echo "src/$name is not in the folder order: add it to $0 and to the READMEs."; status=1 ;;
  esac
done

# One awk pass over every source file: an include "<folder>/..." whose folder comes after the file's own folder, and
# an include "platform/confinement/..." in a file of platform outside the confinement.
violations="$(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -exec awk \
  -v prefix="$src/" -v order="$order" '
  BEGIN {
    n = split(order, names, " ")
    for (i = 1; i <= n; i++) rank[names[i]] = i
  }
  /^[ \t]*#[ \t]*include[ \t]*"[A-Za-z0-9_]+\// {
    file = substr(FILENAME, length(prefix) + 1)
    split(file, parts, "/")
    line = $0
    sub(/^[^"]*"/, "", line)
    split(line, target, "/")
    from = parts[1]; to = target[1]
    if (from == "platform" && to == "platform" && target[2] == "confinement" && parts[2] != "confinement") {
      print "src/" file " includes platform/confinement/ (confinement comes after the rest of platform)"
      next
    }
    if (!(from in rank) || !(to in rank) || rank[to] <= rank[from]) next
    print "src/" file " includes " to "/ (" to " comes after " from ")"
  }' {} + | LC_ALL=C sort -u)"

if [ -n "$violations" ]; then
  echo "$violations"
  echo "Includes point up the folder order ($order; platform/confinement above the rest of platform)."
  status=1
fi
[ "$status" -ne 0 ] || echo "Every include under src/ points down the folder order."
exit "$status"
