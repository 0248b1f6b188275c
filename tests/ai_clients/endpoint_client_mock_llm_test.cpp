// Talks to an independent OpenAI-compatible mock server (the npm package @dwmkerr/mock-llm, installed by
// scripts/setup.sh) through the endpoint client.

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ai_clients/endpoint_client.h"
#include "lib/http/htp.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/endpoint_replies.h"

namespace velmaris {
namespace {

bool OnPath(const std::string& name) {
  std::string path = EnvironmentValue("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find(':', start);
    const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

TEST(EndpointClientMockLlmTest, ChatAndModelListAgainstTheNpmMockServer) {
  if (!OnPath("node") || !OnPath("mock-llm")) {
    GTEST_SKIP() << "node or the mock-llm npm package is missing (scripts/setup.sh installs both); skipped.";
  }
  const int port = testing_support::UnusedLoopbackPort();
  const std::string previousPort = EnvironmentValue("PORT");
  const std::string previousHost = EnvironmentValue("HOST");
  SetEnvironmentValue("PORT", std::to_string(port));
  SetEnvironmentValue("HOST", "127.0.0.1");
  ChildProcess server;
  std::string error;
  // An empty folder: the server reads mock-llm.yaml from its working folder and must see its defaults.
  const bool started = server.Start({"mock-llm"}, "/", error);
  SetEnvironmentValue("PORT", previousPort);
  SetEnvironmentValue("HOST", previousHost);
  ASSERT_TRUE(started) << error;

  detail::HtpState() = HtpThreadState{};
  HTP_SetTimeouts(2000, 2000, 5000, 5000);
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/v1";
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
  server.TerminateGroup(1000);
}

}  // namespace
}  // namespace velmaris
