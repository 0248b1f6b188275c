// A project whose contract changes after its result was published, or whose brief is replaced after the test
// providers' run, is taken on by every way of going on: the stale pieces are made again, the program is judged by
// the new contract (coded again where it fails it) and a new result is published as the next Completed_Result, the
// earlier ones kept. The acceptance A-to-Z run against the scripted model endpoint, with its answers following the
// contract of the moment.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/live_root.h"
#include "support/endpoint_replies.h"
#include "support/scripted_model.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;
using live::CompletedResults;
using live::Contains;
using live::IsRootAnswer;
using live::LiveRoot;
using live::OracleEvidence;
using live::RunPublished;
using live::Slurp;
using live::Workspace;
using testing_support::ScriptedResponse;

constexpr std::string_view kGreeting = "Hello from Velmaris";
constexpr std::string_view kVersionSentence =
    "Running the program with --version prints the version line \"Velmaris smoke 1.0\" and exits with code 0.\n";

/// What the scripted model answers now: the greeting the root program prints, and whether the definition names the
/// --version command (and the root program gives it).
struct Script {
  std::string greeting{kGreeting};
  bool version = false;
};

/// The good answer of `kind` made to follow `script`.
std::optional<std::string> Follow(const Script& script, std::string_view kind, const std::string& prompt,
                                  const std::string& good) {
  if (kind == "definition-refine" && script.version) {
    return live::Replaced(good, "Any other argument", std::string(kVersionSentence) + "Any other argument",
                          live::Occurrences::kFirst);
  }
  if (kind != "coding" || !IsRootAnswer(prompt)) return std::nullopt;
  std::string answer = live::Replaced(good, kGreeting, script.greeting);
  if (script.version) {
    answer = live::Replaced(answer, "    if (argc < 2 ||",
                            "    if (argc >= 2 && strcmp(argv[1], \"--version\") == 0) {\n"
                            "        printf(\"Velmaris smoke 1.0\\n\");\n        return 0;\n    }\n    if (argc < 2 ||",
                            live::Occurrences::kFirst);
  }
  return answer;
}

class ChangedContract : public ::testing::Test {
 protected:
  ChangedContract()
      : live({}, [this](std::string_view kind, const std::string& prompt,
                        const std::string& good) -> std::optional<ScriptedResponse> {
          const std::optional<std::string> answer = Follow(script, kind, prompt, good);
          if (!answer) return std::nullopt;
          return ScriptedResponse::Json(200, testing_support::ChatCompletionBody(*answer));
        }) {}

  /// The run's exit code checked, with what it said, its step reports and the oracle's evidence when it failed.
  void ExpectOk(const VelmarisRun& run, const std::string& runId) {
    const std::string said = run.out + run.err;
    const std::string reports = live.StepReports(runId);
    EXPECT_EQ(run.exit_code, 0) << runId << ":\n" << said.substr(said.size() > 3000 ? said.size() - 3000 : 0)
                                << "\n" << OracleEvidence(live) << "\n"
                                << reports.substr(reports.size() > 6000 ? reports.size() - 6000 : 0);
  }

  /// The shown runs' greeting line replaced, as a user corrects it in the Structure window or a text editor.
  void ChangeTheRunsGreeting(const std::string& to) {
    const fs::path runs = Workspace(live) / "20_Structure" / "26_Expected_Runs.txt";
    const std::string text = Slurp(runs);
    ASSERT_TRUE(Contains(text, "| " + script.greeting)) << text;
    std::ofstream(runs, std::ios::binary | std::ios::trunc) << live::Replaced(text, "| " + script.greeting, "| " + to);
    script.greeting = to;
  }

  std::vector<std::string> Until(const std::string& milestone, const std::string& runId) const {
    return {"--until", milestone, "--project-folder", Workspace(live).parent_path().string(), "--max-iterations",
            "100", "--run-id", runId};
  }

  Script script;
  LiveRoot live;
};

// One prepared project, published once; each row changes its contract as a user would and goes on the way the row
// names. Every row ends with the program judged by the new contract; a row that publishes adds the next result.
TEST_F(ChangedContract, EachWayOnJudgesTheProgramByTheNewContractAndPublishesTheNextResult) {
  const VelmarisRun first = live.Acceptance("MinGW64", "contract_first", 100);
  ExpectOk(first, "contract_first");
  ASSERT_EQ(CompletedResults(Workspace(live)).size(), 1u);

  struct Row {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> arguments;
    size_t results;             // Completed_Result folders after the row
    const char* argument;       // run by the newest result's program ...
    std::string_view prints;    // ... which prints this
  };
  const std::vector<std::string> acceptance = {"--run", "acceptance:a2z", "--primary-language", "MinGW64",
                                               "--max-iterations", "100", "--run-id", "contract_a2z"};
  const Row rows[] = {
      {"runs changed after publication, START", [this] { ChangeTheRunsGreeting("Hello again from Velmaris"); },
       Until("workflow:project-completed", "contract_start"), 2, "--self-test", "Hello again from Velmaris"},
      {"runs changed after publication, acceptance:a2z",
       [this] { ChangeTheRunsGreeting("Hello once more from Velmaris"); }, acceptance, 3, "--self-test",
       "Hello once more from Velmaris"},
      {"new brief after publication, --until workflow:project-ready",
       [this] {
         // The new brief's runs are written anew by the model, with its own greeting.
         script.greeting = kGreeting;
         script.version = true;
         const VelmarisRun seeded = live.Velmaris({"--run", "definition:seed", "--project-folder",
                                                   Workspace(live).parent_path().string(), "--input-text",
                                                   "A greeting and a 2 + 3 self-test, with a --version command."});
         EXPECT_EQ(seeded.exit_code, 0) << seeded.err;
       },
       Until("workflow:project-ready", "contract_ready"), 3, nullptr, ""},
      {"the new brief's program published by START", [] {}, Until("workflow:project-completed", "contract_publish"),
       4, "--version", "Velmaris smoke 1.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    const std::string runId = row.arguments.back();
    const VelmarisRun run = live.Velmaris(row.arguments);
    ExpectOk(run, runId);
    EXPECT_FALSE(Contains(run.err, "already published")) << run.err;
    const std::vector<fs::path> results = CompletedResults(Workspace(live));
    ASSERT_EQ(results.size(), row.results) << run.err;
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_TRUE(fs::exists(results[i] / "Build" / "main64.exe")) << results[i] << " was not kept whole";
    }
    const std::string readiness = Slurp(Workspace(live) / "37_Readiness" / "37_90_Readiness_Runtime.cfg");
    EXPECT_TRUE(Contains(readiness, "Ready=Yes")) << readiness;
    if (row.argument == nullptr) continue;
    const VelmarisRun program = RunPublished(live, results.back() / "Build" / "main64.exe", row.argument);
    EXPECT_TRUE(Contains(program.out, std::string(row.prints))) << program.out << program.err;
  }
}

// A brief replaced after the test providers' run: the next run derives the ledger and its manifest from the new
// brief before any target is judged, and publishes.
TEST_F(ChangedContract, ABriefReplacedAfterTheTestProvidersRunRebuildsTheLedger) {
  const std::string oldBrief = "Count the words of a text file given by name and print the count as WORDS=<n>.";
  const VelmarisRun created =
      live.Velmaris({"--run", "project:create", "--test-project", "Replaced Brief", "--primary-language", "MinGW64"});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  const std::string folder = workspace.parent_path().string();
  const VelmarisRun seeded =
      live.Velmaris({"--run", "definition:seed", "--project-folder", folder, "--input-text", oldBrief});
  ASSERT_EQ(seeded.exit_code, 0) << seeded.err;
  // The test providers take it as far as they go (the stub stage's split); the ledger is the old brief's then.
  live.Velmaris({"--until", "workflow:project-completed", "--project-folder", folder, "--use-test-providers",
                 "--max-iterations", "40", "--run-id", "replaced_test_providers"});
  const fs::path ledger = workspace / "30_Requirements" / "AcceptanceLedger.csv";
  ASSERT_TRUE(Contains(Slurp(ledger), "WORDS=")) << Slurp(ledger);

  // Replaced, as Quick Start's "Replace it" does, then taken on by the real provider.
  const VelmarisRun replaced = live.Velmaris({"--run", "definition:seed", "--project-folder", folder,
                                              "--input-text", "A greeting and a 2 + 3 self-test printing PASS."});
  ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
  const VelmarisRun run = live.Velmaris({"--until", "workflow:project-completed", "--project-folder", folder,
                                         "--max-iterations", "100", "--run-id", "replaced_live"});
  ExpectOk(run, "replaced_live");
  const std::string text = Slurp(ledger);
  EXPECT_FALSE(Contains(text, "WORDS=")) << text;
  EXPECT_TRUE(Contains(text, "Hello from Velmaris")) << text;
  EXPECT_FALSE(Contains(Slurp(workspace / "30_Requirements" / "IndependentBehaviorManifest.json"), "WORDS="));
  EXPECT_FALSE(Contains(live.StepReports("replaced_live"), "stale or not independently authored"));
  EXPECT_EQ(CompletedResults(workspace).size(), 1u);
}

}  // namespace
}  // namespace velmaris
