#!/bin/sh
# Prints, for each test that failed in a ctest log (Testing/Temporary/LastTest.log), its name and the first lines of
# its first failure (or the last line it printed, where it names none), so that the end of the suite's output says
# why as well as what.
log="${1:?usage: failure_digest.sh <LastTest.log>}"
[ -f "$log" ] || exit 0
awk '
  function flush() {
    if (name != "" && failed) {
      print "* " name
      if (shown == 0 && last != "") lines[++shown] = "(its output ended with) " last
      for (i = 1; i <= shown; ++i) print "  " lines[i]
    }
    name = ""; failed = 0; shown = 0; taking = 0; inside = 0; last = ""
  }
  / Testing: / { flush(); name = substr($0, index($0, "Testing: ") + 9); next }
  /^Output:$/ { inside = 1; next }
  /^<end of output>$/ { inside = 0; next }
  /^Test Failed\./ { failed = 1; next }
  !inside { next }
  /^-+$/ { next }
  /: Failure$|^unknown file: Failure|C\+\+ exception/ { if (shown == 0) taking = 5 }
  taking > 0 { lines[++shown] = substr($0, 1, 240); --taking }
  NF > 0 { last = substr($0, 1, 240) }
  END { flush() }
' "$log"
