// Alt shortcuts: the "&" marks in the captions of each dialog's buttons, check boxes and radio buttons. Within one
// dialog no two controls share a letter (Alt+letter would reach only one of them), no caption carries two marks, and
// the dialogs that were given shortcuts give one to every such control.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fake_platform_services.h"
#include "ui/board_of_experts_dialog.h"
#include "ui/dashboard.h"
#include "ui/document_editor.h"
#include "ui/expert_definition_dialog.h"
#include "ui/model_test_dialog.h"
#include "ui/pipeline_monitor.h"
#include "ui/project_setup.h"
#include "ui/quick_start.h"
#include "ui/settings_dialog.h"
#include "ui/speech_recorder.h"
#include "ui/stage_dialogs.h"
#include "ui/task_chooser.h"
#include "ui/text_input_box.h"
#include "ui/todo_dialog.h"

namespace velmaris {
namespace {

bool TakesAShortcut(ControlKind kind) {
  return kind == ControlKind::Button || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

/// The letters marked by a single "&" in `caption` ("&&" shows one "&" and marks nothing), lower case.
std::vector<char> MarkedLetters(const std::string& caption) {
  std::vector<char> letters;
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') letters.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1]))));
    ++i;
  }
  return letters;
}

TEST(DialogShortcuts, NoTwoControlsOfADialogShareAnAltLetter) {
  FakePlatformServices desktop;  // some specs read the screen or the settings
  struct Dialog {
    const char* name;
    std::function<DialogSpec()> spec;
    bool every_control_has_one;
  };
  const Dialog dialogs[] = {
      {"Choose Your Task", TaskChooserDialogSpec, true},
      {"Dashboard", [] { return DashboardDialogSpec(1024, 768); }, true},
      {"Quick Start", QuickStartDialogSpec, true},
      {"Definition", DefinitionDialogSpec, true},
      {"Structure", StructureDialogSpec, true},
      {"Code Context", CodeContextDialogSpec, true},
      {"Stub System", StubSystemDialogSpec, true},
      {"Todo / Interfaces", TodoInterfacesDialogSpec, true},
      {"Logs / Status", LogsStatusDialogSpec, true},
      {"Board of Experts", BoardOfExpertsDialogSpec, true},
      {"Expert Definition", ExpertDefinitionDialogSpec, true},
      {"Settings", SettingsDialogSpec, false},
      {"Project Setup", ProjectSetupDialogSpec, true},
      {"Checkpoint Restore", CheckpointRestoreDialogSpec, true},
      {"Model Test", [] { return ModelTestDialogSpec(0); }, false},
      {"Pipeline", PipelineDialogSpec, true},
      {"Recorder", [] { return SpeechRecordDialogSpec(false); }, false},
      {"Editor", [] { return DocumentEditorSpec("Editor"); }, true},
      {"Text input", [] { return TextInputDialogSpec("Title", "Prompt", false); }, true},
  };
  for (const Dialog& dialog : dialogs) {
    SCOPED_TRACE(dialog.name);
    std::map<char, std::string> owner;
    for (const ControlSpec& control : dialog.spec().controls) {
      if (!TakesAShortcut(control.kind)) continue;
      const std::vector<char> letters = MarkedLetters(control.caption);
      EXPECT_LE(letters.size(), 1u) << control.caption;
      if (dialog.every_control_has_one) {
        EXPECT_EQ(letters.size(), 1u) << control.caption;
      }
      for (const char letter : letters) {
        const auto [it, added] = owner.emplace(letter, control.caption);
        EXPECT_TRUE(added) << "Alt+" << letter << ": " << it->second << " and " << control.caption;
      }
    }
  }
}

TEST(DialogShortcuts, MarkedLettersReadsTheCaptionAsTheWindowShowsIt) {
  struct Case {
    const char* caption;
    std::vector<char> letters;
  };
  for (const Case& c : {Case{"&Load && Run", {'l'}}, Case{"Save Se&ttings", {'t'}}, Case{"Close", {}},
                        Case{"A && B", {}}, Case{"&One &Two", {'o', 't'}}, Case{"Trailing &", {}}}) {
    EXPECT_EQ(MarkedLetters(c.caption), c.letters) << c.caption;
  }
}

}  // namespace
}  // namespace velmaris
