#pragma once
// The "System Messages" diagnostic sink. It writes nothing until the application switches it on, which it does
// only outside command-line mode; lines then go to standard error (or to the writer a test installs).

#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

/// Shows one diagnostic line when `filter` is empty or occurs in the message (ASCII case-insensitively).
/// "[Len=n]" marks a message longer than 4096 characters; at most 4095 bytes are written, ending at the first zero
/// byte. The message "$CON:CLOSE" closes the sink; the next shown message opens it again.
void DEBUG_ConsolePrint(std::string_view message, std::string_view filter);

/// The process-wide switch of the sink (default off).
void SetSystemMessagesEnabled(bool enabled);
bool SystemMessagesEnabled();

/// Replaces where shown lines go (each call receives one line with its CR LF); an empty writer restores standard
/// error. Meant for tests.
void SetSystemMessagesWriter(std::function<void(std::string_view)> writer);

/// Whether the sink is open (a line was shown since the last "$CON:CLOSE").
bool SystemMessagesOpen();

}  // namespace velmaris
