#pragma once

#include <string>

namespace velmaris {

/// One cheap request that tells whether provider `index` works as configured; the outcome goes into the
/// record's LastStatus, LastMessage and LastTestStamp. `message` is the short verdict or why nothing was sent; an
/// HTTP transport that cannot be loaded is said there and leaves the record as it was.
bool TestProvider(int index, std::string& message);

}  // namespace velmaris
