#pragma once
// A force round: the stubs of one frontier round, or one requested stub, through the force dialog; the registry
// rebuilt from the dialogs' rows in one pass under the registry lock, then everything derived from it refreshed.

#include <string>
#include <string_view>

namespace velmaris {

/// One force round over the current frontier round (empty `requestedStub`) or over the requested stub, which may
/// also be a Blocked stub. True when a dialog was accepted (or in the offline target fixture mode).
bool RunForceStubSelection(std::string_view requestedStub, std::string& message);
bool RunForceAll(std::string& message);
/// "Stub identifier is empty." for a blank id.
bool RunForceOne(std::string_view stubId, std::string& message);
/// The requested stub, the current frontier round, the requested stub's state, the Frontier and Blocked stubs
/// (at most eight of each listed) and the next action, as "- " lines.
std::string ReportForceStatus(std::string_view requestedStub);

}  // namespace velmaris
