// Talks to an independent OpenAI-compatible mock server (the npm package @dwmkerr/mock-llm, pinned copy installed by
// scripts/setup.sh) through the endpoint client.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ai_clients/endpoint_client.h"
#include "lib/http/htp.h"
#include "support/mock_llm_server.h"

namespace velmaris {
namespace {

TEST(EndpointClientMockLlmTest, ChatAndModelListAgainstTheNpmMockServer) {
  testing_support::MockLlmServer server;
  if (!server.MissingReason().empty()) GTEST_SKIP() << server.MissingReason();
  std::string error;
  // No rules file: the server must answer with its defaults.
  ASSERT_TRUE(server.Start({}, error)) << error;

  detail::HtpState() = HtpThreadState{};
  HTP_SetTimeouts(2000, 2000, 5000, 5000);
  const std::string base = server.Root() + "/v1";
  std::string ids, message;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!HTP_EndpointListModels(base, "", ids, message) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(ids.empty()) << message;
  EXPECT_EQ(message, "Loaded 1 models from " + base);

  std::string reply, raw, chatError;
  EXPECT_TRUE(HTP_EndpointChat(base, "sk-mock", "gpt-4", "Reply with exactly: VELMARIS_ENDPOINT_OK", reply, raw,
                               chatError))
      << chatError;
  EXPECT_EQ(reply, "Reply with exactly: VELMARIS_ENDPOINT_OK");  // the server echoes the last user message
}

}  // namespace
}  // namespace velmaris
