#include "ui/pending_dialogs.h"

#include <string>

#include "foundation/internal_log.h"
#include "ui/quick_start.h"

namespace velmaris {
namespace {

std::function<void()>& QuickStartRunner() {
  static std::function<void()> run;
  return run;
}

}  // namespace

void LogPendingDialog(std::string_view name) {
  AppendLogLine(AppLogPath(), "The " + std::string(name) + " dialog is not available in this build yet.");
}

void RunQuickStartPipeline() {
  if (QuickStartRunner()) {
    QuickStartRunner()();
    return;
  }
  RunQuickStartWizard();
}

void SetQuickStartPipeline(std::function<void()> run) { QuickStartRunner() = std::move(run); }

}  // namespace velmaris
