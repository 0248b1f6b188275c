// The provider smoke test in process against the loopback server: the exact-reply check, the "*.ps1" count of
// the prompt artefact folder before and after the prompt, and the refusals that write no report.

#include "app/provider_smoke_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/endpoint_models.h"
#include "app/smoke_test_support.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

using testing_support::ChatCompletionBody;
using testing_support::LoopbackHttpServer;
using testing_support::ModelListBody;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

/// The reports of the run folders below the provider smoke root ("" when none was written).
std::string OnlyReport() { return RunReports(ProviderSmokeRoot(), "provider_smoke_report.md"); }

// Points the KESTRUNE provider at the loopback server, which lists one model and replies to any
// other request with `answer`. The handler reads `answer` and `leftovers` at the time of each
// request, so a test can change them after construction as long as it does so before the run.
class ProviderSmokeTest : public ::testing::Test {
 protected:
  ProviderSmokeTest() {
    // The members are built before this body runs, so the settings sandbox is already in place
    // when the provider record is changed, and the server can give its URL.
    ProviderSettings& record = Provider(ProviderIndexByKey("KESTRUNE"));
    record.Enabled = 1;
    record.PathOrUrl = server.Url("/v1");
    server.SetHandler([this](const RecordedRequest& request) {
      if (request.Path() == "/v1/models") return ScriptedResponse::Json(200, ModelListBody({"kestrune-coder"}));
      // What a prompt leaves behind in the artefact folder while it runs.
      for (const std::string& name : leftovers) WriteTextFile(JoinPath(ProviderPromptArtifactFolder(), name), "x");
      return ScriptedResponse::Json(200, ChatCompletionBody(answer));
    });
  }

  // Declared first, so it is built before the server and destroyed after it.
  SettingsSandbox sandbox;
  LoopbackHttpServer server;
  // Holds the expected token, so a test that leaves it alone gets an answer that passes
  // validation.
  std::string answer = "VELMARIS_ENDPOINT_OK";
  std::vector<std::string> leftovers;
  std::string message;
};

TEST_F(ProviderSmokeTest, TheTokenIsSearchedInTheUpperCasedAnswer) {
  answer = "Sure: velmaris_endpoint_ok, as asked.";
  // 1 means passed and 0 failed here, unlike an exit code. The token is found in lower case and in
  // the middle of a sentence, while the report keeps the answer as it was sent.
  ASSERT_EQ(CliProviderSmokeTest("kestrune", message), 1) << message << "\n" << OnlyReport();
  const std::string report = ReportOf(message);
  EXPECT_NE(report.find("- Prompt execution: Sure: velmaris_endpoint_ok, as asked.\r\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("- Existing ps1 artifacts before run: 0\r\n"), std::string::npos) << report;
  EXPECT_EQ(LastLine(report), "RESULT: PASS");
}

TEST_F(ProviderSmokeTest, ScriptsLeftByThePromptFailTheCheckThoseFromBeforeDoNot) {
  struct Case {
    std::vector<std::string> before;     // files in the artefact folder before the run
    std::vector<std::string> leftovers;  // files the prompt writes there
    std::string lastLine;
  };
  // The count goes from 2 to 2 in the first row, with `.PS1` counted too. It stays at 0 in the
  // second, because `reply.ps1.txt` does not end in `.ps1`. In the third it goes from 1 to 2,
  // which fails the check.
  const std::vector<Case> cases = {
      {{"old_a.ps1", "old_b.PS1"}, {}, "RESULT: PASS"},
      {{}, {"request.json", "reply.ps1.txt"}, "RESULT: PASS"},
      {{"old_a.ps1"}, {"cli_provider_smoke.ps1"}, "- ps1 check: FAILED - Provider smoke test created new ps1 artifacts."},
  };
  for (const Case& c : cases) {
    // Both folders are emptied for each row: the first so that the count starts from `before`
    // alone, the second so that OnlyReport finds no report of an earlier row.
    RemoveFolderTree(ProviderPromptArtifactFolder());
    RemoveFolderTree(ProviderSmokeRoot());
    for (const std::string& name : c.before) WriteTextFile(JoinPath(ProviderPromptArtifactFolder(), name), "x");
    leftovers = c.leftovers;
    message.clear();
    const int result = CliProviderSmokeTest("KESTRUNE", message);
    const std::string report = OnlyReport();
    SCOPED_TRACE(report);
    EXPECT_EQ(result, c.lastLine == "RESULT: PASS" ? 1 : 0) << message;
    EXPECT_EQ(LastLine(report), c.lastLine);
    // The report gives the count taken before the prompt, so the third row says 1 although two
    // scripts are there at the end.
    EXPECT_NE(report.find("- Existing ps1 artifacts before run: " + std::to_string(c.before.size()) + "\r\n"),
              std::string::npos);
  }
}

// The answer is the token without its final `_OK`, so a part of the token is not enough. The same
// message goes to the caller and, after the name of the check, to the report's last line.
TEST_F(ProviderSmokeTest, AnAnswerWithoutTheTokenFailsValidation) {
  answer = "VELMARIS_ENDPOINT";
  EXPECT_EQ(CliProviderSmokeTest("KESTRUNE", message), 0);
  EXPECT_EQ(message, "Endpoint prompt returned text, but not the expected token.");
  EXPECT_EQ(LastLine(OnlyReport()),
            "- Result validation: FAILED - Endpoint prompt returned text, but not the expected token.");
}

TEST_F(ProviderSmokeTest, RefusalsBeforeTheRunWriteNoReport) {
  // A reference to the live record, so what each row writes to it is what the next call sees.
  ProviderSettings& record = Provider(ProviderIndexByKey("KESTRUNE"));
  struct Case {
    std::string name;
    int enabled;
    std::string url;
    std::string message;
  };
  // Each row has one reason to be refused: an unknown key, a provider switched off although it has
  // an endpoint, and one switched on whose endpoint is only blanks.
  for (const Case& c : std::vector<Case>{{"no-such-provider", 1, "x", "Unknown provider for provider smoke test."},
                                         {"kestrune", 0, "x", "KESTRUNE is disabled."},
                                         {"kestrune", 1, "  ", "KESTRUNE has no executable/endpoint configured."}}) {
    record.Enabled = c.enabled;
    record.PathOrUrl = c.url;
    EXPECT_EQ(CliProviderSmokeTest(c.name, message), 0) << c.name;
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(OnlyReport(), "");
  // No request reached the server, not even one for the model list.
  EXPECT_EQ(server.RequestCount(), 0u);
}

// Of the five files only `a.ps1` and `B.PS1` count: `c.ps1.txt` goes on after the extension, and
// `ps1` has no dot.
TEST(CountPowerShellScripts, CountsFilesMatchingTheWildcardOnly) {
  TempFolder folder;
  for (const char* name : {"a.ps1", "B.PS1", "c.ps1.txt", "d.txt", "ps1"}) folder.Write(name, "x");
  // A folder whose name fits the wildcard, to show that only files are counted.
  MakeFolderTree(folder.File("e.ps1"));
  EXPECT_EQ(CountPowerShellScripts(folder.path()), 2);
  // A folder that does not exist counts as 0, which is what a first run without an artefact folder
  // needs.
  EXPECT_EQ(CountPowerShellScripts(folder.File("missing")), 0);
}

}  // namespace
}  // namespace velmaris
