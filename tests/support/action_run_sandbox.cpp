/*
 * Drives one test project through the real program, a process per action, and turns the outcome
 * into a RunStep. Run composes the command line, starts it in the sandbox and then picks the
 * status and details out of the last step report. The folder of the latest run is remembered, so
 * ReadRunFile and StepReportNames answer for that run until the next one starts. Constructing the
 * object only works out paths; the project itself appears when a test runs project:create.
 */
#include "support/action_run_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {

std::string WithoutCr(const std::string& text) { return ReplaceAll(text, "\r", ""); }

ActionRunProject::ActionRunProject(const std::string& name)
    : relative_("TargetProjects/Testing/" + name + "_001/.Velmaris"), workspace_(sandbox_.File(relative_)) {}

bool ActionRunProject::WorkspaceHas(const std::string& relative) const {
  // A folder of that name does not count.
  return GetPathKind(WorkspaceFile(relative)) == PathKind::File;
}

std::vector<std::string> ActionRunProject::StepReportNames() const {
  std::vector<std::string> names;
  for (const FolderEntry& entry : ListFolder(sandbox_.File(lastRunFolder_))) {
    if (entry.name.rfind("step_", 0) == 0) names.push_back(entry.name);
  }
  // Run takes the last name as the final report, so the order matters.
  std::sort(names.begin(), names.end());
  return names;
}

RunStep ActionRunProject::Run(const std::vector<std::string>& arguments) {
  // A fresh id gives every run its own folder, so reports of an earlier run cannot be mistaken for
  // this one's.
  const std::string runId = "step_run_" + std::to_string(++runs_);
  std::vector<std::string> argv = {"--use-test-providers", "--run-id", runId};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The action key is the second argument, after --run. Creation gets no project folder because
  // the workspace does not exist yet.
  if (arguments.size() < 2 || arguments[1] != "project:create") {
    argv.push_back("--project-folder");
    argv.push_back(workspace_);
  }
  RunStep step;
  const VelmarisRun run = sandbox_.Run(argv, 300000);
  step.code = run.exit_code;
  std::string err = run.err;
  while (!err.empty() && err.back() == '\n') err.pop_back();
  // With the trailing line ends gone, "a\nb\n" gives "b"; a text without any line end is taken
  // whole.
  step.last_line = err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1);
  // Must be set before StepReportNames and ReadRunFile, which both look in this folder.
  lastRunFolder_ = "Build/Tests/CliRuns/" + runId;
  const std::vector<std::string> names = StepReportNames();
  const std::string report = names.empty() ? std::string() : WithoutCr(ReadRunFile(names.back()));
  const std::size_t status = report.find("## Status\n");
  // A missing report fails the test here, yet the exit code and last line are still returned for
  // the caller's own checks.
  if (status == std::string::npos) {
    ADD_FAILURE() << "no step report for " << (arguments.size() > 1 ? arguments[1] : std::string("the run"));
    return step;
  }
  const std::size_t details = report.find("\n\n## Details\n", status);
  // The heading with its line end is 10 characters long: found at 20, the status starts at 30, and
  // a line end at 34 gives 34 - 20 - 10 = 4 characters.
  step.status = report.substr(status + 10, report.find('\n', status + 10) - status - 10);
  if (details != std::string::npos) {
    step.details = report.substr(details + 13);
    while (!step.details.empty() && step.details.back() == '\n') step.details.pop_back();
  }
  return step;
}

RunStep ActionRunProject::Action(const std::string& key, std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--run", key};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return Run(arguments);
}

}  // namespace velmaris
