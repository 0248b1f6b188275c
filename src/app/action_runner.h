#pragma once
// The action runner: the single entry from `--run <stage>:<action>` (and the supervisor's steps) to the stage
// engines. It maps the lower-cased "stage:action" key to one handler and returns an exit code of the command-line
// status vocabulary, a details text and a one-line message. It prints nothing and opens no window.

#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

int CliRunAction(const std::string& stage, const std::string& action, const std::string& test_project,
                 const std::string& primary_language, const std::string& preset, const std::string& template_key,
                 const std::string& input_file, const std::string& input_text, const std::string& stub_id,
                 std::string& details, std::string& message);

/// False for the actions that only read a project (the status reports, the improvement suggestion, which writes
/// into its run folder only): they run beside a workflow run. Every other action may write the project's brief,
/// definition, approvals, registry or sources and runs only while it holds the project's run lock. `key` is the
/// lower-cased "stage:action".
bool CliActionWritesProject(std::string_view key);

/// True when `key` (lower-cased "stage:action") names an action of the runner.
bool CliActionKnown(std::string_view key);

/// The actions of the stage named by `stage` (a stage word as typed, any case), as "create, run-round, ..."; empty
/// when the word names no stage with actions.
std::string CliStageActionsText(std::string_view stage);

namespace detail {
/// Runs one handler so that nothing it throws reaches the caller: a thrown failure becomes exit code 3 with the
/// failure's text as the message (a generic sentence naming the action when the text is blank).
int RunActionGuarded(const std::string& key, const std::function<int()>& handler, std::string& message);
}  // namespace detail

}  // namespace velmaris
