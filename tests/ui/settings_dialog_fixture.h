#pragma once
// The Settings dialog's tests: a settings sandbox, scripted speech connections and the fake desktop; each Run opens
// the dialog and plays a script on it.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "speech_test_support.h"
#include "ui/dialog_controls.h"
#include "ui/settings_dialog.h"
#include "ui/settings_pages.h"

namespace velmaris {

constexpr int kRootId = 1106;
constexpr int kStatusId = 1111;
constexpr int kProvidersButton = 1102;
constexpr int kPresetsButton = 1158;
constexpr int kPresetList = 1161;
constexpr int kProviderTitle = 1122;
constexpr int kParallelBox = 3020;
constexpr int kTimeoutBox = 3614;
constexpr int kModelList = 1140;
constexpr int kSaveProvider = 1133;

class SettingsDialogTest : public ::testing::Test {
 protected:
  SettingsDialogTest() {
    SettingsState() = SettingsDialogState{};
    SetModelTestDialog(nullptr);
    CurrentSettings().SpeechApiKey = "";
    speech.Install();
  }
  ~SettingsDialogTest() override {
    SetModelTestDialog(nullptr);
    SetSpeechConnections(SpeechConnections{});
  }

  /// Opens the dialog and plays `script` on it.
  void Run(const std::function<void(FakeDialogHost&)>& script) {
    desktop.QueueDialog(script);
    EXPECT_EQ(ShowSettingsDialog(), 0);
  }

  static void ShowPage(FakeDialogHost& dialog, int page) { dialog.Click(SettingsPageButton(page)); }

  static void ShowProvider(FakeDialogHost& dialog, int provider) {
    ShowPage(dialog, 2);
    constexpr int kButtons[] = {1112, 1113, 1114, 1115, 1116, 1213, 1214};
    dialog.Click(kButtons[provider - 1]);
  }

  std::string Saved(std::string_view section, std::string_view key) const {
    return IniRead(sandbox.ConfigFile(), section, key, "<none>");
  }

  SettingsSandbox sandbox;
  ScriptedSpeech speech;
  FakePlatformServices desktop;
};

}  // namespace velmaris
