// The Quick Start's AI aids with real children: the built program, copied beside the sandbox's settings, asks
// Kestrune (a loopback server) for the refined brief and for the next improvement.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/app_settings.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "platform/environment.h"
#include "support/endpoint_replies.h"
#include "support/fake_platform_services.h"
#include "support/loopback_http_server.h"
#include "support/workspace_sandbox.h"
#include "ui/dialog_controls.h"
#include "ui/quick_start.h"
#include "ui/task_chooser.h"

namespace velmaris {
namespace {

using testing_support::EndpointHandler;
using testing_support::LoopbackHttpServer;

// Opens the wizard on a fake dialog host while its worker child runs in real time. The constructor
// points the program seam at the copied executable and Kestrune at the loopback server; a queued
// script then walks the steps, and polling fires the wizard's timer until the worker's text is in
// the goal box. Task choice, settings, providers and seams are global state the wizard reads, so
// they are set before a dialog opens.
class QuickStartChildrenTest : public ::testing::Test {
 protected:
  QuickStartChildrenTest() {
    CurrentTaskChoice() = TaskChoice{};
    CurrentTaskChoice().TaskKey = "SCRATCH";
    const std::string build = EnvironmentValue("VELMARIS_BUILD_DIR");
    const std::filesystem::path built = (build.empty() ? std::string(".") : build) + "/velmaris";
    std::error_code error;
    // The error-code overload reports a missing program instead of throwing, so copied_ stays
    // false and the test is skipped, not failed.
    std::filesystem::copy_file(built, sandbox.folder.File("velmaris"), error);
    copied_ = !error;
    SetQuickStartSeams({sandbox.folder.File("velmaris"), "", 5000});
    Provider(kProviderKestrune).Enabled = 1;
    Provider(kProviderKestrune).PathOrUrl = server.Url("/v1");
    Provider(kProviderKestrune).ApiKey = "kst-child-key";
    CurrentSettings().PreferredProviderKey = "AGNES";
  }
  ~QuickStartChildrenTest() override {
    SetQuickStartSeams({});
    CurrentTaskChoice() = TaskChoice{};
  }

  /// Picks Kestrune on step 1 and goes on to the folder step.
  void PickKestrune(FakeDialogHost& d) {
    // The item is found by its display name, since a provider's number is not its position in the
    // list.
    for (int i = 0; i < d.ItemCount(kQsProviderListId); ++i) {
      if (d.ItemText(kQsProviderListId, i) == ProviderDisplayName(kProviderKestrune)) d.Choose(kQsProviderListId, i);
    }
    ASSERT_EQ(ComboSelectedText(&d, kQsProviderListId), ProviderDisplayName(kProviderKestrune));
    d.Click(kQsNextId);
  }
  void PollUntilTaken(FakeDialogHost& d) {
    // Up to 3000 rounds with a 10 ms pause give the child at least 30 seconds. The loop leaves on
    // any value but 0, and only -1 passes, so a worker that stopped in another state fails with
    // its status text.
    for (int i = 0; i < 3000 && CurrentQuickStartWorker().Finished == 0; ++i) {
      d.FireTimer(kQsTimerId);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(CurrentQuickStartWorker().Finished, -1) << d.Text(kQsAiStatusId);
  }

  WorkspaceSandbox sandbox;
  LoopbackHttpServer server;
  FakePlatformServices desktop;
  bool copied_ = false;
};

TEST_F(QuickStartChildrenTest, RefinedTextAndSuggestionReachTheGoalBox) {
  if (!copied_) GTEST_SKIP() << "the built program is not there";
  server.SetHandler(EndpointHandler({{}, {}, {"A refined brief from Kestrune."}}));
  MakeFolderTree(sandbox.folder.File("work"));
  desktop.QueueDialog([&](FakeDialogHost& d) {
    PickKestrune(d);
    d.Type(kQsFolderId, sandbox.folder.File("work"));
    d.Click(kQsNextId);
    d.Type(kQsGoalId, "A tiny note taking tool");
    // The refine call returns before the answer is there; the goal box is checked after the
    // polling.
    ASSERT_EQ(QS_DoRefine(d), 1) << d.Text(kQsAiStatusId);
    PollUntilTaken(d);
    EXPECT_EQ(d.Text(kQsGoalId), "A refined brief from Kestrune.");
    EXPECT_EQ(d.Text(kQsHintId), "Refined prompt ready. Review it, then click Start.");
    d.Click(kQsCancelId);
  });
  ShowQuickStartDialog();
  ASSERT_GE(server.RequestCount(), 1u);

  server.SetHandler(EndpointHandler({{}, {}, {"Add an export to CSV."}}));
  const std::string workspace = sandbox.MakeProject("proj", "Proj");
  CurrentSettings().ActiveProjectFolder = workspace;
  CurrentTaskChoice().TaskKey = "CONTINUE";
  // With this flag and an open project folder that exists, the folder step already proposes that
  // workspace, so the script clicks Next without typing. Reaching step 3 is enough to start the
  // suggestion; nothing else is clicked before the polling.
  CurrentTaskChoice().SuggestNextImprovement = 1;
  desktop.QueueDialog([&](FakeDialogHost& d) {
    PickKestrune(d);
    d.Click(kQsNextId);
    ASSERT_EQ(CurrentQuickStart().Step, 3);
    PollUntilTaken(d);
    EXPECT_EQ(d.Text(kQsGoalId), "Add an export to CSV.") << d.Text(kQsAiStatusId);
    EXPECT_EQ(d.Text(kQsHintId), "Suggestion ready. Edit if needed, then click Start.");
    d.Click(kQsCancelId);
  });
  ShowQuickStartDialog();
}

}  // namespace
}  // namespace velmaris
