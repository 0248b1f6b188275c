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

/// What the session's processes hold, parsed from the watch's listing: for each process id, how many handles it
/// holds ("h <pid>", one line a handle), and for each named object, how many entries of its name and type the
/// namespace has ("n <name> <type>", both in hex of their UTF-16 units).
struct SessionHoldings {
  bool whole = false;                 // the output ended with its "end" line, every line read
  std::map<std::string, int> counts;  // each line (but "end") and how often it came
};

/// The holdings the watch listed (`output`, its lines ended by "\n" or "\r\n").
SessionHoldings ParseSessionHoldings(std::string_view output);

/// What `after` holds beyond `before`: empty when nothing; else, e.g., "handles of process 60 (2 more)" or "a named
/// object VelmarisState (Section)", joined by ", ". A listing that is not whole is named as such.
std::string HoldingsGrown(const SessionHoldings& before, const SessionHoldings& after);

}  // namespace velmaris
