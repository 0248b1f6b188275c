#pragma once
// Moving a file or folder within one file system.

#include <string_view>

namespace velmaris {

/// Renames `from` to `to` (a file or a whole folder) in one step; never replaces an existing `to`.
/// True when the entry now lives at `to`.
bool MovePath(std::string_view from, std::string_view to);

}  // namespace velmaris
