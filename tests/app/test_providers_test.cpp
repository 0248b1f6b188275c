/*
 * Checks which provider serves each of six stages, when a provider counts as usable, and how
 * overrides change the routing. Each test makes a WorkspaceSandbox first and then sets the shared
 * tables behind Provider() and CurrentCliRun(). Success lines and refusals both come back through
 * one message argument, which the tests compare whole.
 */
#include "app/test_providers.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "support/fake_agents.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

TEST(TestProviders, EveryStageMustBeUsable) {
  WorkspaceSandbox sandbox;
  CurrentCliRun().UseTestProviders = 1;
  std::string message;
  ASSERT_TRUE(UseTestProviders(message));
  EXPECT_EQ(message,
            "Definition=AGNES | Structure=AGNES | Coding=AGNES | Inspector=AGNES | StubRefinement=AGNES | "
            "PresetAssist=AGNES");

  struct Case {
    const char* stage;
    const char* message;
  };
  const Case cases[] = {
      {"Definition", "No usable definition provider is configured for the smoke test."},
      {"Structure", "No usable structure provider is configured for the smoke test."},
      {"Coding", "No usable coding provider is configured for the smoke test."},
      {"Inspector", "No usable inspector provider is configured for the smoke test."},
      {"StubRefinement", "No usable stub-refinement provider is configured for the smoke test."},
      {"PresetAssist", "No usable preset-assist provider is configured for the smoke test."},
  };
  // Breaks one stage per pass and puts it back afterwards, so the refusal can only stem from the
  // stage named in c.
  for (const Case& c : cases) {
    SetStageProviderKey(c.stage, "KESTRUNE");
    Provider(kProviderKestrune).Enabled = 0;  // disabled: refused even though the test provider would answer
    EXPECT_FALSE(UseTestProviders(message)) << c.stage;
    EXPECT_EQ(message, c.message);
    Provider(kProviderKestrune).Enabled = 1;
    SetStageProviderKey(c.stage, "AGNES");
  }
}

TEST(TestProviders, OutsideTestModeAnEndpointNeedsAPassedTest) {
  WorkspaceSandbox sandbox;
  CurrentCliRun().UseTestProviders = 0;
  EXPECT_FALSE(IsTestProviderUsable("AGNES"));
  Provider(kProviderAgnes).LastStatus = "Test Passed";
  // The lower-case key reaches the entry set up as AGNES, whose status now makes it usable.
  EXPECT_TRUE(IsTestProviderUsable("agnes"));
  EXPECT_FALSE(IsTestProviderUsable("NOBODY"));
}

TEST(TestProviders, AnAgentWithoutAPathIsLookedForBeforeItIsJudged) {
  WorkspaceSandbox sandbox;
  FakeAgents fakes;
  CurrentCliRun().UseTestProviders = 0;
  const struct {
    const char* name;
    bool installed;
    bool ready;
  } cases[] = {{"installed", true, true}, {"not installed", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.installed ? fakes.Script("codex", "exit 0") : std::string();
    // The first pass left its script in the same folder; it must go, or the search would still
    // find it.
    if (!c.installed) std::remove(fakes.folder.File("bin/codex").c_str());
    ProviderSettings& codex = Provider(kProviderCodex);
    codex.Enabled = 1;
    codex.PathOrUrl = "";
    // The check also stores what it found: PathOrUrl goes in empty and comes out as the script's
    // path, or stays empty when the search fails.
    EXPECT_EQ(IsProviderReadyForSmoke("CODEX"), c.ready);
    EXPECT_EQ(std::string(codex.PathOrUrl), path);
  }
}

TEST(TestProviders, OverridesRouteStagesAndTheFirstRefusalWins) {
  WorkspaceSandbox sandbox;
  std::string message;
  EXPECT_TRUE(ApplyProviderOverrides("", "", "", message));
  EXPECT_EQ(message, "No provider overrides supplied.");

  // The arguments are the coding, inspector and stub-refinement overrides. The coding one also
  // routes Definition, Structure and PresetAssist, while a blank argument leaves its stage alone.
  EXPECT_TRUE(ApplyProviderOverrides("KIMI", "", "", message));
  EXPECT_EQ(message, "Provider overrides applied: Definition=KIMI | Structure=KIMI | PresetAssist=KIMI | Coding=KIMI");
  EXPECT_EQ(StageProviderKey("Inspector"), "AGNES");
  EXPECT_EQ(StageProviderKey("StubRefinement"), "AGNES");

  EXPECT_FALSE(ApplyProviderOverrides("CODEX", "NOBODY", "KIMI", message));
  EXPECT_EQ(message, "Unknown inspector provider override: NOBODY");
  EXPECT_EQ(StageProviderKey("Coding"), "CODEX");  // applied before the refusal
  EXPECT_EQ(StageProviderKey("StubRefinement"), "AGNES");

  // Both names are unknown; coding is checked first, so its refusal is the one reported.
  EXPECT_FALSE(ApplyProviderOverrides("NOBODY", "ALSO-BAD", "", message));
  EXPECT_EQ(message, "Unknown coding provider override: NOBODY");
}

}  // namespace
}  // namespace velmaris
