#pragma once
// Windows that GUI mode opens but that are not part of this build yet: their buttons log that instead of
// pretending to work. The Quick Start wizard is reached through a replaceable runner (tests install their own).

#include <functional>
#include <string_view>

namespace velmaris {

/// Logs "The <name> dialog is not available in this build yet." to the application log.
void LogPendingDialog(std::string_view name);

/// The Quick Start wizard as the start-up and the dashboard run it.
void RunQuickStartPipeline();
/// Replaces the wizard's runner (an empty function restores the default: RunQuickStartWizard).
void SetQuickStartPipeline(std::function<void()> run);

}  // namespace velmaris
