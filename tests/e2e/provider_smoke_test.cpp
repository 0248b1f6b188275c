#include <gtest/gtest.h>

#include <string>

#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
  const size_t at = log.find("Report: ");
  ASSERT_NE(at, std::string::npos);
  const std::string reportPath = log.substr(at + 8, log.find_first_of("\r\n", at) - at - 8);
  EXPECT_EQ(reportPath.rfind(sandbox.File("Tests/ProviderSmoke/KESTRUNE_"), 0), 0u) << reportPath;
  const std::string report = sandbox.Read(reportPath.substr(sandbox.folder().size() + 1));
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
}

TEST(ProviderSmoke, NothingListeningFailsWithExitCodeFourQuickly) {
  VelmarisSandbox sandbox;
  UseKestruneAt(sandbox, "http://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()) + "/v1");
  const VelmarisRun run = sandbox.Run({"--provider-smoke-test", "kestrune"}, 3000);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_TRUE(Contains(sandbox.Log(), "CLI provider smoke test failed: Endpoint")) << sandbox.Log();
}

}  // namespace
}  // namespace velmaris
