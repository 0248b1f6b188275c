/*
 * Tests running one provider request from its index to an answer, an exit code and a run record.
 * StageProject sets up a project whose requests go to the test provider until
 * UseTestProviders(false) opens the real routes; those then end locally at a missing agent, a
 * missing key or a loopback server. Provider records are shared state reached through
 * Provider(index), so a test sets a key or a timeout there before it calls the code that reads it.
 * The other tests cover the timeout repair and the redaction of prompt and result files.
 */
#include "providers/provider_dispatch.h"

#include <gtest/gtest.h>

#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "support/loopback_http_server.h"
#include "support/stage_project.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

TEST(RunProviderRequest, TestProvidersAnswerEveryIndex) {
  StageProject project;
  for (int index : {0, 1, 4, 7, 8}) {
    // Both strings start as "old" so the checks show that the call replaces what the caller passed
    // in, the error included when the request succeeds.
    std::string result = "old";
    std::string error = "old";
    EXPECT_EQ(RunProviderRequest(index, "", "Tell me a story.", "tag", result, error), 0) << index;
    EXPECT_EQ(result.substr(0, 22), "===VERDICT===\r\nApprove") << index;
    EXPECT_EQ(error, "") << index;
  }
}

// The status texts name who answers: the test provider in test-provider mode, whatever the route names.
TEST(AnsweringProviderName, NamesTheTestProviderWhileItAnswers) {
  StageProject project;
  struct Case {
    bool testProviders;
    int index;
    const char* name;
  };
  for (const Case& c : {Case{true, kProviderAgnes, "Test Provider"}, Case{true, kProviderCodex, "Test Provider"},
                        Case{false, kProviderAgnes, "Agnes AI"}, Case{false, kProviderLmStudio, "LM Studio"},
                        Case{false, kProviderCodex, "Codex"}}) {
    project.UseTestProviders(c.testProviders);
    EXPECT_EQ(AnsweringProviderName(c.index), c.name) << c.testProviders << " " << c.index;
  }
}

TEST(RunProviderRequest, RecordsTheRequestInTheRunsHeartbeat) {
  StageProject project;
  // The run context comes first, because the request writes its heartbeat and LastStatus into the
  // run that is current.
  SetCliRunContext("provider_run", "--run definition:refine", project.Workspace());
  std::string result;
  std::string error;
  EXPECT_EQ(RunProviderRequest(7, "", "prompt", "", result, error), 0);
  EXPECT_EQ(CurrentCliRun().HeartbeatOperation, "provider");
  EXPECT_EQ(CurrentCliRun().HeartbeatState, "Stopped");
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Provider request completed with exit code 0.");

  project.UseTestProviders(false);
  // Index 9 fails with 999, and that code must reach LastStatus too: failed requests are recorded
  // like successful ones.
  EXPECT_EQ(RunProviderRequest(9, "", "prompt", "", result, error), 999);
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Provider request completed with exit code 999.");
}

TEST(RunProviderRequest, RoutesWithoutTestProviders) {
  StageProject project;
  project.UseTestProviders(false);
  // No agent can be found: an empty PATH folder, an empty home and none of the agents' variables.
  project.folder.Write("bin/.keep", "");
  project.SetEnv("PATH", project.folder.File("bin"));
  project.SetEnv("HOME", project.folder.File("home"));
  // A value inherited from the machine could name an installed agent and change the expected 97,
  // so these are blanked as well.
  for (const char* name : {"CODEX_CLI", "CODEX_PATH", "KIMI_CLI", "KIMI_PATH", "OPENCODE_CLI", "OPENCODE_PATH"}) {
    project.SetEnv(name, "");
  }
  struct RouteCase {
    int index;
    int code;
    const char* error;
  };
  const RouteCase cases[] = {
      {0, 999, "This provider is not yet wired for workflow generation."},
      {8, 999, "This provider is not yet wired for workflow generation."},
      {1, 97, "Codex CLI not found."},
      {2, 97, "Kimi CLI not found."},
      {3, 97, "OpenCode CLI not found."},
      {6, 995, "DeepSeek API key is required."},
      {7, 995, "Agnes AI API key is required. Set AGNES_API_KEY or enter it in Settings."},
  };
  for (const RouteCase& c : cases) {
    // The result starts filled: a request that fails before it is sent must still clear it, or a
    // caller could take an old answer for a new one.
    std::string result = "old";
    std::string error;
    EXPECT_EQ(RunProviderPrompt(c.index, "", "prompt", result, error), c.code) << c.index;
    EXPECT_EQ(error, c.error) << c.index;
    EXPECT_EQ(result, "") << c.index;
  }
}

TEST(RunProviderRequest, AgnesRequestReachesTheService) {
  StageProject project;
  project.UseTestProviders(false);
  testing_support::LoopbackHttpServer server;
  server.SetHandler([](const testing_support::RecordedRequest&) {
    return testing_support::ScriptedResponse::Json(
        200, R"({"choices":[{"message":{"role":"assistant","content":"AGNES_OK"}}]})");
  });
  // The base address ends in /v1 and the recorded path is /v1/chat/completions, so the provider
  // adds the rest itself.
  project.SetEnv("VELMARIS_AGNES_BASE_URL", server.Url("/v1"));
  Provider(7).ApiKey = "agnes-key-123456";
  std::string result;
  std::string error;
  EXPECT_EQ(RunProviderPrompt(7, "", "Reply with AGNES_OK", result, error), 0) << error;
  EXPECT_EQ(result, "AGNES_OK");
  ASSERT_EQ(server.RequestCount(), 1u);
  const testing_support::RecordedRequest request = server.LastRequest();
  EXPECT_EQ(request.Path(), "/v1/chat/completions");
  EXPECT_EQ(request.Header("Authorization"), "Bearer agnes-key-123456");
  // The JSON keys come in alphabetical order, content before role, and this search depends on that
  // order.
  EXPECT_NE(request.body.find(R"({"content":"Reply with AGNES_OK","role":"user"})"), std::string::npos) << request.body;
  EXPECT_NE(request.body.find("You are Agnes AI acting as a senior software engineer."), std::string::npos);
  EXPECT_NE(request.body.find(R"("temperature":0.2)"), std::string::npos);
}

TEST(ProviderTimeoutMs, RepairsTheRecordsMinutes) {
  StageProject project;
  struct TimeoutCase {
    int index;
    int32_t minutes;
    int64_t expected;
    int32_t repaired;
  };
  // Expected times are minutes * 60000, so 45 gives 2700000. Zero and negative minutes become 30,
  // and providers 2 and 4 have their 10 and 29 raised to 30, while provider 5 keeps its 5 minutes
  // and gives 300000.
  const TimeoutCase cases[] = {
      {2, 10, 1800000, 30}, {4, 29, 1800000, 30}, {5, 5, 300000, 5},
      {1, 0, 1800000, 30},  {6, -3, 1800000, 30}, {7, 45, 2700000, 45},
  };
  for (const TimeoutCase& c : cases) {
    Provider(c.index).TimeoutMinutes = c.minutes;
    EXPECT_EQ(ProviderTimeoutMs(c.index), c.expected) << c.index;
    // The repair is written back to the record, not just used for the returned time.
    EXPECT_EQ(Provider(c.index).TimeoutMinutes, c.repaired) << c.index;
  }
  EXPECT_EQ(ProviderTimeoutMs(0), 1800000);
  EXPECT_EQ(ProviderTimeoutMs(9), 1800000);
}

TEST(WriteRedactedPromptFile, KeepsNoKnownKeyOnDisk) {
  StageProject project;
  TempFolder folder;
  Provider(6).ApiKey = "sk-deepseek-0123456789";
  const std::string prompt = folder.File("ProviderPrompt/DEEPSEEK_prompt.txt");
  const std::string result = folder.File("ProviderPrompt/DEEPSEEK_result.txt");
  // The key occurs twice here, so replacing just the first match would fail.
  EXPECT_TRUE(WriteRedactedPromptFile(prompt, "key sk-deepseek-0123456789 and sk-deepseek-0123456789"));
  EXPECT_TRUE(WriteRedactedResultFile(result, "answer sk-deepseek-0123456789"));
  EXPECT_EQ(folder.Read("ProviderPrompt/DEEPSEEK_prompt.txt"), "key [REDACTED_SECRET] and [REDACTED_SECRET]");
  EXPECT_EQ(folder.Read("ProviderPrompt/DEEPSEEK_result.txt"), "answer [REDACTED_SECRET]");
}

}  // namespace
}  // namespace velmaris
