/*
 * Keeps the replaceable runner in one process-wide function object that is looked up at each call,
 * so a change counts from the next run.
 */
#include "ui/pending_dialogs.h"

#include "ui/quick_start.h"

namespace velmaris {
namespace {

std::function<void()>& QuickStartRunner() {
  static std::function<void()> run;
  return run;
}

}  // namespace

void RunQuickStartPipeline() {
  if (QuickStartRunner()) {
    QuickStartRunner()();
    return;
  }
  RunQuickStartWizard();
}

void SetQuickStartPipeline(std::function<void()> run) { QuickStartRunner() = std::move(run); }

}  // namespace velmaris
