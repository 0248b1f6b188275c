// The Agnes client against an independent OpenAI-compatible mock server: the npm package @dwmkerr/mock-llm 0.1.29
// (scripts/setup.sh installs it with node), run with the rules of tests/ai_clients/mock-llm.yaml.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ai_clients/agnes_client.h"
#include "lib/http/htp.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/endpoint_replies.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

/// The executable of that name on PATH, resolved through links; empty when absent.
std::string OnPath(const std::string& name) {
  const std::string path = EnvironmentValue("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find(':', start);
    const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
      std::error_code error;
      const auto real = std::filesystem::canonical(candidate, error);
      return error ? candidate : real.string();
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

/// The first folder upward from the test program that holds `relative`, joined with it; empty when none does.
std::string FindUpward(const std::string& relative) {
  std::filesystem::path folder = ExecutableFolder();
  while (!folder.empty()) {
    const std::filesystem::path candidate = folder / relative;
    if (GetPathKind(candidate.string()) == PathKind::File) return candidate.string();
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return "";
}

/// The rules file beside this test: found upward from the test program, else through this file's own path (relative
/// to the build folder, the test program's parent, when the compiler was given a relative one).
std::string MockServerConfig() {
  const std::string found = FindUpward("tests/ai_clients/mock-llm.yaml");
  if (!found.empty()) return found;
  std::filesystem::path source = std::filesystem::path(__FILE__).parent_path() / "mock-llm.yaml";
  if (source.is_relative()) source = std::filesystem::path(ExecutableFolder()).parent_path() / source;
  return GetPathKind(source.string()) == PathKind::File ? source.string() : "";
}

/// The mock server's entry script: a copy under build/third_party, else the installed `mock-llm` command.
std::string MockServerScript() {
  const std::string local = FindUpward("third_party/mock-llm/node_modules/@dwmkerr/mock-llm/dist/main.js");
  if (!local.empty()) return local;
  const std::string installed = OnPath("mock-llm");
  return installed.size() > 8 && installed.substr(installed.size() - 8) == "/main.js" ? installed : "";
}

TEST(AgnesMockLlmTest, EchoAndRejectedKey) {
  const std::string script = MockServerScript();
  const std::string config = MockServerConfig();
  if (OnPath("node").empty() || script.empty()) {
    GTEST_SKIP() << "node or the mock-llm npm package is missing (scripts/setup.sh installs both); skipped.";
  }
  ASSERT_FALSE(config.empty());
  const int port = testing_support::UnusedLoopbackPort();
  std::vector<std::string> environment;
  for (const char* name : {"PATH", "HOME"}) environment.push_back(std::string(name) + "=" + EnvironmentValue(name));
  environment.push_back("HOST=127.0.0.1");
  environment.push_back("PORT=" + std::to_string(port));
  ChildProcess server;
  std::string error;
  ASSERT_TRUE(server.Start({"node", script, "--config", config}, "/", error, &environment)) << error;

  detail::HtpState() = HtpThreadState{};
  HTP_SetTimeouts(2000, 2000, 5000, 5000);
  const std::string root = "http://127.0.0.1:" + std::to_string(port);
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
  EXPECT_EQ(status.rfind("Agnes HTTP request failed (0): ", 0), 0u) << status;
  EXPECT_NE(status.find("Incorrect API key provided."), std::string::npos) << status;

  std::string ids, message;
  EXPECT_TRUE(AgnesListModels("K", ids, message)) << message;
  EXPECT_EQ(ids, "agnes-2.5-flash");
  server.TerminateGroup(1000);
}

}  // namespace
}  // namespace velmaris
