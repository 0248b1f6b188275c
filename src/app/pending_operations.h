#pragma once
// Operations of the command line whose engines are not part of this build yet. Each one refuses
// with a precondition failure (exit code 3) and says so; none of them ever reports success.

#include <string>

#include "foundation/cli_run_records.h"

namespace velmaris {

bool CliPrepareStage(const std::string& stage_key, const std::string& test_project, std::string& message);
void CliLaunchStage(const std::string& stage_key);

/// The text logged when the smoke tests, or GUI mode, are asked for before they exist.
std::string PendingOperationMessage(const std::string& what);

}  // namespace velmaris
