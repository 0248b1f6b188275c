#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"
#include "support/unloadable_library.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// The text of the smoke report whose path the log names after "Report: " (the report of a passed test).
std::string ReportNamedInTheLog(const VelmarisSandbox& sandbox) {
  const std::string log = sandbox.Log();
  const size_t at = log.find("Report: ");
  if (at == std::string::npos) return {};
  const std::string path = log.substr(at + 8, log.find_first_of("\r\n", at) - at - 8);
  return path.rfind(sandbox.folder(), 0) == 0 ? sandbox.Read(path.substr(sandbox.folder().size() + 1)) : "";
}

/// The text of the only smoke report under Tests/ProviderSmoke.
std::string OnlySmokeReport(const VelmarisSandbox& sandbox) {
  const std::vector<FolderEntry> runs = ListFolder(sandbox.File("Tests/ProviderSmoke"));
  if (runs.size() != 1) return {};
  return sandbox.Read("Tests/ProviderSmoke/" + runs.front().name + "/provider_smoke_report.md");
}

void UseKestruneAt(const VelmarisSandbox& sandbox, const std::string& url) {
  sandbox.Write("Config/Velmaris-App.cfg", "[Provider.KESTRUNE]\r\nEnabled=1\r\nPathOrUrl=" + url + "\r\n");
}

TEST(ProviderSmoke, EndpointAgainstTheLoopbackServerPasses) {
  testing_support::LoopbackHttpServer server;
  server.SetHandler(testing_support::EndpointHandler({{"kestrune-coder"}, {}, {"VELMARIS_ENDPOINT_OK"}}));
  VelmarisSandbox sandbox;
  UseKestruneAt(sandbox, server.Url("/v1"));
  const VelmarisRun run = sandbox.Run({"--provider-smoke-test", "kestrune"});
  const std::string log = sandbox.Log();
  EXPECT_EQ(run.exit_code, 0) << log;
  EXPECT_TRUE(Contains(log, "CLI provider smoke test passed: Provider smoke test passed. Report: ")) << log;
  EXPECT_TRUE(Contains(log, "Report: " + sandbox.File("Tests/ProviderSmoke/KESTRUNE_"))) << log;
  const std::string report = ReportNamedInTheLog(sandbox);
  EXPECT_TRUE(Contains(report, "- Provider self-test: Passed - Endpoint self-test passed against " +
                                   server.Url("/v1") + " (1 models detected).\r\n"))
      << report;
  EXPECT_TRUE(Contains(report, "- Prompt execution: VELMARIS_ENDPOINT_OK\r\n")) << report;
  EXPECT_TRUE(Contains(report, "\r\nRESULT: PASS\r\n")) << report;

  // One model listing, then one chat request carrying the exact-reply prompt.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/models");
  EXPECT_EQ(requests[1].target, "/v1/chat/completions");
  EXPECT_TRUE(Contains(requests[1].body, "Reply with exactly: VELMARIS_ENDPOINT_OK")) << requests[1].body;
}

TEST(ProviderSmoke, AgnesBaseUrlOverrideTakesTheModelListToo) {
  testing_support::LoopbackHttpServer server;
  server.SetHandler(testing_support::EndpointHandler({{"agnes-2.5-flash"}, {}, {"VELMARIS_ENDPOINT_OK"}}));
  ScopedEnvironment base("VELMARIS_AGNES_BASE_URL", server.Url("/v1"));
  ScopedEnvironment key("AGNES_API_KEY", "agnes-key-0123456789");
  VelmarisSandbox sandbox;
  sandbox.Write("Config/Velmaris-App.cfg", "[Provider.AGNES]\r\nEnabled=1\r\n");
  const VelmarisRun run = sandbox.Run({"--provider-smoke-test", "agnes-ai"});
  EXPECT_EQ(run.exit_code, 0) << sandbox.Log();

  // Both the model listing and the chat reached the override, with the key; the real service saw nothing.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u) << sandbox.Log();
  EXPECT_EQ(requests[0].target, "/v1/models");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer agnes-key-0123456789");
  EXPECT_EQ(requests[1].target, "/v1/chat/completions");
  EXPECT_FALSE(Contains(sandbox.Log(), "api.agnes-ai.com")) << sandbox.Log();
  // The report names the one endpoint the test went to.
  const std::string report = ReportNamedInTheLog(sandbox);
  EXPECT_TRUE(Contains(report, "- Endpoint: " + server.Url("/v1") + "\r\n")) << report;
  EXPECT_FALSE(Contains(report, "api.agnes-ai.com")) << report;
}

TEST(ProviderSmoke, AnHttpTransportThatCannotBeLoadedIsSaidAndTheRecordKeepsItsLastResult) {
  const UnloadableLibrary curl("libcurl.so.4");
  VelmarisSandbox sandbox;
  sandbox.Write("Config/Velmaris-App.cfg",
                "[Provider.KESTRUNE]\r\nEnabled=1\r\nPathOrUrl=http://127.0.0.1:9/v1\r\nLastStatus=Test Passed\r\n"
                "LastMessage=Endpoint self-test passed earlier.\r\n");
  const VelmarisRun run = sandbox.Run({"--provider-smoke-test", "kestrune"});
  EXPECT_EQ(run.exit_code, 4);
  const std::string said = "The HTTP transport could not be loaded: ";
  EXPECT_TRUE(Contains(sandbox.Log(), "CLI provider smoke test failed: " + said)) << sandbox.Log();
  EXPECT_TRUE(Contains(OnlySmokeReport(sandbox), "- Provider self-test: FAILED - " + said)) << OnlySmokeReport(sandbox);
  EXPECT_FALSE(Contains(sandbox.Log(), "/models response")) << sandbox.Log();
  const std::string settings = sandbox.Read("Config/Velmaris-App.cfg");
  EXPECT_TRUE(Contains(settings, "LastStatus=Test Passed\r\n")) << settings;
  EXPECT_TRUE(Contains(settings, "LastMessage=Endpoint self-test passed earlier.\r\n")) << settings;
}

TEST(ProviderSmoke, AnHttpTransportThatCannotBeLoadedReachesTheStepReport) {
  const UnloadableLibrary curl("libcurl.so.4");
  VelmarisSandbox sandbox;
  sandbox.Write("Config/Velmaris-App.cfg", "[Provider.LMSTUDIO]\r\nEnabled=1\r\nPathOrUrl=http://127.0.0.1:9/v1\r\n");
  sandbox.Write("Config/LMStudio-Models.txt", "some-model\r\n");
  const VelmarisRun run = sandbox.Run({"--run", "provider:model-test", "--input-text", "lmstudio", "--run-id", "t"});
  EXPECT_EQ(run.exit_code, 4) << run.err;
  const size_t at = run.err.find("step report: " + sandbox.folder() + "/");
  ASSERT_NE(at, std::string::npos) << run.err;
  // The last line names the report, then, after ", ", why the run stopped.
  const std::string path = run.err.substr(at + 13 + sandbox.folder().size() + 1);
  const std::string report = sandbox.Read(path.substr(0, path.find_first_of(",\n")));
  EXPECT_TRUE(Contains(report, "The HTTP transport could not be loaded: ")) << report;
}

TEST(ProviderSmoke, NothingListeningFailsWithExitCodeFourQuickly) {
  VelmarisSandbox sandbox;
  UseKestruneAt(sandbox, "http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()) + "/v1");
  // A refused connection ends the run at once; the bound only keeps a hang from stalling the suite on a busy host.
  const VelmarisRun run = sandbox.Run({"--provider-smoke-test", "kestrune"}, 60000);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_TRUE(Contains(sandbox.Log(), "CLI provider smoke test failed: Endpoint")) << sandbox.Log();
}

}  // namespace
}  // namespace velmaris
