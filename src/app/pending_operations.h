#pragma once
// Operations of the command line whose engines are not part of this build yet.

#include <string>

namespace velmaris {

/// The text logged when GUI mode is asked for before it exists.
std::string PendingOperationMessage(const std::string& what);

}  // namespace velmaris
