#include "providers/endpoint_models.h"

#include <gtest/gtest.h>

#include "foundation/internal_log.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/provider_table.h"
#include "providers/model_tests.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

using testing_support::EndpointHandler;
using testing_support::LoopbackHttpServer;
using testing_support::ScriptedResponse;

TEST(EndpointModelHelpers, PathsVariantsAndTiers) {
  EXPECT_EQ(FirstNonEmptyPath("  ", " http://h/v1/ "), "http://h/v1/");
  EXPECT_EQ(FirstNonEmptyPath(" C:\\x\\\\ ", ""), "C:\\x");
  const struct {
    const char* model;
    const char* base;
    const char* tier;
  } cases[] = {
      {"deepseek_v4_pro_large", "deepseek-v4-pro", "Token budget tier: large. Be complete but avoid repetition."},
      {"deepseek-v4-flash", "deepseek-v4-flash", ""},
      {"DeepSeek-V4-Flash-Small", "deepseek-v4-flash",
       "Token budget tier: small. Return the shortest valid tagged answer."},
      {"deepseek-chat", "deepseek-chat", ""},
      {"x-max", "x-max", "Token budget tier: max. Use detail only when needed for correctness."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeepSeekBaseModel(c.model), c.base) << c.model;
    EXPECT_EQ(TokenBudgetTierLine(c.model), c.tier) << c.model;
  }
  EXPECT_EQ(DeepSeekModelVariants().substr(0, 25), "deepseek-v4-flash-small\r\n");
  EXPECT_EQ(CountLines(DeepSeekModelVariants()), 8);
}

TEST(EndpointModelHelpers, LoopbackUrlsAndLines) {
  const struct {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:1234/v1", true}, {"HTTPS://LocalHost/v1", true}, {" http://[::1]:8/ ", true},
      {"http://127.0.0.1", false},        {"http://localhostile/v1", false}, {"ftp://127.0.0.1:1/", false},
      {"127.0.0.1:1234", false},          {"http://user:pw@127.0.0.1:1/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackUrl(c.url), c.loopback) << c.url;
  EXPECT_TRUE(TextHasLine("a\r\n  b  \r\nc", "b"));
  EXPECT_FALSE(TextHasLine("ab\r\nc", "b"));
  EXPECT_EQ(UrlWithoutUserInfo("https://user:pw@host:1/v1?x=a@b"), "https://host:1/v1?x=a@b");
  EXPECT_EQ(UrlWithoutUserInfo("http://host/v1"), "http://host/v1");
  EXPECT_EQ(UrlWithoutUserInfo("failed at http://a:b@h/v1 and https://c@d | x@y"),
            "failed at http://h/v1 and https://d | x@y");
  EXPECT_EQ(ProviderModelListPath(99).substr(ProviderModelListPath(99).size() - 19), "/Config/-Models.txt");
}

TEST(EndpointModelFiles, LiveUnderTheApplicationRootNotBesideTheExecutable) {
  TempFolder exe_folder;
  TempFolder root;
  ScopedExecutableFolder exe(exe_folder.path());
  ScopedEnvironment app_root("VELMARIS_APP_ROOT", root.path());
  const std::pair<std::string, const char*> paths[] = {
      {ProviderHttpArtifactFolder(), "Artifacts/ProviderHttp"},
      {ProviderPromptArtifactFolder(), "Artifacts/ProviderPrompt"},
      {ProviderModelListPath(kProviderDeepSeek), "Config/DeepSeek-Models.txt"},
      {ProviderModelListPath(kProviderLmStudio), "Config/LMStudio-Models.txt"},
      {ModelTestsFolder(), "Config/ModelTests"},
  };
  for (const auto& [path, relative] : paths) EXPECT_EQ(path, root.File(relative)) << relative;
}

class EndpointModelsTest : public ::testing::Test {
 protected:
  SettingsSandbox sandbox_;
  LoopbackHttpServer server_;
  std::string Base() const { return server_.Url("/v1"); }
  std::string Artifact(const std::string& name) const { return sandbox_.folder.Read("Artifacts/ProviderHttp/" + name); }
};

TEST_F(EndpointModelsTest, ListingWritesArtefactsAndTheModelList) {
  sandbox_.SetEnv("VL_INTERNAL_LOGGING", "1");
  server_.SetHandler(EndpointHandler({{"m1", "m2"}, {}, {}}));
  std::string models, message;
  ASSERT_TRUE(ListProviderModels("agnes", Base(), "sk-agnes-123456", models, message)) << message;
  EXPECT_EQ(models, "m1\r\nm2");
  EXPECT_EQ(message, "Loaded 2 models from " + Base());
  EXPECT_EQ(Artifact("AGNES_models.json"), "m1\r\nm2");
  EXPECT_EQ(Artifact("AGNES_models.status.txt"), "Passed");
  EXPECT_EQ(sandbox_.folder.Read("Config/AGNES-Models.txt"), "m1\r\nm2");
  EXPECT_EQ(server_.LastRequest().Header("Authorization"), "Bearer sk-agnes-123456");
  EXPECT_NE(sandbox_.folder.Read("Logs/Velmaris-App.log")
                .find("Provider models | key=agnes | endpoint=" + Base() + " | auth=yes | result=parsed | models=2"),
            std::string::npos);

  // DeepSeek lists its eight variants whatever the service says; a failure replaces the artefacts.
  ASSERT_TRUE(ListProviderModels("DEEPSEEK", Base(), "", models, message));
  EXPECT_EQ(models, DeepSeekModelVariants());
  EXPECT_EQ(sandbox_.folder.Read("Config/DeepSeek-Models.txt"), DeepSeekModelVariants());

  server_.SetHandler([](const testing_support::RecordedRequest&) { return ScriptedResponse::Json(200, "{}"); });
  EXPECT_FALSE(ListProviderModels("agnes", Base(), "", models, message));
  EXPECT_EQ(message, "Endpoint /models response does not contain a valid data array.");
  EXPECT_EQ(Artifact("AGNES_models.error.txt"), message);
  EXPECT_EQ(Artifact("AGNES_models.status.txt"), "Failed");
  EXPECT_EQ(Artifact("AGNES_models.json"), "");
  EXPECT_FALSE(sandbox_.folder.Read("Config/AGNES-Models.txt").size());

  EXPECT_FALSE(ListProviderModels("agnes", "  ", "", models, message));
  EXPECT_EQ(message, "Endpoint URL is empty.");
}

TEST_F(EndpointModelsTest, LogLinesNeverShowUrlCredentials) {
  sandbox_.SetEnv("VL_INTERNAL_LOGGING", "1");
  server_.SetHandler(EndpointHandler({{"m"}, {}, {}}));
  const std::string url = "http://someone:hunter2@127.0.0.1:" + std::to_string(server_.Port()) + "/v1";
  std::string models, message;
  ListProviderModels("KESTRUNE", url, "", models, message);
  const std::string log = sandbox_.folder.Read("Logs/Velmaris-App.log");
  EXPECT_NE(log.find("endpoint=http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
}

TEST_F(EndpointModelsTest, SelfTestCountsTheModels) {
  server_.SetHandler(EndpointHandler({{"a", "b", "c"}, {}, {}}));
  std::string message;
  ASSERT_TRUE(EndpointSelfTest("KESTRUNE", Base(), "", message));
  EXPECT_EQ(message, "Endpoint self-test passed against " + Base() + " (3 models detected).");
}

TEST_F(EndpointModelsTest, LoadedInstancesComeFromTheNativeListAtTheRoot) {
  server_.SetHandler(EndpointHandler({{}, {"z-model", "a-model", "z-model"}, {}}));
  std::string ids, message;
  ASSERT_TRUE(LmStudioLoadedInstances(Base(), "lm-key-abcdef", ids, message)) << message;
  EXPECT_EQ(ids, "a-model\r\nz-model");
  EXPECT_EQ(message, "Fresh LM Studio native loaded-instance preflight passed.");
  EXPECT_EQ(server_.LastRequest().target, "/api/v1/models");
  EXPECT_EQ(server_.LastRequest().Header("Authorization"), "Bearer lm-key-abcdef");
  EXPECT_EQ(Artifact("lmstudio_loaded_instances.txt"), "a-model\r\nz-model");
  EXPECT_EQ(Artifact("lmstudio_loaded_instances.exitcode.txt"), "0");

  server_.SetHandler(EndpointHandler({{}, {}, {}}));
  EXPECT_FALSE(LmStudioLoadedInstances(Base(), "", ids, message));
  EXPECT_EQ(message, "Fresh LM Studio native loaded-instance preflight failed.");
  EXPECT_FALSE(server_.LastRequest().HasHeader("Authorization"));

  const size_t before = server_.RequestCount();
  EXPECT_FALSE(LmStudioLoadedInstances("http://lmstudio.example:1234/v1", "", ids, message));
  EXPECT_EQ(message, "LM Studio endpoint must use an explicit loopback host.");
  EXPECT_EQ(server_.RequestCount(), before);
}

TEST_F(EndpointModelsTest, PreflightFailures) {
  const struct {
    const char* name;
    ScriptedResponse answer;  // to GET /api/v1/models
    std::string message;      // how the message starts
  } cases[] = {
      {"no loaded instance", ScriptedResponse::Json(200, testing_support::NativeModelListBody({})),
       "Fresh LM Studio native loaded-instance preflight failed."},
      {"a server without the native model list", ScriptedResponse::Json(200, R"({"data":[{"id":"m"}]})"),
       "Fresh LM Studio native loaded-instance preflight failed."},
      {"not JSON", ScriptedResponse::Text(200, "<html>"), "Fresh LM Studio native loaded-instance preflight failed."},
      // A refused request names the failing step of the HTTP library, without the stamp of its error log.
      {"not found", ScriptedResponse::Text(404, "Not Found"),
       "Fresh LM Studio native loaded-instance preflight failed: HTP_Request (URL: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetHandler([&c](const testing_support::RecordedRequest&) { return c.answer; });
    std::string ids, message;
    EXPECT_FALSE(LmStudioLoadedInstances(Base(), "", ids, message));
    EXPECT_EQ(message.substr(0, c.message.size()), c.message);
    if (c.message.back() == '.') {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(ids, "");
    EXPECT_EQ(Artifact("lmstudio_loaded_instances.exitcode.txt"), "1");
  }
  // A server that is not there is told in words, not as the HTTP library's step and code.
  int closed_port = 0;
  {
    LoopbackHttpServer gone;
    closed_port = gone.Port();
  }
  std::string ids, message;
  EXPECT_FALSE(LmStudioLoadedInstances("http://127.0.0.1:" + std::to_string(closed_port) + "/v1", "", ids, message));
  EXPECT_EQ(message, "Fresh LM Studio native loaded-instance preflight failed: Cannot connect to server");
}

TEST_F(EndpointModelsTest, ConfiguredModelRules) {
  server_.SetHandler(EndpointHandler({{}, {std::string(LockedLmStudioModelId)}, {}}));
  Provider(kProviderLmStudio).PathOrUrl = Base();
  const struct {
    int index;
    const char* model;
    bool ok;
    std::string result;
    std::string message;
  } cases[] = {
      {kProviderKestrune, " ", true, "Default", ""},
      {kProviderDeepSeek, "default", false, "default",
       "DeepSeek model is not selected. Use Refresh Models in Settings and save one of the returned models."},
      {kProviderDeepSeek, "deepseek-v4-pro-max", true, "deepseek-v4-pro-max", ""},
      {kProviderAgnes, " Agnes 2.5 ", true, "agnes-2.5-flash", ""},
      {kProviderAgnes, "agnes-3", true, "agnes-3", ""},
      {kProviderCodex, "x", true, "", ""},
      {kProviderLmStudio, "other", false, "other",
       "Configured LM Studio model does not match the required loaded instance: " + std::string(LockedLmStudioModelId) + "."},
      {kProviderLmStudio, LockedLmStudioModelId.data(), true, std::string(LockedLmStudioModelId),
       "Fresh LM Studio native loaded-instance preflight passed."},
  };
  for (const auto& c : cases) {
    Provider(c.index).ModelName = c.model;
    std::string model, message;
    EXPECT_EQ(RequireConfiguredModel(c.index, model, message), c.ok) << c.index << c.model;
    EXPECT_EQ(model, c.result) << c.index;
    EXPECT_EQ(message, c.message) << c.index;
  }
  server_.SetHandler(EndpointHandler({{}, {"another"}, {}}));
  std::string model, message;
  EXPECT_FALSE(RequireConfiguredModel(kProviderLmStudio, model, message));
  EXPECT_EQ(message, "Required LM Studio model is not loaded: " + std::string(LockedLmStudioModelId) +
                         ". Velmaris will not auto-switch local models.");
}

TEST_F(EndpointModelsTest, RefreshSelectsAListedModelAndSaves) {
  server_.SetHandler(EndpointHandler({{"whatever"}, {}, {}}));
  ProviderSettings& deepseek = Provider(kProviderDeepSeek);
  deepseek.PathOrUrl = Base();
  deepseek.ModelName = "gone";
  std::string message;
  EXPECT_FALSE(RefreshProviderModels(kProviderDeepSeek, message));
  EXPECT_EQ(message, "DeepSeek API key is required before refreshing models.");
  EXPECT_EQ(std::string(deepseek.LastStatus), "Test Failed");

  deepseek.ApiKey = "sk-deepseek-000111";
  ASSERT_TRUE(RefreshProviderModels(kProviderDeepSeek, message)) << message;
  EXPECT_EQ(std::string(deepseek.ModelName), "deepseek-v4-flash-small");
  EXPECT_EQ(std::string(deepseek.LastStatus), "Models Loaded");
  EXPECT_EQ(sandbox_.folder.Read("Config/DeepSeek-Models.txt"), DeepSeekModelVariants() + "\r\n");
  const std::string settings = sandbox_.folder.Read("Config/Velmaris-App.cfg");
  EXPECT_NE(settings.find("ModelName=deepseek-v4-flash-small"), std::string::npos);
  EXPECT_EQ(settings.find("sk-deepseek-000111"), std::string::npos);

  EXPECT_FALSE(RefreshProviderModels(kProviderKestrune, message));
  EXPECT_EQ(message, "Provider does not expose a model dropdown.");

}

// The speech models are no provider's: their list is named by their own key, not "Config/-Models.txt".
TEST_F(EndpointModelsTest, AListOfNoProviderIsNamedByItsKey) {
  server_.SetHandler(EndpointHandler({{"whisper-1", "gpt-4o-mini-transcribe"}, {}, {}}));
  std::string models, message;
  ASSERT_TRUE(ListProviderModels("OPENAI-SPEECH", Base(), "sk-speech-1", models, message)) << message;
  EXPECT_EQ(sandbox_.folder.Read("Config/OPENAI-SPEECH-Models.txt"), models);
  EXPECT_FALSE(FileExists(sandbox_.folder.File("Config/-Models.txt")));
}

// A mismatched LM Studio model does not stop the refresh before the server is asked: the served instances reach
// the list file (so the required one can be picked), the message names the required model, and once it is
// picked the refresh passes.
TEST_F(EndpointModelsTest, LmStudioRefreshListsTheServedInstancesEvenWhenTheModelIsMismatched) {
  server_.SetHandler(EndpointHandler({{}, {"other-loaded", std::string(LockedLmStudioModelId)}, {}}));
  ProviderSettings& lm = Provider(kProviderLmStudio);
  lm.PathOrUrl = Base();
  lm.ModelName = "other";
  std::string message;
  EXPECT_FALSE(RefreshProviderModels(kProviderLmStudio, message));
  EXPECT_EQ(message, "Configured LM Studio model does not match the required loaded instance: " +
                         std::string(LockedLmStudioModelId) + ".");
  EXPECT_EQ(std::string(lm.LastStatus), "Model Mismatch");
  EXPECT_EQ(sandbox_.folder.Read("Config/LMStudio-Models.txt"),
            "other-loaded\r\n" + std::string(LockedLmStudioModelId) + "\r\n");

  lm.ModelName = LockedLmStudioModelId;
  EXPECT_TRUE(RefreshProviderModels(kProviderLmStudio, message)) << message;
  EXPECT_EQ(std::string(lm.LastStatus), "Models Loaded");
}

}  // namespace
}  // namespace velmaris
