/*
 * Looks a stage key up in one fixed table and runs the dialog function stored beside it. The check
 * and the launch share this lookup, so a key reported as having a dialog is also one that can be
 * shown.
 */
#include "ui/stage_launch_dialogs.h"

#include <functional>
#include <utility>
#include <vector>

#include "ui/gui_mode.h"
#include "ui/project_setup.h"
#include "ui/settings_dialog.h"
#include "ui/stage_dialogs.h"
#include "ui/todo_dialog.h"

namespace velmaris {
namespace {

using StageDialog = std::pair<std::string_view, std::function<void()>>;

const std::vector<StageDialog>& StageDialogs() {
  static const std::vector<StageDialog> dialogs = {
      {"SETTINGS", [] { ShowSettingsDialog(); }},
      {"PROJECT", [] { ShowProjectSetupDialog(); }},
      {"DEFINITION", ShowDefinitionDialog},
      {"STRUCTURE", ShowStructureDialog},
      {"CODECONTEXT", ShowCodeContextDialog},
      {"STUBS", ShowStubSystemDialog},
      {"TODOS", ShowTodoInterfacesDialog},
      {"LOGS", ShowLogsStatusDialog},
  };
  return dialogs;
}

// Matches the exact text: "settings" or " SETTINGS" finds nothing. The pointer stays valid because
// the table is a static that lasts until exit.
const StageDialog* Find(std::string_view key) {
  for (const StageDialog& dialog : StageDialogs()) {
    if (dialog.first == key) return &dialog;
  }
  return nullptr;
}

}  // namespace

bool HasCliStageDialog(std::string_view key) { return Find(key) != nullptr; }

bool ShowCliStageDialog(std::string_view key) {
  const StageDialog* dialog = Find(key);
  if (dialog == nullptr) return false;
  // Runs before the dialog opens, and after the lookup so that an unknown key returns without
  // installing anything.
  InstallDesktopDialogs();
  dialog->second();
  return true;
}

}  // namespace velmaris
