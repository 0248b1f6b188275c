// The Agnes client against an independent OpenAI-compatible mock server: the npm package @dwmkerr/mock-llm 0.1.29
// (the pinned copy scripts/setup.sh installs, run with node through support/mock_llm_server.h), with the rules of
// tests/ai_clients/mock-llm.yaml.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ai_clients/agnes_client.h"
#include "lib/http/htp.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/mock_llm_server.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

/// The rules file beside this test: found upward from the test program, else through this file's own path (relative
/// to the build folder, the test program's parent, when the compiler was given a relative one).
std::string MockServerConfig() {
  const std::string found = testing_support::FindUpwardFromTestProgram("tests/ai_clients/mock-llm.yaml");
  if (!found.empty()) return found;
  std::filesystem::path source = std::filesystem::path(__FILE__).parent_path() / "mock-llm.yaml";
  if (source.is_relative()) source = std::filesystem::path(ExecutableFolder()).parent_path() / source;
  return GetPathKind(source.string()) == PathKind::File ? source.string() : "";
}

TEST(AgnesMockLlmTest, EchoAndRejectedKey) {
  testing_support::MockLlmServer server;
  const std::string config = MockServerConfig();
  if (!server.MissingReason().empty()) GTEST_SKIP() << server.MissingReason();
  ASSERT_FALSE(config.empty());
  std::string error;
  ASSERT_TRUE(server.Start({"--config", config}, error)) << error;

  detail::HtpState() = HtpThreadState{};
  HTP_SetTimeouts(2000, 2000, 5000, 5000);
  const std::string root = server.Root();
  std::string health;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (HTP_RequestWithResult("GET", root + "/health", "", 0, -1, {}, health) != 200 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(health.find("healthy"), std::string::npos) << "the mock server did not come up";

  const ScopedEnvironment base("VELMARIS_AGNES_BASE_URL", root + "/v1");
  std::string reply, status;
  EXPECT_TRUE(AgnesChatCompletion("K", "", "S", "Reply with exactly: AGNES_MOCK_OK", 0, reply, status)) << status;
  EXPECT_EQ(reply, "Reply with exactly: AGNES_MOCK_OK");
  EXPECT_EQ(status, "Agnes chat completion passed with model agnes-2.5-flash.");

  EXPECT_FALSE(AgnesChatCompletion("K", "", "S", "trigger error-401", 0, reply, status));
  EXPECT_EQ(status.rfind("Agnes HTTP request failed (HTTP 401 Unauthorized): ", 0), 0u) << status;
  EXPECT_NE(status.find("Incorrect API key provided."), std::string::npos) << status;

  std::string ids, message;
  EXPECT_TRUE(AgnesListModels("K", ids, message)) << message;
  EXPECT_EQ(ids, "agnes-2.5-flash");
}

}  // namespace
}  // namespace velmaris
