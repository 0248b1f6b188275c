/*
 * Pins the provider table: fixed facts looked up by index, the default record of each provider,
 * the routing of work stages to providers, and the text form of a record. The tests share the
 * process-wide settings, so each starts with a sandbox and changes records in place through
 * Provider(). Routing stores a provider key per stage, and the stage check turns that key back
 * into an index and then looks at the record. Lookups answer bad input with an empty or zero
 * result, while direct access to a record throws.
 */
#include "foundation/provider_table.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

TEST(ProviderTableTest, FixedLookupsOverTheSevenIndexes) {
  struct Case {
    int index;
    const char* key;
    const char* name;
    bool endpoint;
    bool modelList;
    const char* modelLabel;
  };
  // Rows 0 and 8 lie just outside the valid range of 1 to 7. They pin what the lookups return
  // there: empty texts, false flags and the label "n/a", with no exception.
  const Case cases[] = {
      {0, "", "", false, false, "n/a"},
      {1, "CODEX", "Codex", false, false, "n/a"},
      {2, "KIMI", "Kimi", false, false, "n/a"},
      {3, "OPENCODE", "OpenCode", false, false, "n/a"},
      {4, "LMSTUDIO", "LM Studio", true, true, "n/a"},
      {5, "KESTRUNE", "Kestrune", true, false, "Default"},
      {6, "DEEPSEEK", "DeepSeek", true, true, "n/a"},
      {7, "AGNES", "Agnes AI", true, true, "n/a"},
      {8, "", "", false, false, "n/a"},
  };
  SettingsSandbox sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(ProviderKeyOf(c.index), c.key);
    EXPECT_EQ(ProviderDisplayName(c.index), c.name);
    EXPECT_EQ(IsEndpointProvider(c.index), c.endpoint);
    EXPECT_EQ(ProviderHasModelList(c.index), c.modelList);
    // The picker follows the model list flag and not the endpoint flag. Index 5 is the row that
    // tells them apart: it is an endpoint without a list, and has a default label of its own.
    EXPECT_EQ(ProviderShowsModelPicker(c.index), c.modelList);
    EXPECT_EQ(DefaultModelLabel(c.index), c.modelLabel);
    EXPECT_EQ(IsProviderIndex(c.index), c.index >= 1 && c.index <= 7);
    if (IsProviderIndex(c.index)) {
      // The key goes in lower case with a blank on each side, so index 1 is looked up as " codex
      // ". The lookup has to trim and ignore case to give 1 back.
      EXPECT_EQ(ProviderIndexByKey(std::string(" ") + LowerText(c.key) + " "), c.index);
      EXPECT_EQ(ProviderIndexByName(UpperText(c.name)), c.index);
    }
  }
  EXPECT_EQ(ProviderIndexByKey("OPENAI"), 0);
  EXPECT_EQ(ProviderIndexByKey(""), 0);
  // The display name in the table is "Agnes AI", so a leading part of a name is not enough for a
  // match.
  EXPECT_EQ(ProviderIndexByName("Agnes"), 0);
  // Zero is the "not found" answer of the two index lookups, so their result must be tested before
  // it is used to fetch a record.
  EXPECT_THROW(Provider(0), std::out_of_range);
}

TEST(ProviderTableTest, DefaultsOfEveryRecord) {
  struct Case {
    int index;
    std::string url;
    std::string model;
    int width;
    int timeout;
  };
  const Case cases[] = {
      {1, "", "", 1, 10},
      {2, "", "", 1, 30},
      {3, "", "", 1, 10},
      {4, "http://127.0.0.1:1234/v1", std::string(LockedLmStudioModelId), 4, 30},
      {5, "http://127.0.0.1:8091/v1", "Default", 2, 5},
      {6, std::string(kDeepSeekApiBaseUrl), "", 2, 10},
      {7, std::string(kAgnesApiBaseUrl), "agnes-2.5-flash", 2, 10},
  };
  SettingsSandbox sandbox;
  // A value is planted before the defaults are applied, so that the empty ApiKey checked below
  // proves the reset clears it and did not just find it empty.
  Provider(6).ApiKey = "left over";
  ApplyDefaultSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const ProviderSettings& p = Provider(c.index);
    EXPECT_EQ(p.Key, ProviderKeyOf(c.index));
    // Indexes 1 to 3 are the agents started from a path, and 4 to 7 are the endpoints, matching
    // the endpoint column of the first test.
    EXPECT_EQ(p.IsCliAgent, c.index <= 3 ? 1 : 0);
    EXPECT_EQ(p.Enabled, 1);
    EXPECT_EQ(p.PathOrUrl, c.url);
    EXPECT_EQ(p.ModelName, c.model);
    EXPECT_EQ(p.MaxParallelReviews, c.width);
    EXPECT_EQ(p.MaxParallelTasks, c.width);
    EXPECT_EQ(p.TimeoutMinutes, c.timeout);
    EXPECT_EQ(p.WorkingDir, sandbox.folder.path());
    // The folder name is the provider key, so index 1 gets Build/ProviderRuns/CODEX below the
    // sandbox folder and no two providers share an output folder.
    EXPECT_EQ(p.OutputDir, sandbox.folder.File("Build/ProviderRuns/" + ProviderKeyOf(c.index)));
    EXPECT_EQ(p.LastStatus, "Not Configured");
    EXPECT_TRUE(p.ApiKey.empty());
    EXPECT_EQ(p.AutoDetected, 0);
  }
  EXPECT_EQ(CurrentSettings().SettingsDialogProvider, 7);
}

TEST(ProviderTableTest, StageRoutingSlots) {
  SettingsSandbox sandbox;
  // The mixed case and the padding of the stage words are deliberate: a slot is found by its
  // trimmed word, whatever its case.
  for (const char* stage : {"Definition", "STRUCTURE", " stubrefinement ", "Coding", "Inspector", "PresetAssist"}) {
    EXPECT_EQ(StageProviderKey(stage), "AGNES") << stage;
  }
  SetStageProviderKey(" coding ", "KIMI");
  // "Review" has no slot. Setting it is silently ignored, and reading it gives the same empty text
  // as a blank stage, so a caller gets no error from a misspelt stage.
  SetStageProviderKey("Review", "CODEX");
  EXPECT_EQ(StageProviderKey("CODING"), "KIMI");
  EXPECT_EQ(CurrentSettings().RouteCoding, "KIMI");
  EXPECT_EQ(StageProviderKey("Review"), "");
  EXPECT_EQ(StageProviderKey(""), "");

  // A slot holds at most 31 characters: of the 40 written here the first 31 are kept and the rest
  // is cut off.
  SetStageProviderKey("Inspector", std::string(40, 'K'));
  EXPECT_EQ(StageProviderKey("Inspector"), std::string(31, 'K'));
}

TEST(ProviderTableTest, CheckStageProviderMessages) {
  struct Case {
    const char* name;
    const char* stage;
    const char* route;
    int enabled;
    const char* path;
    int index;
    const char* message;
  };
  // A message carries the stage word in lower case and, once the key is known, the display name of
  // the provider. A path of blanks counts as not configured, and a stored key with blanks around
  // it still resolves, as " deepseek " does to 6.
  const Case cases[] = {
      {"unknown stage word", "Review", "AGNES", 1, "https://x", 0, "No provider is configured for the review stage."},
      {"unknown key in slot", "Coding", "OPENAI", 1, "https://x", 0, "No provider is configured for the coding stage."},
      {"disabled with a path", "StubRefinement", "AGNES", 0, "https://x", 0,
       "Agnes AI is selected for stubrefinement but is disabled."},
      {"endpoint without address", "Definition", "DEEPSEEK", 1, "  ", 0,
       "DeepSeek is selected for definition but is not configured yet."},
      {"agent without path", "Inspector", "CODEX", 1, "", 0, "Codex is selected for inspector but is not configured yet."},
      {"usable endpoint", "Structure", " deepseek ", 1, "https://x", 6, ""},
      {"usable agent", "PresetAssist", "KIMI", 1, "/usr/bin/kimi", 2, ""},
  };
  SettingsSandbox sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The defaults are restored for every case because a case changes shared records. Without
    // this, the provider disabled in the third case would stay disabled for later ones.
    ApplyDefaultSettings();
    SetStageProviderKey(c.stage, c.route);
    const int routed = ProviderIndexByKey(c.route);
    // An unknown key gives index 0, and Provider(0) throws, so the record is touched only for a
    // known provider.
    if (routed != 0) {
      Provider(routed).Enabled = c.enabled;
      Provider(routed).PathOrUrl = c.path;
    }
    // The message starts with old text so that the usable cases prove that success clears it.
    std::string message = "stale";
    EXPECT_EQ(CheckStageProvider(c.stage, message), c.index);
    EXPECT_EQ(message, c.message);
  }
}

TEST(ProviderTableTest, SectionTextNeverHoldsAKey) {
  SettingsSandbox sandbox;
  // This is a copy, so the edits below leave the shared record alone.
  ProviderSettings record = Provider(kProviderDeepSeek);
  record.ApiKey = "sk-secret";
  record.PathOrUrl = "https://api.example/v1";
  record.WorkingDir = "/w";
  record.OutputDir = "/o";
  record.ModelName = "deepseek-coder";
  record.AutoDetected = 1;
  record.LastStatus = "Test Passed";
  record.LastMessage = "line one\r\n[App]\r\nApiKey=injected";
  record.LastTestStamp = "03-07-2026 14:05:09";
  record.MaxParallelReviews = 3;
  record.MaxParallelTasks = 3;
  record.TimeoutMinutes = -5;
  // The ApiKey line is written but stays empty although the record holds a key. Each line break in
  // LastMessage turns into " | ", so the "[App]" inside it cannot start a section and its
  // "ApiKey=" cannot become a key. The negative timeout is written unchanged.
  const std::string expected =
      "[Provider.DEEPSEEK]\r\nEnabled=1\r\nPathOrUrl=https://api.example/v1\r\nWorkingDir=/w\r\nOutputDir=/o\r\n"
      "ApiKey=\r\nModelName=deepseek-coder\r\nAutoDetected=1\r\nLastStatus=Test Passed\r\n"
      "LastMessage=line one | [App] | ApiKey=injected\r\nLastTestStamp=03-07-2026 14:05:09\r\n"
      "MaxParallelReviews=3\r\nMaxParallelTasks=3\r\nTimeoutMinutes=-5\r\n\r\n";
  EXPECT_EQ(ProviderSectionText("Provider.DEEPSEEK", record), expected);

  const std::string path = sandbox.folder.File("section.cfg");
  WriteProviderSection(path, "Provider.DEEPSEEK", record);
  // The second call shows that a section is appended to the file: the same section then stands
  // there twice, and nothing is replaced.
  WriteProviderSection(path, "Provider.DEEPSEEK", record);
  EXPECT_EQ(sandbox.folder.Read("section.cfg"), expected + expected);
}

TEST(ProviderTableTest, CopyKeepsTheIdentityFields) {
  SettingsSandbox sandbox;
  Provider(kProviderLmStudio).ModelName = "other";
  Provider(kProviderLmStudio).ApiKey = "k";
  // The target comes first and the source second. Key, display name and agent flag stay with the
  // target because they say which slot it is; the other fields checked here, the API key among
  // them, come from the source.
  CopyProviderSettings(Provider(kProviderCodex), Provider(kProviderLmStudio));
  const ProviderSettings& codex = Provider(kProviderCodex);
  EXPECT_EQ(codex.Key, "CODEX");
  EXPECT_EQ(codex.DisplayName, "Codex");
  EXPECT_EQ(codex.IsCliAgent, 1);
  EXPECT_EQ(codex.ModelName, "other");
  EXPECT_EQ(codex.ApiKey, "k");
  EXPECT_EQ(codex.PathOrUrl, "http://127.0.0.1:1234/v1");
  EXPECT_EQ(codex.MaxParallelTasks, 4);
}

}  // namespace
}  // namespace velmaris
