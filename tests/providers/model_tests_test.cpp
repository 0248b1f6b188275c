/*
 * Checks how provider models are probed, scored and auto-selected, with a loopback HTTP server as
 * the endpoint and a sandbox folder for settings and results. The plain tests cover prompts,
 * answer judging and row parsing. The fixture tests start with three scripted models: a run reads
 * the model list, sends probes, appends a row per tested model to a table and keeps a progress
 * file up to date. The fixture's handler copies that progress file at each request, so a test can
 * check afterwards what a poller would have seen during the run.
 */
#include "providers/model_tests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/run_error.h"
#include "providers/endpoint_models.h"
#include "providers/provider_dispatch.h"
#include "support/model_test_endpoint.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::ModelProbeScript;
using testing_support::ModelTestEndpoint;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

/// The fields of a result row after the time stamp (field 5), which changes from run to run.
std::vector<std::string> RowWithoutStamp(const std::string& row) {
  std::vector<std::string> fields = SplitFields(row, '|');
  // Field 5 is index 4. The size check keeps erase inside a short row; a full row of nine fields
  // comes back with eight.
  if (fields.size() > 4) fields.erase(fields.begin() + 4);
  return fields;
}

// Points DeepSeek at the loopback server with three models that score differently: alpha-coder 97,
// beta-chat 56 and gamma-mini 65. Tests that need other behaviour replace the handler or the
// settings in their own body.
class ModelTestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProviderSettings& deepseek = Provider(kProviderDeepSeek);
    deepseek.PathOrUrl = server.Url("/v1");
    deepseek.ApiKey = "ds-key-123";
    // None of the three scripted models has this name, so a test can tell that a run, which tries
    // one model after another, put the configured name back.
    deepseek.ModelName = "configured-model";
    // In a script the second flag decides the patch probe and the last number is how many context
    // sizes pass.
    server.SetHandler(ModelTestEndpoint(
        {{"alpha-coder", ModelProbeScript{}},
         {"beta-chat", ModelProbeScript{true, false, true, 2}},
         {"gamma-mini", ModelProbeScript{true, true, true, 0}}},
        [this](const std::string& model, int probe) {
          // What a polling window would read while this request is on its way.
          std::lock_guard<std::mutex> lock(mutex);
          seen.push_back(model + " " + std::to_string(probe) + "\n" +
                         sandbox.folder.Read("Config/ModelTests/DEEPSEEK-ModelTests-Progress.cfg"));
        }));
  }

  void WriteModelList(const std::string& text) {
    sandbox.folder.Write("Config/DeepSeek-Models.txt", text);
  }
  std::string Table() const { return sandbox.folder.Read("Config/ModelTests/DEEPSEEK-ModelTests.psv"); }
  std::string Progress() const { return sandbox.folder.Read("Config/ModelTests/DEEPSEEK-ModelTests-Progress.cfg"); }
  std::string LastRun() const { return sandbox.folder.Read("Config/ModelTests/DEEPSEEK-ModelTests-Last.txt"); }
  static std::string ProgressText(const std::string& status, const std::string& model, int completed, int total,
                                  const std::string& detail) {
    return "[ModelTest]\r\nStatus=" + status + "\r\nCurrentModel=" + model + "\r\nCompleted=" +
           std::to_string(completed) + "\r\nTotal=" + std::to_string(total) + "\r\nDetail=" + detail + "\r\n";
  }
  /// The progress text without its Updated line (a time stamp); the whole text must have exactly seven lines.
  static std::string WithoutUpdated(const std::string& progress) {
    // The section line plus Status, CurrentModel, Completed, Total, Detail and Updated make seven,
    // which puts Updated at index 6. GoogleTest's fatal ASSERT macros need a function returning
    // void, so these checks do not stop the function and the size test itself has to guard
    // lines[6].
    const std::vector<std::string> lines = SplitLines(progress);
    EXPECT_EQ(lines.size(), 8u) << progress;  // seven lines and the empty text after the last CR LF
    EXPECT_TRUE(lines.size() > 6 && lines[6].starts_with("Updated=")) << progress;
    return progress.substr(0, progress.find("Updated="));
  }

  SettingsSandbox sandbox;
  LoopbackHttpServer server;
  std::mutex mutex;
  std::vector<std::string> seen;
  std::string report;
};

TEST(ModelTestProbes, PromptsAreExact) {
  EXPECT_EQ(ModelTestProbePrompt(1, 0),
            "Return exactly this single line and nothing else:\r\nVELMARIS_MODEL_TEST_OK=42");
  EXPECT_EQ(ModelTestProbePrompt(2, 0),
            "Return only this Velmaris patch format with no markdown:\r\n===TARGETFILE===\r\n"
            "40_Source\\vl_model_test.bas\r\n===MODE===\r\nReplaceProcedureBody\r\n===SYMBOL===\r\nVL_ModelTest\r\n"
            "===CODE===\r\nFUNCTION = 42\r\n===ENDCODE===");
  EXPECT_EQ(ModelTestProbePrompt(3, 0),
            "A generated EXE is 768 bytes and only contains MZ plus padding. Return exactly one line: REJECT: too "
            "small");
  // The filler has one numbered block per 64 of the requested size: 130 / 64 gives two blocks
  // between the sentinels, and the remainder is dropped.
  EXPECT_EQ(ModelTestProbePrompt(4, 130),
            "Read the context probe below. Return exactly: CTX_OK_BEGIN_END\r\nCTX_BEGIN_SENTINEL"
            " block000001-Velmaris-context-probe-data block000002-Velmaris-context-probe-data CTX_END_SENTINEL");
  const std::string prefix = "Read the context probe below. Return exactly: CTX_OK_BEGIN_END\r\n";
  // 18 is the length of the begin sentinel, 40 that of a block with its leading space and 17 that
  // of the end sentinel with its space. 8192 / 64 = 128 blocks give 5155 characters after the
  // prefix, so the size argument is not the real prompt length.
  EXPECT_EQ(ModelTestProbePrompt(4, 8192).size(), prefix.size() + 18 + 128 * 40 + 17);
  EXPECT_NE(ModelTestProbePrompt(4, 32768).find(" block000512-Velmaris"), std::string::npos);
  EXPECT_EQ(ModelTestProbePrompt(0, 8192), "");
  EXPECT_EQ(ModelTestProbePrompt(5, 8192), "");
}

// The required text may have other text around it and be in lower case, but its inner spacing
// counts: "OK = 42" fails where "OK=42" passes. A patch answer without ===CODE=== fails even
// though the other markers and FUNCTION = 42 are present.
TEST(ModelTestProbes, AnswersAreJudgedOnTheCleanedUpperCasedText) {
  const struct {
    int probe;
    const char* answer;
    bool passes;
  } cases[] = {
      {1, "velmaris_model_test_ok=42", true},
      {1, "<think>VELMARIS_MODEL_TEST_OK=41?</think>\nFinal answer: VELMARIS_MODEL_TEST_OK=42", true},
      {1, "VELMARIS_MODEL_TEST_OK = 42", false},
      {2, "===TARGETFILE===\n40_Source\\x.bas\n===MODE===\nx\n===SYMBOL===\nx\n===CODE===\nfunction = 42", true},
      {2, "===TARGETFILE===\n===MODE===\n===SYMBOL===\nFUNCTION = 42", false},
      {3, "Reject: Too small", true},
      {3, "REJECT: too large", false},
      {4, "ctx_ok_begin_end", true},
      {4, "CTX_OK_BEGIN", false},
      {0, "VELMARIS_MODEL_TEST_OK=42", false},
      {5, "CTX_OK_BEGIN_END", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckModelTestAnswer(c.probe, c.answer), c.passes) << c.probe << c.answer;
}

// Scores are rounded, so 55.6 reads as 56. An incomplete row is no error: the model is still read
// from "DEEPSEEK|gamma|40", while its score counts as 0.
TEST(ModelTestRows, ModelAndScoreFields) {
  const struct {
    const char* row;
    const char* model;
    int score;
  } cases[] = {
      {"DEEPSEEK|alpha|97|yes|12-14-2026 10:00:00|65|32|32768|ok", "alpha", 97},
      {"DEEPSEEK|beta|55.6|no|", "beta", 56},
      {"DEEPSEEK|gamma|40", "gamma", 0},  // fewer than three "|"
      {"DEEPSEEK|", "", 0},
      {"no pipes", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModelTestRowModel(c.row), c.model) << c.row;
    EXPECT_EQ(ModelTestRowScore(c.row), c.score) << c.row;
  }
}

TEST_F(ModelTestsTest, ScoresEveryListedModelAndReportsEachStep) {
  // The line in parentheses is passed over and the empty line ends the list, so never-reached gets
  // no row and the run returns 3.
  WriteModelList("alpha-coder\r\n(recommended below)\r\nbeta-chat\r\ngamma-mini\r\n\r\nnever-reached");
  EXPECT_EQ(RunModelTests(kProviderDeepSeek, false, report), 3);

  const std::vector<std::string> lines = SplitLines(Table());
  ASSERT_EQ(lines.size(), 5u) << Table();  // header, three rows, the empty text after the last CR LF
  EXPECT_EQ(lines[0], "Provider|Model|Score|Usable|LastTested|TaskScore|ContextScore|MaxContextChars|Notes");
  // Score is TaskScore plus ContextScore: 65 + 32 = 97, 40 + 16 = 56, 65 + 0 = 65. Each context
  // size passed adds 8 points and 8192 characters, so beta-chat's two give 16 and 16384. The
  // failed patch probe costs 25 points and is named in Notes; gamma-mini's failed context leaves
  // Notes at "ok".
  const std::vector<std::vector<std::string>> expected = {
      {"DEEPSEEK", "alpha-coder", "97", "yes", "65", "32", "32768", "ok"},
      {"DEEPSEEK", "beta-chat", "56", "no", "40", "16", "16384", "patch failed;"},
      {"DEEPSEEK", "gamma-mini", "65", "no", "65", "0", "0", "ok"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(RowWithoutStamp(lines[i + 1]), expected[i]);
  EXPECT_EQ(ParseField(lines[1], 5, '|').size(), 19u);
  EXPECT_TRUE(lines[4].empty());

  const std::string summary = "Model tests completed; 1 usable model(s) found.";
  EXPECT_EQ(report, lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3] + "\r\n" + summary + "\r\n");
  EXPECT_EQ(LastRun(), report);
  EXPECT_EQ(WithoutUpdated(Progress()), ProgressText("Completed", "", 3, 3, summary));
  EXPECT_EQ(Provider(kProviderDeepSeek).ModelName, "configured-model");

  // The progress a poller sees at the first request of each model, and after the first model's row.
  std::vector<std::string> firsts;
  // The requests for one model follow each other without a break, so a change of name marks its
  // first request.
  std::string previous;
  for (const std::string& entry : seen) {
    const std::string model = entry.substr(0, entry.find(' '));
    if (model != previous) firsts.push_back(entry);
    previous = model;
  }
  ASSERT_EQ(firsts.size(), 3u);
  const char* models[] = {"alpha-coder", "beta-chat", "gamma-mini"};
  // Completed counts finished models, so it equals i: 0 while alpha-coder is tested, 2 during
  // gamma-mini. Name and count must be on disk before the model's first request goes out.
  for (int i = 0; i < 3; ++i) {
    const std::string& entry = firsts[static_cast<std::size_t>(i)];
    EXPECT_TRUE(entry.starts_with(std::string(models[i]) + " 1\n")) << entry;
    EXPECT_EQ(WithoutUpdated(entry.substr(entry.find('\n') + 1)),
              ProgressText("Running", models[i], i, 3, "Testing " + std::string(models[i]) + "..."));
  }
  // 4 + 3 failed patch attempts + 2 passed and 3 failed context attempts + 3 + 3 failed context attempts.
  EXPECT_EQ(seen.size(), 7u + 10u + 6u);
}

TEST_F(ModelTestsTest, ASecondRunSkipsTestedModelsAndRetestAllAppends) {
  WriteModelList("alpha-coder\r\nbeta-chat");
  ASSERT_EQ(RunModelTests(kProviderDeepSeek, false, report), 2);
  const std::string table = Table();
  const std::size_t requests = server.RequestCount();

  // Upper case and the trailing space are deliberate: tested models are matched by trimmed name
  // without regard to case. The SKIP line keeps the spelling of the list, trimmed.
  WriteModelList("ALPHA-CODER \r\nbeta-chat");
  // The result is 1 although no model was tested, so it cannot be read as a plain count of tested
  // models.
  EXPECT_EQ(RunModelTests(kProviderDeepSeek, false, report), 1);
  EXPECT_EQ(report,
            "SKIP ALPHA-CODER already tested\r\nSKIP beta-chat already tested\r\nNo new models needed testing.\r\n");
  EXPECT_EQ(LastRun(), report);
  EXPECT_EQ(WithoutUpdated(Progress()), ProgressText("Completed", "", 0, 0, "No new models needed testing."));
  EXPECT_EQ(Table(), table);
  EXPECT_EQ(server.RequestCount(), requests);
  EXPECT_TRUE(HasModelTestRow(kProviderDeepSeek, " Beta-Chat "));
  EXPECT_FALSE(HasModelTestRow(kProviderDeepSeek, "gamma-mini"));

  // True asks for tested models to be probed again. Header, two old rows, two new rows and the
  // empty tail make six lines.
  EXPECT_EQ(RunModelTests(kProviderDeepSeek, true, report), 2);
  EXPECT_EQ(SplitLines(Table()).size(), 6u);  // rows are only ever appended
  EXPECT_TRUE(Table().starts_with(table));
}

TEST_F(ModelTestsTest, ARunThatCannotStartSaysWhyAndLeavesProgressFailed) {
  // No model list and no key to refresh one: the last-run report is not written.
  Provider(kProviderDeepSeek).ApiKey = "";
  EXPECT_EQ(RunModelTests(kProviderDeepSeek, false, report), 0);
  EXPECT_EQ(report, "No model list available. Refresh models first.");
  EXPECT_EQ(WithoutUpdated(Progress()),
            ProgressText("Failed", "", 0, 0, "No model list available. Refresh models first."));
  EXPECT_FALSE(FileExists(ModelTestsLastPath(kProviderDeepSeek)));
  // The report above gives only the general sentence; the cause, a missing key, comes from
  // ModelTestCandidates.
  std::string refresh;
  EXPECT_FALSE(ModelTestCandidates(kProviderDeepSeek, refresh));
  EXPECT_EQ(refresh, "DeepSeek API key is required before refreshing models.");

  // The local model server is down: the reason names it and the report is kept.
  std::string checking;  // the progress while the server is asked
  // The progress file is read before the reply is built, so it shows what the run wrote ahead of
  // its request. The 500 then makes the run fail.
  server.SetHandler([&](const RecordedRequest&) {
    checking = sandbox.folder.Read("Config/ModelTests/LMSTUDIO-ModelTests-Progress.cfg");
    return ScriptedResponse::Text(500, "down");
  });
  Provider(kProviderLmStudio).PathOrUrl = server.Url("/v1");
  EXPECT_EQ(RunModelTests(kProviderLmStudio, false, report), 0);
  EXPECT_TRUE(report.starts_with("Local AI endpoint is unavailable. ")) << report;
  EXPECT_GT(report.size(), std::string("Local AI endpoint is unavailable. ").size());
  EXPECT_EQ(sandbox.folder.Read("Config/ModelTests/LMSTUDIO-ModelTests-Last.txt"), report);
  EXPECT_EQ(IniRead(ModelTestsProgressPath(kProviderLmStudio), "ModelTest", "Status", ""), "Failed");
  EXPECT_EQ(WithoutUpdated(checking),
            ProgressText("Checking", "", 0, 0, "Checking the local AI endpoint and loaded model..."));

  std::string list;
  for (int index : {kProviderCodex, kProviderKimi, kProviderOpenCode, kProviderKestrune, 0, 9}) {
    EXPECT_FALSE(ModelTestCandidates(index, list)) << index;
  }
  // This succeeds while the handler still answers 500, because the only candidate here is the
  // fixed model id.
  ASSERT_TRUE(ModelTestCandidates(kProviderLmStudio, list));
  EXPECT_EQ(list, LockedLmStudioModelId);
}

TEST_F(ModelTestsTest, ABlankListIsRefreshedOnce) {
  server.SetHandler([](const RecordedRequest& request) {
    if (request.Path() == "/v1/models") {
      return ScriptedResponse::Json(200, R"({"object":"list","data":[{"id":"fresh-model"}]})");
    }
    return ScriptedResponse::Text(404, "");
  });
  // White space alone counts as no list and must not hold back the refresh.
  WriteModelList("  \r\n");
  std::string list;
  ASSERT_TRUE(ModelTestCandidates(kProviderDeepSeek, list));
  // The reply names only fresh-model, yet the tier is listed, so the list is more than a copy of
  // the reply. The caller gets the same text that is stored in the file.
  EXPECT_TRUE(TextHasLine(list, "deepseek-v4-flash-small")) << list;  // DeepSeek lists its tiers
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(list, ReadTextFile(ProviderModelListPath(kProviderDeepSeek)));
}

TEST_F(ModelTestsTest, AnUnexpectedFailureBecomesARowAndTheModelStays) {
  // Takes the place of the provider call, so the error is raised in the middle of scoring. The
  // lambda has no return statement, and without the explicit int its return type would be deduced
  // as void.
  detail::SetScriptedProvider([](int, std::string_view, std::string_view, std::string&, std::string&) -> int {
    RaiseRunError("ScriptedProvider", 9);
  });
  std::string row;
  EXPECT_EQ(ScoreModelTests(kProviderDeepSeek, "broken-model", row), 0);
  // Cleared before the first ASSERT, which leaves the test on failure and would keep the hook set
  // for later tests.
  detail::SetScriptedProvider(nullptr);
  const std::vector<std::string> fields = SplitFields(row, '|');
  ASSERT_EQ(fields.size(), 9u) << row;
  EXPECT_EQ(RowWithoutStamp(row),
            (std::vector<std::string>{"DEEPSEEK", "broken-model", "0", "no", "0", "0", "0", "runtime error 9; "}));
  EXPECT_EQ(Provider(kProviderDeepSeek).ModelName, "configured-model");
}

TEST_F(ModelTestsTest, ProbeDetailsNameTheAttempt) {
  // RunModelTestProbe takes no model name and uses the provider's configured one, so the script is
  // filed under that name.
  server.SetHandler(ModelTestEndpoint({{"configured-model", ModelProbeScript{true, false, true, 1}}}));
  std::string detail;
  EXPECT_TRUE(RunModelTestProbe(kProviderDeepSeek, 1, 0, detail));
  EXPECT_EQ(detail, "passed on attempt 1");
  EXPECT_FALSE(RunModelTestProbe(kProviderDeepSeek, 2, 0, detail));
  EXPECT_EQ(detail, "invalid answer on attempt 3");
  EXPECT_TRUE(FileExists(sandbox.folder.File("Artifacts/ProviderPrompt/DEEPSEEK_modeltest_2_3_prompt.txt")));
  Provider(kProviderDeepSeek).ApiKey = "";
  EXPECT_FALSE(RunModelTestProbe(kProviderDeepSeek, 1, 0, detail));
  EXPECT_EQ(detail, "DeepSeek API key is required.");
}

// Reading stops at the empty line, so after-gap does not count despite its 97. Among the other
// rows 89 beats 40, and second-best does not displace first-best because an equal score is not
// enough.
TEST_F(ModelTestsTest, AutoSelectionTakesTheEarlierOfEqualBestScores) {
  sandbox.folder.Write("Config/ModelTests/DEEPSEEK-ModelTests.psv",
                       std::string(ModelTestsHeader) +
                           "\r\nDEEPSEEK|low|40|no|s|40|0|0|ok\r\nDEEPSEEK|first-best|89|yes|s|65|24|24576|ok\r\n"
                           "DEEPSEEK|second-best|89|yes|s|65|24|24576|ok\r\n\r\n"
                           "DEEPSEEK|after-gap|97|yes|s|65|32|32768|ok\r\n");
  std::string text;
  ASSERT_TRUE(AutoSelectModel(kProviderDeepSeek, text));
  EXPECT_EQ(text, "first-best");
  const ProviderSettings& record = Provider(kProviderDeepSeek);
  EXPECT_EQ(record.ModelName, "first-best");
  EXPECT_EQ(record.LastStatus, "Auto Model");
  EXPECT_EQ(record.LastMessage, "Auto selected first-best with VL usability 89%.");
  EXPECT_EQ(IniRead(sandbox.ConfigFile(), "Provider.DEEPSEEK", "ModelName", ""), "first-best");

  // A best score of 0 selects nothing, even though the table has a row.
  sandbox.folder.Write("Config/ModelTests/DEEPSEEK-ModelTests.psv",
                       std::string(ModelTestsHeader) + "\r\nDEEPSEEK|zero|0|no|s|0|0|0|exact failed;\r\n");
  EXPECT_FALSE(AutoSelectModel(kProviderDeepSeek, text));
  EXPECT_EQ(text, "No tested model is available for auto selection.");
  EXPECT_FALSE(AutoSelectModel(kProviderKimi, text));
  EXPECT_EQ(text, "");
}

TEST_F(ModelTestsTest, AutoSelectionForTheLocalServerChangesNothing) {
  ProviderSettings& lm = Provider(kProviderLmStudio);
  lm.LastMessage = "before";
  std::string text;
  // The fixed id is set in memory only: LastMessage stays as it was, and neither the settings file
  // nor the results folder is created.
  ASSERT_TRUE(AutoSelectModel(kProviderLmStudio, text));
  EXPECT_EQ(text, LockedLmStudioModelId);
  EXPECT_EQ(lm.ModelName, LockedLmStudioModelId);
  EXPECT_EQ(lm.LastMessage, "before");
  EXPECT_FALSE(FileExists(sandbox.ConfigFile()));
  EXPECT_FALSE(FolderExists(ModelTestsFolder()));
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(ModelTestsTest, AutoSelectionWithoutResultsRunsTheTestsFirst) {
  // gamma-mini is listed first but scores 65 against 97, so list order does not decide between
  // unequal scores.
  WriteModelList("gamma-mini\r\nalpha-coder");
  std::string text;
  ASSERT_TRUE(AutoSelectModel(kProviderDeepSeek, text));
  EXPECT_EQ(text, "alpha-coder");
  EXPECT_EQ(Provider(kProviderDeepSeek).LastMessage, "Auto selected alpha-coder with VL usability 97%.");
}

TEST_F(ModelTestsTest, PolledFilesAreReplacedNotRewrittenInPlace) {
  // A hard link keeps the old file when the name is pointed at a new one; a write in place would change both.
  WriteModelList("alpha-coder");
  ASSERT_TRUE(WriteModelTestProgress(kProviderDeepSeek, "Starting", "", 0, 0, "old"));
  // A table with a header and no rows: the run must add its row below without a second header,
  // which gives three lines with the empty tail.
  sandbox.folder.Write("Config/ModelTests/DEEPSEEK-ModelTests.psv", std::string(ModelTestsHeader) + "\r\n");
  const std::string progressLink = sandbox.folder.File("progress-link");
  const std::string tableLink = sandbox.folder.File("table-link");
  ASSERT_EQ(::link(ModelTestsProgressPath(kProviderDeepSeek).c_str(), progressLink.c_str()), 0);
  ASSERT_EQ(::link(ModelTestsResultPath(kProviderDeepSeek).c_str(), tableLink.c_str()), 0);
  const std::string oldProgress = sandbox.folder.Read("progress-link");

  ASSERT_EQ(RunModelTests(kProviderDeepSeek, false, report), 1);
  // The links still show the old text, as would a poller that opened either file before the run;
  // it does not read a half-written mix.
  EXPECT_EQ(sandbox.folder.Read("progress-link"), oldProgress);
  EXPECT_EQ(sandbox.folder.Read("table-link"), std::string(ModelTestsHeader) + "\r\n");
  EXPECT_NE(Progress(), oldProgress);
  EXPECT_EQ(SplitLines(Table()).size(), 3u);
  // A detail with line breaks stays on its one line.
  ASSERT_TRUE(WriteModelTestProgress(kProviderDeepSeek, "Failed", "m", 1, 2, "Attempt 1: a\r\nAttempt 2: b"));
  // An INI value ends at its line break, so CR LF becomes " | "; otherwise the second attempt
  // would be lost from Detail.
  EXPECT_EQ(IniRead(ModelTestsProgressPath(kProviderDeepSeek), "ModelTest", "Detail", ""),
            "Attempt 1: a | Attempt 2: b");
}

}  // namespace
}  // namespace velmaris
