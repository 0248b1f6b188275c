#pragma once
// A project for the round tests: both round stages routed to an enabled provider, a scripted provider that
// answers each kind of round prompt from a table, and registry rows built by name.

#include <sys/stat.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "providers/provider_dispatch.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {

inline constexpr const char* kRoundRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";

inline StubRegistryRow RoundStub(std::string id, std::string name, std::string lifecycle, int32_t round,
                                 int32_t size = 500) {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = std::move(name);
  row.StubType = "ExecutionGraph";
  row.ParentID = row.StubID == "S000001" ? "" : "S000001";
  row.OwnerFile = "20_Work.inc";
  row.NodeRole = row.StubID == "S000001" ? "Coordinator" : "Undecided";
  row.LifecycleState = std::move(lifecycle);
  row.CompletenessState = "Incomplete";
  row.QaState = "Pending";
  row.NeedsSplit = "Yes";
  row.RoundCreated = round;
  row.RoundAssigned = round;
  row.CoverageRefs = "REQ1";
  row.EstimatedSize = size;
  row.PurposeSummary = "old purpose";
  row.InterfaceSummary = "old interface";
  row.CompletionIndex = 7;
  row.CompletionState = "NotStarted";
  return row;
}

/// Routes the StubRefinement and Inspector stages to one enabled endpoint provider.
inline void RouteRoundStagesToOneProvider() {
  for (const char* stage : {"STUBREFINEMENT", "INSPECTOR"}) SetStageProviderKey(stage, ProviderKeyOf(4));
  Provider(4).Enabled = 1;
  Provider(4).PathOrUrl = "http://127.0.0.1:9/v1";
}

/// The registry rows of the project's registry file.
inline std::vector<StubRegistryRow> RegistryRowsOf(const StageProject& project) {
  std::vector<StubRegistryRow> rows;
  for (const std::string& line : StubRegistryDataRows(project.Read(kRoundRegistry))) {
    rows.push_back(ParseStubRegistryRow(line));
  }
  return rows;
}

/// The kinds of prompt a round sends, told apart by their first words.
enum class RoundAsk { Decision, SplitReview, LeafContract, ChildContracts, DetailReview };

class RoundProject : public StageProject {
 public:
  RoundProject() {
    RouteRoundStagesToOneProvider();
    detail::SetScriptedProvider([this](int, std::string_view prompt, std::string_view, std::string& result,
                                       std::string& error) { return Answer(prompt, result, error); });
  }
  ~RoundProject() {
    detail::SetScriptedProvider({});
    ClearCliRunContext();
  }

  void WriteRegistry(const std::vector<StubRegistryRow>& rows) const { Write(kRoundRegistry, BuildStubRegistryText(rows)); }
  std::vector<StubRegistryRow> Rows() const { return RegistryRowsOf(*this); }
  /// Starts a command-line run so that the heartbeats reach a manifest.
  void StartRun() const { SetCliRunContext("round_run", "--run stubs:run-round", Workspace()); }

  /// Answers by kind and stub id ("" answers every stub); a list is used one entry per call, the last repeated.
  std::map<std::pair<RoundAsk, std::string>, std::vector<std::string>> answers;
  std::string error = "provider said nothing";
  std::vector<std::string> prompts;

 private:
  int Answer(std::string_view prompt, std::string& result, std::string& errorText) {
    prompts.emplace_back(prompt);
    static const std::pair<std::string_view, RoundAsk> kinds[] = {
        {"You are refining one Velmaris stub.", RoundAsk::Decision},
        {"Review this stub split package", RoundAsk::SplitReview},
        {"Write a complete implementation-ready contract", RoundAsk::LeafContract},
        {"Write complete implementation-ready child contracts", RoundAsk::ChildContracts},
        {"Review this Velmaris detail package", RoundAsk::DetailReview}};
    RoundAsk kind = RoundAsk::Decision;
    for (const auto& [start, k] : kinds) {
      if (prompt.find(start) != std::string_view::npos) kind = k;
    }
    const size_t at = prompt.find("Stub row:\r\n");
    const std::string id = at == std::string_view::npos ? "" : std::string(prompt.substr(at + 11, 7));
    auto found = answers.find({kind, id});
    if (found == answers.end()) found = answers.find({kind, ""});
    if (found == answers.end() || found->second.empty()) {
      errorText = error;
      return 5;
    }
    result = found->second.front();
    if (found->second.size() > 1) found->second.erase(found->second.begin());
    return 0;
  }
};

inline std::string Pass(std::string_view summary = "Looks right.") {
  return "===VERDICT===\r\nPASS\r\n===SUMMARY===\r\n" + std::string(summary) + "\r\n===ISSUES===\r\nPASS\r\n";
}
inline std::string Fail(std::string_view issues) {
  return "===VERDICT===\r\nFAIL\r\n===SUMMARY===\r\nNo.\r\n===ISSUES===\r\n" + std::string(issues) + "\r\n";
}

}  // namespace velmaris
