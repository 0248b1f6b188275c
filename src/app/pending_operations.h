#pragma once
// Operations of the command line whose engines are not part of this build yet. Each one refuses
// with a precondition failure (exit code 3) and says so; none of them ever reports success.

#include <string>

#include "foundation/cli_run_records.h"

namespace velmaris {

/// Answers a milestone that already holds (exit code 0) or is not known (2); the supervised loop itself refuses.
int CliRunUntil(const std::string& milestone, const std::string& test_project, const std::string& run_id,
                int max_iterations, std::string& message);
int CliAcceptanceA2Z(const std::string& test_project, const std::string& primary_language,
                     const std::string& preset, const std::string& template_key, const std::string& input_file,
                     const std::string& input_text, const std::string& run_id, int max_iterations,
                     const std::string& target_spec, std::string& details, std::string& message);
bool CliPrepareStage(const std::string& stage_key, const std::string& test_project, std::string& message);
void CliLaunchStage(const std::string& stage_key);

/// The text logged when the smoke tests, or GUI mode, are asked for before they exist.
std::string PendingOperationMessage(const std::string& what);

}  // namespace velmaris
