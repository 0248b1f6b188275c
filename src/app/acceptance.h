#pragma once
// The acceptance A-to-Z run behind `--run acceptance:a2z`: one project created (or resumed in target mode),
// its definition seeded from a built-in or given brief, the supervisor driven to "workflow:project-completed",
// the final readiness run once more and the result checked; the project is published only then (the run holds every
// publication until its last check passed).

#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

/// The steps the acceptance run relies on beyond the action runner.
struct AcceptanceServices {
  std::function<int(const std::string& milestone, const std::string& testProject, const std::string& runId,
                    int maxIterations, std::string& message)>
      runUntil;
  /// The final readiness run: true when it passed; details and message of the run.
  std::function<bool(std::string& details, std::string& message)> finalReadiness;
  std::function<bool()> readinessReady;
  std::function<std::string()> readinessRuntimePath;
  std::function<std::string()> readinessReportPath;
  std::function<std::string()> readinessSummary;
  /// Publishes the finished project once every check of the run passed: true when published; its words.
  std::function<bool(std::string& message)> publish;
};

AcceptanceServices DefaultAcceptanceServices();

int CliAcceptanceA2Z(const std::string& test_project, const std::string& primary_language,
                     const std::string& preset, const std::string& template_key, const std::string& input_file,
                     const std::string& input_text, const std::string& run_id, int max_iterations,
                     const std::string& target_spec, std::string& details, std::string& message);
int RunAcceptanceA2Z(const AcceptanceServices& services, const std::string& testProject,
                     const std::string& primaryLanguage, const std::string& preset, const std::string& templateKey,
                     const std::string& inputFile, const std::string& inputText, const std::string& runId,
                     int maxIterations, const std::string& targetSpec, std::string& details, std::string& message);

/// The built-in brief for a tool chain word (the target's prompt block for a target-scoped project).
std::string AcceptanceTargetBrief(std::string_view toolChain);

}  // namespace velmaris
