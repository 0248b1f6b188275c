#pragma once
// What the live rehearsals share: a fresh application root whose settings route every stage to the scripted model
// endpoint, the real executable run in it, and readers of what the run left (the workspace, the published result).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_model.h"
#include "support/velmaris_process.h"

namespace velmaris::live {

namespace fs = std::filesystem;
using testing_support::ScriptedAnswerChange;
using testing_support::ScriptedModelEndpoint;
using testing_support::ScriptedModelMistakes;

std::string Slurp(const fs::path& path);
/// The value of KEY=value in a settings text; empty when absent.
std::string ConfigValue(const std::string& text, const std::string& key);
bool Contains(const std::string& text, const std::string& part);
/// Which occurrences Replaced changes.
enum class Occurrences { kFirst, kEvery };
/// A good answer with the first (or every) `from` replaced by `to`; the test fails when `from` is absent.
std::string Replaced(std::string answer, std::string_view from, std::string_view to,
                     Occurrences which = Occurrences::kEvery);

/// A coding prompt for the root coordinator's whole program (ReplaceFile).
bool IsRootAnswer(const std::string& prompt);
/// A coding prompt for a leaf's body (ReplaceProcedureBody), not a repair of a generated call.
bool IsLeafAnswer(const std::string& prompt);

// Lines of the good root program: it prints the greeting, checks 2 + 3 and prints SUM=5, PASS and its usage line.
constexpr std::string_view kGreeting = "    printf(\"Hello from Velmaris\\n\");\n";
constexpr std::string_view kPass = "    printf(\"PASS\\n\");\n";

/// A fresh application root whose settings route every stage to the scripted endpoint.
class LiveRoot {
 public:
  explicit LiveRoot(ScriptedModelMistakes mistakes = {}, ScriptedAnswerChange change = {});

  fs::path root() const { return fs::path(sandbox.folder()) / "approot"; }
  fs::path RunFolder(const std::string& runId) const { return root() / "Build" / "Tests" / "CliRuns" / runId; }

  /// `velmaris --run acceptance:a2z` for `language` with the application root set; the timing record beside it.
  /// `maxIterations` of 0 or less gives no --max-iterations (the run has no iteration limit).
  VelmarisRun Acceptance(const std::string& language, const std::string& runId, int maxIterations) const;
  /// The executable with `arguments`, run like Acceptance (the same environment); `timeoutMs` bounds it.
  /// `started`, when given, gets the child's process id (the leader of its own process group) once it runs.
  VelmarisRun Velmaris(const std::vector<std::string>& arguments, int timeoutMs = 600000,
                       const std::function<void(int pid)>& started = {}) const;
  /// Every step report of the run, in name order, joined.
  std::string StepReports(const std::string& runId) const;

  VelmarisSandbox sandbox;
  ScriptedModelEndpoint endpoint;
};

/// The hidden workspace of the one project the acceptance run created; empty when there is none.
fs::path Workspace(const LiveRoot& live);
/// What the program oracle kept of its runs (each case file of 70_Readiness/IndependentBehavior, headed by its name
/// and cut at 2,000 characters): shown when a run that should have been ready was not.
std::string OracleEvidence(const LiveRoot& live);
/// The Completed_Result_NNN folders beside the workspace, in name order.
std::vector<fs::path> CompletedResults(const fs::path& workspace);
/// The first Completed_Result_NNN folder beside the workspace; empty when there is none.
fs::path CompletedResult(const fs::path& workspace);
/// The machine field of a PE image's file header (0 when the bytes are not a PE image).
unsigned PeMachine(const std::string& bytes);
/// The published program run the way the program runs its own: through the probe's exe runner (Wine).
VelmarisRun RunPublished(const LiveRoot& live, const fs::path& exe, const std::string& argument);

}  // namespace velmaris::live
