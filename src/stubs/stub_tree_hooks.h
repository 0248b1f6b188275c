#pragma once
// The two operations of the stub source renderers and execution-graph templates that the board review and the
// graph freeze call. Their owner installs them at start-up; until then each call reports that it is not
// available and does nothing.

#include <functional>
#include <string>

namespace velmaris {

struct StubTreeServices {
  /// RenderStubSourceTree: renders 40_Source again from the registry.
  std::function<bool(std::string& message)> renderStubSourceTree;
  /// WriteExecutionGraph: writes the initial program graph when its file is missing.
  std::function<bool(std::string& message)> writeExecutionGraph;
};

/// The process-wide record.
StubTreeServices& StubTreeHooks();

/// The installed renderer, or false with "Stub source rendering is not available.".
bool RenderStubSourceTreeHook(std::string& message);
/// The installed graph writer; without one, true with "Execution graph is available." when the graph file
/// exists, else false with "Execution graph templates are not available.".
bool WriteExecutionGraphHook(std::string& message);

}  // namespace velmaris
