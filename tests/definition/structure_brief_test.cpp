#include "definition/structure_brief.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "definition/expected_runs.h"
#include "definition/expected_runs_stage.h"
#include "definition/stage_approvals.h"
#include "definition/structure_stage.h"
#include "foundation/project_state.h"
#include "providers/provider_dispatch.h"
#include "providers/test_provider.h"
#include "stubs/acceptance_ledger.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRefined = "10_Definition/11_AI_Refined_Description.txt";
constexpr const char* kRuns = "20_Structure/26_Expected_Runs.txt";
constexpr const char* kHeldBack = "20_Structure/26_Held_Back_Runs.txt";
constexpr const char* kRecord = "20_Structure/structure_brief.cfg";
constexpr const char* kAdds = "A tool that adds numbers; --self-test prints \"SUM=5\".";
constexpr const char* kMultiplies = "A tool that multiplies numbers; --self-test prints \"PRODUCT=6\".";

bool IsRunsPrompt(std::string_view prompt) {
  return prompt.find("Write the expected runs of the program") != std::string_view::npos;
}

/// Every request answered by the test provider, unless `runsAnswer` is set: then the expected-runs requests get it.
/// The prompts are kept.
struct Provider {
  std::vector<std::string> prompts;
  std::string runsAnswer;
  Provider() {
    detail::SetScriptedProvider([this](int, std::string_view prompt, std::string_view, std::string& result,
                                       std::string&) {
      prompts.emplace_back(prompt);
      result = IsRunsPrompt(prompt) && !runsAnswer.empty() ? runsAnswer : FixtureProviderAnswer(prompt);
      return 0;
    });
  }
  ~Provider() { detail::SetScriptedProvider({}); }
  size_t RunsPrompts() const {
    size_t count = 0;
    for (const std::string& prompt : prompts) count += IsRunsPrompt(prompt) ? 1 : 0;
    return count;
  }
};

/// A MinGW64 project whose definition `brief` is approved.
void ApprovedBrief(const StageProject& project, const std::string& brief) {
  InstallRequirementRows();
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write(kRefined, brief);
  project.Write("10_Definition/12_Approved_Description.txt", brief);
  CurrentProject().DescriptionApproved = 1;
}

/// The structure and its runs written by the provider and approved.
void FinishedStructure(Provider&) {
  std::string message;
  ASSERT_TRUE(GenerateStructure(message, "")) << message;
  ASSERT_TRUE(ApproveStructure(message)) << message;
}

// A new brief, by a new raw description or by another approved text, leaves the lists and runs of the old one
// recorded as written for it (also in a project whose structure carries no record yet): the approvals after the
// definition are withdrawn, the structure is refused until written again, and then it is approved as before.
TEST(StructureBrief, ANewBriefMakesTheStructureAndItsRunsStaleUntilWrittenAgain) {
  struct Case {
    const char* name;
    bool withoutRecord;  // a structure written before its record existed
    std::function<void(const StageProject&)> newBrief;
  };
  const auto approveAnother = [](const StageProject& project) {
    project.Write(kRefined, kMultiplies);
    std::string message;
    ASSERT_TRUE(ApproveDefinition(message)) << message;
  };
  const Case cases[] = {
      {"a new raw description", false,
       [&](const StageProject& project) {
         std::string message;
         ASSERT_TRUE(ReplaceRawDescription("Multiply numbers.", message)) << message;
         approveAnother(project);
       }},
      {"another approved text", false, approveAnother},
      {"another approved text, no record", true, approveAnother},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageProject project;
    ApprovedBrief(project, kAdds);
    Provider provider;
    FinishedStructure(provider);
    if (c.withoutRecord) {
      ASSERT_TRUE(DeleteFileIfAny(JoinPath(project.Workspace(), kRecord)));
    }

    c.newBrief(project);
    EXPECT_EQ(CurrentProject().StructureApproved, 0);
    EXPECT_EQ(JudgeStructureStanding().need, StructureStanding::Need::kLists);
    std::string message;
    EXPECT_FALSE(ApproveStructure(message));
    EXPECT_NE(message.find("The structure lists were written for an earlier brief"), std::string::npos) << message;
    EXPECT_NE(message.find("velmaris --run structure:generate --project-folder"), std::string::npos) << message;
    EXPECT_EQ(CurrentProject().StructureApproved, 0);
    EXPECT_FALSE(RequestExpectedRunsAlone(message)) << "runs alone are no runs of an earlier structure";

    provider.prompts.clear();
    ASSERT_TRUE(GenerateStructure(message, "")) << message;
    EXPECT_EQ(provider.RunsPrompts(), 1u);
    EXPECT_NE(provider.prompts.back().find("PRODUCT=6"), std::string::npos) << "asked for the new brief's runs";
    EXPECT_EQ(IniRead(JoinPath(project.Workspace(), kRecord), "Brief", "RunsBrief", ""), ApprovedBriefDigest());
    EXPECT_EQ(JudgeStructureStanding().need, StructureStanding::Need::kNone);
    EXPECT_TRUE(ApproveStructure(message)) << message;
  }
}

// Approving the same text again is no new brief: the structure stays approved and stands.
TEST(StructureBrief, TheSameBriefApprovedAgainKeepsTheStructure) {
  StageProject project;
  ApprovedBrief(project, kAdds);
  Provider provider;
  FinishedStructure(provider);
  std::string message;
  ASSERT_TRUE(ApproveDefinition(message)) << message;
  EXPECT_EQ(CurrentProject().StructureApproved, 1);
  EXPECT_EQ(JudgeStructureStanding().need, StructureStanding::Need::kNone);
}

// The runs of a C program's structure: what each state of them asks for, and what the approval says of it.
TEST(StructureBrief, TheStandingOfTheRuns) {
  using Need = StructureStanding::Need;
  struct Case {
    const char* name;
    std::function<void(const StageProject&)> change;
    Need need;
    const char* reason;  // a part of the reason
  };
  const Case cases[] = {
      {"as written", [](const StageProject&) {}, Need::kNone, ""},
      {"missing",
       [](const StageProject& p) {
         DeleteFileIfAny(JoinPath(p.Workspace(), kRuns));
         DeleteFileIfAny(JoinPath(p.Workspace(), kHeldBack));
       },
       Need::kRuns, "are missing."},
      {"empty, as an editor opened on missing runs leaves them",
       [](const StageProject& p) {
         p.Write(kRuns, "");
         DeleteFileIfAny(JoinPath(p.Workspace(), kHeldBack));
       },
       Need::kRuns, "are missing."},
      {"the shown runs missing beside held-back runs: not whole, never asked again unasked",
       [](const StageProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kRuns)); }, Need::kRunsUnusable,
       "the pair is not whole."},
      {"of an earlier brief",
       [](const StageProject& p) { p.Write(kRecord, "[Brief]\r\nRunsBrief=" + std::string(64, '0') + "\r\n"); },
       Need::kRuns, "were written for an earlier brief."},
      {"by the test providers, now that a real provider takes the stage",
       [](const StageProject& p) { p.UseTestProviders(false); }, Need::kRuns, "were written by the test providers"},
      {"by the test providers, then saved by the user",
       [](const StageProject& p) {
         NoteExpectedRunsSaved();
         p.UseTestProviders(false);
       },
       Need::kNone, ""},
      {"not parsing", [](const StageProject& p) { p.Write(kRuns, "RUN 1: the self-test passes\r\nARGS: --self-test\r\n"); },
       Need::kRunsUnusable, "The expected runs do not parse: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageProject project;
    ApprovedBrief(project, kAdds);
    {
      Provider provider;
      std::string message;
      ASSERT_TRUE(GenerateStructure(message, "")) << message;
    }
    c.change(project);
    const StructureStanding standing = JudgeStructureStanding();
    EXPECT_EQ(standing.need, c.need);
    EXPECT_NE(standing.reason.find(c.reason), std::string::npos) << standing.reason;
    std::string message;
    EXPECT_EQ(ApproveStructure(message), c.need == Need::kNone) << message;
    if (c.need == Need::kNone) continue;
    EXPECT_EQ(message.rfind("The structure is not approved without its expected runs. " + standing.reason, 0), 0u)
        << message;
    for (const char* wayOn : {"Ask for Runs button", "velmaris --run structure:expected-runs --project-folder",
                              "Structure window's Expected Runs (", "START or `velmaris --until "
                              "workflow:project-ready --project-folder"}) {
      EXPECT_NE(message.find(wayOn), std::string::npos) << message;
    }
    EXPECT_EQ(CurrentProject().StructureApproved, 0);
  }
}

// A structure whose runs request failed keeps its lists and is not approved; the runs are then asked for alone, in
// one request, and the structure is approved with them.
TEST(StructureBrief, AStructureWithoutRunsIsNotApprovedAndTheRunsAreAskedForAlone) {
  StageProject project;
  ApprovedBrief(project, kAdds);
  Provider provider;
  provider.runsAnswer = "I can't help with that.";
  std::string message;
  EXPECT_FALSE(GenerateStructure(message, ""));
  EXPECT_EQ(message.rfind("The structure stage stopped at its expected runs. Expected runs failed", 0), 0u) << message;
  EXPECT_NE(message.find("velmaris --run structure:expected-runs"), std::string::npos) << message;
  EXPECT_TRUE(project.Exists("20_Structure/23_Commands.txt"));
  EXPECT_FALSE(project.Exists(kRuns));
  EXPECT_FALSE(ApproveStructure(message));
  EXPECT_NE(message.find("structure:expected-runs"), std::string::npos) << message;

  provider.prompts.clear();
  EXPECT_FALSE(RequestExpectedRunsAlone(message)) << "the provider refuses again";
  EXPECT_EQ(provider.prompts.size(), 3u);
  EXPECT_EQ(provider.RunsPrompts(), 3u) << "no structure request";
  EXPECT_NE(message.find("Ask for the runs alone"), std::string::npos) << message;

  provider.prompts.clear();
  provider.runsAnswer.clear();
  EXPECT_TRUE(RequestExpectedRunsAlone(message)) << message;
  EXPECT_EQ(message, "Expected runs written with Test Provider.");
  ASSERT_EQ(provider.prompts.size(), 1u);
  EXPECT_TRUE(IsRunsPrompt(provider.prompts[0]));
  EXPECT_TRUE(ApproveStructure(message)) << message;
  EXPECT_FALSE(ExpectedRunsChangedAfterApproval());
}

// Runs can be asked for alone only for a structure they can belong to.
TEST(StructureBrief, RunsAloneAreRefusedWithTheWayOn) {
  struct Case {
    const char* name;
    std::function<void(const StageProject&)> setup;
    const char* message;
  };
  const Case cases[] = {
      {"a PowerBASIC project", [](const StageProject& p) { p.SetProfile("PowerBASIC", "POWERBASIC", ""); },
       "Expected runs are written only for a MinGW C program that is not target-scoped; this project has none."},
      {"no approved description",
       [](const StageProject& p) { p.SetProfile("MinGW64", "MINGW64", ""); },
       "Approve the description first: the expected runs are written from it."},
      {"no structure",
       [](const StageProject& p) {
         p.SetProfile("MinGW64", "MINGW64", "");
         p.Write("10_Definition/12_Approved_Description.txt", kAdds);
       },
       "Write the structure first with the Structure window's Run AI or `velmaris --run structure:generate "
       "--project-folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageProject project;
    c.setup(project);
    Provider provider;
    std::string message;
    EXPECT_FALSE(RequestExpectedRunsAlone(message));
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_TRUE(provider.prompts.empty());
  }
}

// Runs saved after the structure's approval are marked until the structure is approved again; the mark names them
// for the steps that use them.
TEST(StructureBrief, RunsSavedAfterTheApprovalAreMarkedUntilTheNextApproval) {
  StageProject project;
  ApprovedBrief(project, kAdds);
  Provider provider;
  {
    std::string message;
    ASSERT_TRUE(GenerateStructure(message, "")) << message;
  }
  NoteExpectedRunsSaved();  // before the approval: nothing to mark
  EXPECT_FALSE(ExpectedRunsChangedAfterApproval());
  std::string message;
  ASSERT_TRUE(ApproveStructure(message)) << message;
  NoteExpectedRunsSaved();
  EXPECT_TRUE(ExpectedRunsChangedAfterApproval());
  EXPECT_NE(JudgeStructureStanding().changedNote.find("were changed after the structure's approval"),
            std::string::npos);
  ASSERT_TRUE(ApproveStructure(message)) << message;
  EXPECT_FALSE(ExpectedRunsChangedAfterApproval());
  EXPECT_TRUE(JudgeStructureStanding().changedNote.empty());
}

// The runs editor's check is the parser's: its first fault by file and line, nothing for runs that read.
TEST(StructureBrief, AnEditOfTheRunsIsCheckedByTheParser) {
  StageProject project;
  ApprovedBrief(project, kAdds);
  Provider provider;
  std::string message;
  ASSERT_TRUE(GenerateStructure(message, "")) << message;
  const std::string good = project.Read(kRuns);
  EXPECT_EQ(ExpectedRunsEditFault(good), "");
  const std::string head = "RUN 1: the self-test passes\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nEXIT: 0\r\n";
  const struct {
    const char* name;
    std::string text;
    const char* fault;
  } cases[] = {
      {"a placeholder", head + "STDOUT EXACTLY:\r\n| SUM=<n>\r\nEND RUN\r\n", "Line 6:"},
      {"an ellipsis", head + "STDOUT EXACTLY:\r\n| SUM=5 ...\r\nEND RUN\r\n", "Line 6:"},
      // Unclosed at the end of the shown runs: named there, at their last line, not in the held-back file.
      {"no END RUN", head + "STDOUT EXACTLY:\r\n| SUM=5\r\n",
       "Line 6: run 1 has no \"END RUN\" before the end of its file."},
  };
  // Each fault names the file it is in: the shown runs, checked with the held-back runs on disk.
  for (const auto& c : cases) {
    const std::string fault = ExpectedRunsEditFault(c.text);
    if (std::string_view(c.fault).rfind("Line ", 0) == 0) {
      EXPECT_EQ(fault.rfind(JoinPath(project.Workspace(), kRuns) + ": " + c.fault, 0), 0u) << c.name << ": " << fault;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
    }
  }
}

}  // namespace
}  // namespace velmaris
