#pragma once
// A fresh application root for the live rehearsals: its settings route every stage to LM Studio's route, pointed
// at the scripted model endpoint on a loopback port, and it runs `velmaris --run acceptance:a2z` there. The
// helpers below read what such a run leaves behind.

#include <filesystem>
#include <string>

#include "support/scripted_model.h"
#include "support/velmaris_process.h"

namespace velmaris::live {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path);
/// The value of `key=` in an ini-like text ("" when absent).
std::string ConfigValue(const std::string& text, const std::string& key);
bool Contains(const std::string& text, const std::string& part);

/// A fresh application root whose settings route every stage to the scripted endpoint.
class LiveRoot {
 public:
  explicit LiveRoot(testing_support::ScriptedModelMistakes mistakes = {},
                    testing_support::ScriptedAnswerChange change = {});

  fs::path root() const { return fs::path(sandbox.folder()) / "approot"; }
  fs::path RunFolder(const std::string& runId) const { return root() / "Build" / "Tests" / "CliRuns" / runId; }

  /// `velmaris --run acceptance:a2z` for `language` with the application root set; the timing record beside it.
  VelmarisRun Acceptance(const std::string& language, const std::string& runId, int maxIterations) const;
  /// Every step report of the run, in name order, joined.
  std::string StepReports(const std::string& runId) const;

  VelmarisSandbox sandbox;
  testing_support::ScriptedModelEndpoint endpoint;
};

/// The hidden workspace of the one project the acceptance run created (empty when there is none).
fs::path Workspace(const LiveRoot& live);
/// The Completed_Result_NNN folders beside the workspace, in name order.
std::vector<fs::path> CompletedResults(const fs::path& workspace);

}  // namespace velmaris::live
