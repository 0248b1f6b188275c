#include "definition/runs_contract.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "definition/expected_runs_stage.h"
#include "definition/stage_approvals.h"
#include "definition/structure_brief.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "support/converter_project.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

using Standing = RunsContractStanding;

constexpr const char* kShownFile = "20_Structure/26_Expected_Runs.txt";
constexpr const char* kHeldFile = "20_Structure/26_Held_Back_Runs.txt";
constexpr const char* kRecordFile = "20_Structure/structure_brief.cfg";
constexpr const char* kMarkerFile = "20_Structure/26_Runs_Pair.pending";

const std::string& kShown = kConverterShownRuns;
const std::string& kHeld = kConverterHeldBackRuns;
constexpr const char* kBrief = kConverterBrief;

/// The converter's project with its structure lists and the pair written by the test providers.
void ConverterProject(const StageProject& project) {
  WriteConverterProject(project);
  // As a provider leaves them: written by the test providers, not the user's.
  SetStructureBriefKeys({{"RunsWrittenBy", std::string(kTestProviderName)}});
}

std::string Path(const StageProject& project, const char* relative) { return JoinPath(project.Workspace(), relative); }

std::string OtherDigest() { return std::string(64, 'a'); }

// Each standing of the pair: its name and words, what Approve, the steps of a run (the structure's need) and the
// program's judge (the load) make of it.
TEST(RunsContract, EachStandingIsNamedAndEveryReaderTakesItTheSameWay) {
  using Need = StructureStanding::Need;
  struct Case {
    const char* name;
    std::function<void(const StageProject&)> change;
    Standing standing;
    const char* line;  // a part of the standing's line
    Need need;         // what a run of START, --until or acceptance:a2z does: go on, ask again or stop
    bool loads;        // the program is judged by the pair
    bool judgedAgain;  // a readiness run or a published result of the contract before no longer stands
  };
  const auto approve = [](const StageProject&) {
    std::string message;
    ASSERT_TRUE(ApproveStructure(message)) << message;
  };
  const Case cases[] = {
      {"as written", [](const StageProject&) {}, Standing::kWritten, "were written by Test Provider", Need::kNone,
       true, false},
      {"approved", approve, Standing::kApproved, "approved with the structure", Need::kNone, true, false},
      {"saved by the user", [](const StageProject&) {
         std::string message;
         ASSERT_TRUE(RunsContractSave(kShown, ReplaceAll(kHeld, "body temperature", "a fever"), message)) << message;
       },
       Standing::kUsers, "your own", Need::kNone, true, true},
      {"changed outside after the approval",
       [&](const StageProject& p) {
         approve(p);
         p.Write(kHeldFile, ReplaceAll(kHeld, "F=98", "F=98.6"));
       },
       Standing::kChangedAfterApproval, "changed after the structure's approval", Need::kNone, true, true},
      {"changed after publication",
       [&](const StageProject& p) {
         approve(p);
         RunsContractNotePublished();
         p.Write(kShownFile, ReplaceAll(kShown, "boiling water", "water boils"));
       },
       Standing::kChangedAfterPublication, "changed after the published result", Need::kNone, true, true},
      {"a new brief after publication",
       [&](const StageProject& p) {
         approve(p);
         RunsContractNotePublished();
         p.Write("10_Definition/12_Approved_Description.txt", std::string(kBrief) + " It rounds down.");
       },
       Standing::kOtherBrief, "written for an earlier brief", Need::kLists, true, true},
      {"both files missing",
       [](const StageProject& p) {
         RemoveFile(Path(p, kShownFile));
         RemoveFile(Path(p, kHeldFile));
       },
       Standing::kMissing, "are missing", Need::kRuns, false, true},
      {"the held-back file deleted", [](const StageProject& p) { RemoveFile(Path(p, kHeldFile)); },
       Standing::kNotWhole, "26_Held_Back_Runs.txt are missing: the pair is not whole", Need::kRunsUnusable, false, true},
      {"the held-back file emptied", [](const StageProject& p) { p.Write(kHeldFile, ""); }, Standing::kNotWhole,
       "26_Held_Back_Runs.txt are empty", Need::kRunsUnusable, false, true},
      {"the shown file deleted", [](const StageProject& p) { RemoveFile(Path(p, kShownFile)); }, Standing::kNotWhole,
       "26_Expected_Runs.txt are missing while the held-back runs", Need::kRunsUnusable, false, true},
      {"the held-back file a link",
       [](const StageProject& p) {
         p.Write("elsewhere.txt", kHeld);
         RemoveFile(Path(p, kHeldFile));
         ASSERT_EQ(::symlink(Path(p, "elsewhere.txt").c_str(), Path(p, kHeldFile).c_str()), 0);
       },
       Standing::kNotWhole, "is a link or another kind of file", Need::kRunsUnusable, false, true},
      {"the shown file a folder",
       [](const StageProject& p) {
         RemoveFile(Path(p, kShownFile));
         ASSERT_TRUE(MakeFolderTree(Path(p, kShownFile)));
       },
       Standing::kNotWhole, "26_Expected_Runs.txt is a folder", Need::kRunsUnusable, false, true},
      {"a damaged record", [](const StageProject& p) { p.Write(kRecordFile, "[Brief]\r\nRunsBrief=3f9\r\n"); },
       Standing::kNotWhole, "is damaged (its RunsBrief is not a digest)", Need::kRunsUnusable, true, false},
      {"a record without its section", [](const StageProject& p) { p.Write(kRecordFile, "RunsBrief"); },
       Standing::kNotWhole, "is damaged (it has no [Brief] section)", Need::kRunsUnusable, true, false},
      {"of another brief",
       [](const StageProject&) { SetStructureBriefKeys({{"RunsBrief", OtherDigest()}}); }, Standing::kOtherBrief,
       "written for an earlier brief", Need::kRuns, true, false},
      {"the test providers', now that a real provider takes the stage",
       [](const StageProject& p) { p.UseTestProviders(false); }, Standing::kTestProviders,
       "written by the test providers", Need::kRuns, true, false},
      {"not parsing",
       [](const StageProject& p) { p.Write(kShownFile, ReplaceAll(kShown, "END RUN\r\n\r\nRUN 2", "RUN 2")); },
       Standing::kUnreadable, "do not parse: ", Need::kRunsUnusable, false, true},
      {"a project made before held-back runs",
       [](const StageProject& p) {
         RemoveFile(Path(p, kHeldFile));
         p.Write(kRecordFile, "[Brief]\r\n");
       },
       Standing::kWritten, "made before held-back runs existed: it is judged by its shown runs alone", Need::kNone,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageProject project;
    ConverterProject(project);
    const std::string contract = RunsContractDigest();
    c.change(project);
    const RunsContractState state = RunsContractStandingNow();
    EXPECT_EQ(RunsContractDigest() != contract, c.judgedAgain);
    EXPECT_EQ(RunsContractStandingName(state.standing), RunsContractStandingName(c.standing));
    EXPECT_NE(state.line.find(c.line), std::string::npos) << state.line;
    EXPECT_EQ(state.line.find('\n'), std::string::npos) << "one line: " << state.line;
    EXPECT_EQ(state.Usable(), c.need == Need::kNone || c.standing == Standing::kChangedAfterPublication)
        << state.line;
    if (!state.Usable()) {
      EXPECT_FALSE(state.wayOn.empty());
    }
    if (c.standing == Standing::kChangedAfterPublication) {
      // The terminal's way on is the one that publishes, as the line promises.
      EXPECT_NE(state.wayOn.find("--until workflow:project-completed"), std::string::npos) << state.wayOn;
    }
    EXPECT_EQ(JudgeStructureStanding().need, c.need);
    ExpectedRunsParse parsed;
    EXPECT_EQ(RunsContractLoad(parsed), c.loads) << parsed.error;
    if (c.loads && c.standing != Standing::kNotWhole && !state.withoutHeldBack) {
      ASSERT_EQ(parsed.heldBackRuns.size(), 1u);
      EXPECT_EQ(parsed.heldBackRuns[0].arguments, (std::vector<std::string>{"--to-f", "37"}));
    }
    // Approve and Mark Ready take only what a run would go on with.
    std::string marked;
    EXPECT_EQ(MarkCodeContextReady(marked), c.need == Need::kNone) << marked;
    if (CurrentProject().StructureApproved == 0) {
      std::string message;
      EXPECT_EQ(ApproveStructure(message), c.need == Need::kNone) << message;
      if (c.need == Need::kRunsUnusable) {
        EXPECT_NE(message.find(state.line.substr(0, 40)), std::string::npos) << message;
      }
    }
  }
}

// The user's save of the pair: checked as a pair, written whole, refused whole with the parser's message.
TEST(RunsContract, TheUsersSaveIsCheckedAsAPair) {
  struct Case {
    const char* name;
    std::string shown;
    std::string held;
    bool saved;
    const char* message;   // a part of the message
    const char* writer;    // who the runs are of after it
  };
  const Case cases[] = {
      {"the pair as stored", kShown, kHeld, true, "unchanged; nothing was saved", "Test Provider"},
      {"the pair as stored, other line ends", ReplaceAll(kShown, "\r\n", "\n"), ReplaceAll(kHeld, "\r\n", "\n"), true,
       "unchanged", "Test Provider"},
      {"a title changed", ReplaceAll(kShown, "boiling water", "water boils"), kHeld, true, "were saved in",
       "the user"},
      {"held-back runs without their heading: it is added", kShown,
       kHeld.substr(std::string("HELD-BACK RUNS:\r\n").size()), true, "unchanged", "Test Provider"},
      {"a held-back run put among the shown runs", kShown + "\r\n" + kHeld, "HELD-BACK RUNS:\r\n", false,
       "held-back runs are kept from the programmer in the Held-Back Runs (", "Test Provider"},
      {"no held-back run of a value", kShown, "HELD-BACK RUNS:\r\n", false,
       "no held-back run gives \"--to-f\" a value none of the shown runs uses", "Test Provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageProject project;
    ConverterProject(project);
    std::string message;
    EXPECT_EQ(RunsContractSave(c.shown, c.held, message), c.saved) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(StructureBriefValue("RunsWrittenBy"), c.writer);
    if (!c.saved) {
      EXPECT_EQ(project.Read(kShownFile), kShown) << "nothing written";
      EXPECT_EQ(project.Read(kHeldFile), kHeld);
      continue;
    }
    ExpectedRunsParse parsed;
    ASSERT_TRUE(RunsContractLoad(parsed)) << parsed.error;
    EXPECT_EQ(parsed.runs.size(), 2u);
    EXPECT_EQ(parsed.heldBackRuns.size(), 1u);
  }
}

// A write of the pair cut off by a kill: before its marker the pair stays as it was, after it the write is finished.
TEST(RunsContract, AWriteCutOffByAKillIsDroppedOrFinished) {
  StageProject project;
  ConverterProject(project);
  const std::string newHeld = ReplaceAll(kHeld, "F=98", "F=98.6");
  // Killed after the pending files, before the marker.
  project.Write(std::string(kShownFile) + ".pending", "half");
  project.Write(std::string(kHeldFile) + ".pending", newHeld);
  EXPECT_EQ(RunsContractStandingNow().standing, Standing::kWritten);
  EXPECT_EQ(project.Read(kHeldFile), kHeld);
  EXPECT_FALSE(project.Exists(std::string(kHeldFile) + ".pending"));
  // Killed after the shown file's rename: the held-back file and the record follow.
  project.Write(std::string(kHeldFile) + ".pending", newHeld);
  project.Write(kMarkerFile, "[Pair]\r\nRunsWrittenBy=the user\r\n");
  EXPECT_EQ(RunsContractStandingNow().standing, Standing::kUsers);
  EXPECT_EQ(project.Read(kHeldFile), newHeld);
  EXPECT_FALSE(project.Exists(kMarkerFile));
}

// A stop about a run names the part of the Structure window and the file that hold it.
TEST(RunsContract, ACorrectionNamesThePartAndFileThatHoldTheRun) {
  StageProject project;
  ConverterProject(project);
  const struct {
    int run;
    std::string place;
  } cases[] = {
      {2, "it is a shown run; correct it in the Structure window's Expected Runs (" + Path(project, kShownFile) +
              ")"},
      {3, "it is a held-back run; correct it in the Structure window's Held-Back Runs (" + Path(project, kHeldFile) +
              ")"},
      {0, "correct it in the Structure window's Expected Runs ("},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpectedRunsCorrectionText(c.run).rfind(c.place, 0), 0u) << ExpectedRunsCorrectionText(c.run);
  }
}

/// Answers the runs prompts with `answer` (nothing: the provider is down) and counts them.
struct RunsProvider {
  int asked = 0;
  std::string answer;
  RunsProvider() {
    detail::SetScriptedProvider([this](int, std::string_view, std::string_view, std::string& result, std::string&) {
      ++asked;
      result = answer;
      return answer.empty() ? 1 : 0;
    });
  }
  ~RunsProvider() { detail::SetScriptedProvider({}); }
};

// Ask for Runs: a failed request leaves the pair and says so; a runs file that is a link is neither asked for nor
// overwritten; a good answer replaces the pair whole.
TEST(RunsContract, AskingForRunsAgainReplacesThePairOnlyWithAUsableAnswer) {
  StageProject project;
  ConverterProject(project);
  std::string message;
  ASSERT_TRUE(RunsContractSave(ReplaceAll(kShown, "boiling water", "water boils"), kHeld, message)) << message;
  const std::string shown = project.Read(kShownFile);
  RunsProvider provider;

  EXPECT_FALSE(RequestExpectedRunsAlone(message));
  EXPECT_NE(message.find("were left as they were"), std::string::npos) << message;
  EXPECT_EQ(project.Read(kShownFile), shown);
  EXPECT_EQ(project.Read(kHeldFile), kHeld);
  EXPECT_EQ(StructureBriefValue("RunsWrittenBy"), "the user");

  project.Write("mine.txt", kHeld);
  RemoveFile(Path(project, kHeldFile));
  ASSERT_EQ(::symlink(Path(project, "mine.txt").c_str(), Path(project, kHeldFile).c_str()), 0);
  provider.asked = 0;
  EXPECT_FALSE(RequestExpectedRunsAlone(message));
  EXPECT_EQ(provider.asked, 0) << "no paid request for a pair that cannot be written";
  EXPECT_NE(message.find("neither followed nor overwritten"), std::string::npos) << message;
  EXPECT_EQ(GetPathKindNoFollow(Path(project, kHeldFile)), PathKind::Other);
  RemoveFile(Path(project, kHeldFile));

  // A new answer gives the value command a held-back value far from the shown ones.
  provider.answer = kShown + "\r\n" + ReplaceAll(ReplaceAll(kHeld, "--to-f 37", "--to-f 1000"), "F=98", "F=1832");
  EXPECT_TRUE(RequestExpectedRunsAlone(message)) << message;
  EXPECT_EQ(RunsContractStandingNow().standing, Standing::kWritten);
  EXPECT_NE(project.Read(kHeldFile).find("F=1832"), std::string::npos);
  EXPECT_EQ(project.Read(kShownFile).find("HELD-BACK"), std::string::npos);
}

}  // namespace
}  // namespace velmaris
