#include "ui/gui_mode.h"

#include <chrono>
#include <string>
#include <thread>

#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "platform/platform_services.h"
#include "ui/dashboard.h"
#include "ui/pending_dialogs.h"
#include "ui/task_chooser.h"
#include "ui/model_test_dialog.h"
#include "ui/settings_dialog.h"

namespace velmaris {

namespace {

/// The window that stands while a first start prepares its files after the notice's OK; closed when GUI mode opens
/// its first window.
DialogHost*& PreparingWindow() {
  static DialogHost* window = nullptr;
  return window;
}

void ClosePreparingWindow() {
  DialogHost*& window = PreparingWindow();
  if (window != nullptr && IsLiveDialog(window)) window->EndDialog(0);
  window = nullptr;
}

DialogSpec PreparingSpec() {
  DialogSpec spec{std::string(kFirstRunCaption), 420, 80, {}};
  spec.escape_closes = false;
  spec.Add(1, ControlKind::Label, std::string(kPreparingText), {16, 16, 388, 48});
  return spec;
}

}  // namespace

void ShowFirstRunNotice() {
  PlatformServices* services = CurrentPlatformServices();
  if (services == nullptr) return;
  services->ShowMessage(nullptr, kFirstRunCaption, kFirstRunText, MessageIcon::Information);
  // The files are prepared next, which takes a moment: a window says so at once instead of none at all.
  ClosePreparingWindow();
  DialogHost* window = services->OpenModeless(PreparingSpec(), [](DialogHost&, const DialogMessage&) {}, nullptr);
  if (window == nullptr) return;
  PreparingWindow() = window;
  // Drawn now (mapping and painting take a few rounds of events): nothing answers events until GUI mode starts.
  for (int round = 0; round < 10; ++round) {
    window->KeepResponsive();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ApplyStartTask(int chooser_result) {
  if (chooser_result != 1) return false;
  TaskChoice& choice = CurrentTaskChoice();
  CurrentSettings().BmadEnabled = choice.BmadChosen;
  CurrentSettings().BmadTier = choice.BmadTier;
  if (UpperTrim(choice.TaskKey) == "CONTINUE") choice.SuggestNextImprovement = 1;
  return true;
}

void InstallDesktopDialogs() { SetModelTestDialog(ShowModelTestDialog); }

int RunGuiMode() {
  ClosePreparingWindow();
  InstallDesktopDialogs();
  if (ApplyStartTask(ShowTaskChooserDialog())) RunQuickStartPipeline();
  ShowDashboard();
  return 0;
}

}  // namespace velmaris
