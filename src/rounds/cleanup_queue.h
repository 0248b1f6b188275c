#pragma once
// The cleanup queue: each request prepares an empty session folder 38_Cleanup/Session_<stamp> (with RTF, Text and
// Validation inside) where a clean-up pass will work, and answers that the clean-up is queued.

#include <string>
#include <string_view>

namespace velmaris {

/// Creates a new session folder (a "_1", "_2", ... suffix when the stamp's folder exists) and hands back its path.
bool CreateCleanupSession(std::string& folder);
/// "Cleanup for <id> queued in <folder>. (Full implementation pending.)"; the id is not checked.
bool RunCleanupOne(std::string_view stubId, std::string& message);
/// "Cleanup run-all queued in <folder>. (Full implementation pending.)"
bool RunCleanupAll(std::string& message);

}  // namespace velmaris
