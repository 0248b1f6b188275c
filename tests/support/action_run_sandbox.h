#pragma once
// One project driven action by action through the real executable: every `--run <stage>:<action>` is a process of
// its own in test-provider mode under a run id of its own, and its step report is read back.

#include <string>
#include <vector>

#include "support/velmaris_process.h"

namespace velmaris {

/// The text without its carriage returns.
std::string WithoutCr(const std::string& text);

/// What the last step report of a run says.
struct RunStep {
  int code = -1;
  std::string status;
  std::string details;
  std::string last_line;  // the terminal's last line (standard error), without its line end
};

class ActionRunProject {
 public:
  /// The project `project:create --test-project <name>` makes: TargetProjects/Testing/<name>_001.
  explicit ActionRunProject(const std::string& name);

  /// Runs one action in test-provider mode under its own run id, on the project unless it creates it, and reads
  /// back its step report.
  RunStep Run(const std::vector<std::string>& arguments);
  /// `--run <key>` with the further arguments.
  RunStep Action(const std::string& key, std::vector<std::string> more = {});

  const std::string& Workspace() const { return workspace_; }
  std::string WorkspaceFile(const std::string& relative) const { return workspace_ + "/" + relative; }
  /// The workspace file's path relative to the sandbox folder.
  std::string RelativeWorkspaceFile(const std::string& relative) const { return relative_ + "/" + relative; }
  std::string ReadWorkspace(const std::string& relative) const { return sandbox_.Read(RelativeWorkspaceFile(relative)); }
  bool WorkspaceHas(const std::string& relative) const;
  /// A file of the last run's folder.
  std::string ReadRunFile(const std::string& name) const { return sandbox_.Read(lastRunFolder_ + "/" + name); }
  /// The names of the step reports the last run wrote, in order.
  std::vector<std::string> StepReportNames() const;
  VelmarisSandbox& sandbox() { return sandbox_; }
  const VelmarisSandbox& sandbox() const { return sandbox_; }

 private:
  VelmarisSandbox sandbox_;
  std::string relative_;
  std::string workspace_;
  std::string lastRunFolder_;
  int runs_ = 0;
};

}  // namespace velmaris
