/*
 * Forwards two operations to callbacks kept in one shared record, clearing the caller's message
 * before each attempt.
 */
#include "stubs/stub_tree_hooks.h"

#include "foundation/text_files.h"
#include "stubs/program_graph.h"

namespace velmaris {

StubTreeServices& StubTreeHooks() {
  // Built on first call, so it can be filled even during static initialisation.
  static StubTreeServices services;
  return services;
}

bool RenderStubSourceTreeHook(std::string& message) {
  message.clear();
  if (StubTreeHooks().renderStubSourceTree) return StubTreeHooks().renderStubSourceTree(message);
  message = "Stub source rendering is not available.";
  return false;
}

bool WriteExecutionGraphHook(std::string& message) {
  message.clear();
  if (StubTreeHooks().writeExecutionGraph) return StubTreeHooks().writeExecutionGraph(message);
  // Only the file's presence counts here; its contents are not read.
  if (FileExists(ProgramGraphCsvPath())) {
    message = "Execution graph is available.";
    return true;
  }
  message = "Execution graph templates are not available.";
  return false;
}

}  // namespace velmaris
