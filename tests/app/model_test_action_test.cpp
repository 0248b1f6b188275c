/*
 * Drives the provider:model-test action from end to end against a loopback server that plays the
 * provider. One sandbox is carried through three runs: a first test of the one listed model, a
 * repeat that finds it already tested, and a run that fails. The order matters, since the second
 * run relies on the results of the first.
 */
#include <gtest/gtest.h>

#include "app/action_test_support.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "providers/model_tests.h"
#include "support/model_test_endpoint.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::ModelProbeScript;

TEST(ModelTestAction, ExitCodeFollowsTheProgressRecord) {
  WorkspaceSandbox sandbox;
  LoopbackHttpServer server;
  server.SetHandler(testing_support::ModelTestEndpoint({{"alpha-coder", ModelProbeScript{}}}));
  ProviderSettings& deepseek = Provider(kProviderDeepSeek);
  deepseek.PathOrUrl = server.Url("/v1");
  deepseek.ApiKey = "ds-key-123";
  sandbox.folder.Write("Config/DeepSeek-Models.txt", "alpha-coder\r\n");

  // The argument is trimmed and its letter case ignored: " deepseek " is reported as DEEPSEEK.
  ActionOutcome outcome = DispatchAction("provider:model-test", " deepseek ");
  EXPECT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_TRUE(outcome.message.starts_with("DEEPSEEK|alpha-coder|97|yes|")) << outcome.message;
  EXPECT_TRUE(outcome.message.ends_with("\r\nModel tests completed; 1 usable model(s) found.\r\n")) << outcome.message;
  EXPECT_EQ(outcome.details, outcome.message);

  // Nothing left to test still completes.
  outcome = DispatchAction("provider:model-test", "DEEPSEEK");
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.message, "SKIP alpha-coder already tested\r\nNo new models needed testing.\r\n");

  // A run that ends "Failed" is a provider failure.
  deepseek.ApiKey = "";
  // With the key and the model list both gone, the run records "Failed" and the action turns that
  // into code 4.
  DeleteFileIfAny(sandbox.folder.File("Config/DeepSeek-Models.txt"));
  outcome = DispatchAction("provider:model-test", "deepseek");
  EXPECT_EQ(outcome.code, 4);
  EXPECT_EQ(IniRead(ModelTestsProgressPath(kProviderDeepSeek), "ModelTest", "Status", ""), "Failed");
}

}  // namespace
}  // namespace velmaris
