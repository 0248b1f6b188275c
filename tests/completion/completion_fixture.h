#pragma once
// A frozen project for the completion tests: a C project (main.c and project_stubs.h in 40_Source) with the
// forced stub approval, a program graph file and GraphFrozen=Yes, test providers on, and a registry built from
// a few columns per stub.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {

struct FixtureStub {
  std::string id;
  std::string children;  // ChildIDs
  int32_t index = 0;
  std::string callers;
  std::string callees;
  std::string state = "NotStarted";
  std::string revisit = "No";
};

inline std::string FixtureRegistryText(const std::vector<FixtureStub>& stubs) {
  std::string text = StubRegistryHeader() + "\r\n";
  for (const FixtureStub& s : stubs) {
    StubRegistryRow row;
    row.StubID = s.id;
    row.StubName = "Name" + s.id.substr(s.id.size() - 3);
    row.StubType = "Procedure";
    row.OwnerFile = "node.c";
    row.NodeRole = s.children.empty() ? "Leaf" : "Coordinator";
    row.LifecycleState = "Frozen";
    row.ImplementationReady = "Yes";
    row.PurposeSummary = "Purpose of " + s.id;
    row.ChildIDs = s.children;
    row.CompletionIndex = s.index;
    row.CallerIDs = s.callers;
    row.CalleeIDs = s.callees;
    row.CompletionState = s.state;
    row.NeedsRevisit = s.revisit;
    AppendStubRegistryRow(text, row);
  }
  return text;
}

/// One registry row (without its line break) of the columns the prompt and mutation tests vary.
inline std::string CompletionRow(std::string_view id, std::string_view name, std::string_view owner,
                                 std::string_view role = "Leaf", std::string_view purpose = "Purpose",
                                 std::string_view callees = "") {
  StubRegistryRow r;
  r.StubID = std::string(id);
  r.StubName = std::string(name);
  r.OwnerFile = std::string(owner);
  r.NodeRole = std::string(role);
  r.PurposeSummary = std::string(purpose);
  r.InterfaceSummary = "Takes nothing";
  r.CalleeIDs = std::string(callees);
  std::string text;
  AppendStubRegistryRow(text, r);
  return StripTrailingNewlines(text);
}

class FrozenCompletionProject : public StageProject {
 public:
  FrozenCompletionProject() {
    Write("40_Source/main.c", "int main(void){return 0;}\r\n");
    Write("40_Source/project_stubs.h", "void VL_S000004_Parse(void);\r\n");
    Write("31_ProgramGraph/31_00_Program_Graph.csv", "NodeID\r\n");
    Write("31_ProgramGraph/31_10_Program_Graph_Runtime.cfg", "[ProgramGraph]\r\nGraphFrozen=Yes\r\n");
    SetProfile("C", "MINGW64", "");
    CurrentProject().StubForceApproved = 1;
  }
  void SetRegistry(const std::vector<FixtureStub>& stubs) const {
    Write("31_StubRegistry/31_00_Stub_Registry.csv", FixtureRegistryText(stubs));
  }
  std::string Registry() const { return ReadTextFile(StubRegistryPath()); }
  std::string StateOf(std::string_view id) const {
    return StubRegistryField(FindStubRegistryRow(Registry(), id), kCompletionStateColumn);
  }
  std::string FieldOf(std::string_view id, int column) const {
    return StubRegistryField(FindStubRegistryRow(Registry(), id), column);
  }
};

}  // namespace velmaris
