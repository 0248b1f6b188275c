#pragma once

// What a Wine session's processes hold: the handles each process has and the named objects of the session's
// namespace. A program can give a handle of its own to one of the session's processes (the service manager, the
// device manager, the session watch) without any of them running: the Wine server copies it into their table. A
// named section, event, mutex or pipe kept so outlives the program, and the next program of the session opens it by
// its name: what an earlier program left (its arguments, its checks) would be read by a later one, and a pipe's next
// client would wait for ever. The session watch (see session_watch.h) lists both when asked: once the session is at
// rest, and again after each program's run; a session whose processes hold more than at rest, or whose namespace has
// a name it had not, is ended and made afresh for the next program.

#include <map>
#include <string>
#include <string_view>

namespace velmaris {

/// What the session's processes hold, parsed from the watch's listing: each handle of each process ("h <pid> <handle>
/// <type> <access>", in hex: a handle of the session's own closed and another put in its place under the same value
/// shows unless both are of one type and access), and each named object of the namespace ("n <name> <type>", both in
/// hex of their UTF-16 units), with how often each line came.
struct SessionHoldings {
  bool whole = false;                 // the output ended with its "end" line, every line read
  std::map<std::string, int> counts;  // each line (but "end") and how often it came
};

/// The holdings the watch listed (`output`, its lines ended by "\n" or "\r\n").
SessionHoldings ParseSessionHoldings(std::string_view output);

/// What `after` holds beyond `before`: empty when nothing; else, e.g., "handle 0x1c of process 0x60" or "a named
/// object VelmarisState (Section)", joined by ", ". A listing that is not whole is named as such.
std::string HoldingsGrown(const SessionHoldings& before, const SessionHoldings& after);

}  // namespace velmaris
