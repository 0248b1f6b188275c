#include "ui/gui_mode.h"

#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "platform/platform_services.h"
#include "ui/dashboard.h"
#include "ui/pending_dialogs.h"
#include "ui/task_chooser.h"
#include "ui/model_test_dialog.h"
#include "ui/settings_dialog.h"

namespace velmaris {

void ShowFirstRunNotice() {
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->ShowMessage(nullptr, kFirstRunCaption, kFirstRunText, MessageIcon::Information);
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
  InstallDesktopDialogs();
  if (ApplyStartTask(ShowTaskChooserDialog())) RunQuickStartPipeline();
  ShowDashboard();
  return 0;
}

}  // namespace velmaris
