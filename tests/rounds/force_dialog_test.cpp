/*
 * Runs the force dialog for one stub at a time on scripted answers and checks which questions it
 * asks and what it leaves in the rows, the outcome and the dialog files. DialogProject replaces
 * the request and sleep seams: a test fills `answers`, calls Settle, which writes the registry and
 * runs the whole dialog, and then reads `tags` for the questions in the order sent. The tests
 * follow the routes from the first question, chosen by depth, role and size, through retries and
 * follow-ups to a split, a MaxRefined leaf or a blocked row.
 */
#include "rounds/force_dialog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "rounds/force_dialog_records.h"
#include "rounds/force_fixture.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string ChildAnswer(std::string_view name, std::string_view purpose) {
  return "===NAME===\r\n" + std::string(name) + "\r\n===ESTIMATEDSIZE===\r\n120\r\n===PURPOSE===\r\n" +
         std::string(purpose) + "\r\n===INTERFACE===\r\nFUNCTION CmdExecute" + std::string(name) +
         "(BYVAL StateRef AS LONG) AS LONG\r\n===DEPENDENCIES===\r\nnone\r\n===CALLERS===\r\nCalcMain\r\n"
         "===GUIDANCE===\r\nKeep it small.\r\n===OWNERFILE===\r\n\r\n";
}

// Two tests replace `Coordinates the sum.` by find and a fixed length of 20. If the sentence were
// reworded, find would return npos and replace would throw std::out_of_range.
constexpr std::string_view kParentAnswer =
    "===PARENT_PURPOSE===\r\nCoordinates the sum.\r\n===PARENT_INTERFACE===\r\nFUNCTION CalcMain() AS LONG\r\n"
    "===PARENT_SPLITNOTES===\r\nThree steps.\r\n===PARENT_GUIDANCE===\r\nCall each child in order.\r\n";

// The opening is cut by position elsewhere: heading 16 characters, line break 2, `yes` 3, line
// break 2, so substr(22) starts at the LF that ends the `yes` line. The reason sentence is removed
// by its length of 25. Changing either text means changing those numbers too.
constexpr std::string_view kMaxRefinedYes =
    "===MAXREFINED===\r\nyes\r\n===PURPOSE===\r\nSums a list.\r\n===INTERFACE===\r\nFUNCTION Deep() AS LONG\r\n"
    "===DEPENDENCIES===\r\nnone\r\n===CALLERS===\r\nS000006\r\n===SPLITNOTES===\r\nOne loop.\r\n"
    "===GUIDANCE===\r\nLoop once.\r\n===MAXREFINED_REASON===\r\nOne loop cannot be split.\r\n";

// A count of 0 gives the CHILDREN heading with nothing below it, which the retry test uses as an
// answer that names no child.
std::string Lines(int count) {
  std::string list = "===CHILDREN===\r\n";
  for (int i = 1; i <= count; ++i) list += "Part" + std::to_string(i) + " | does part " + std::to_string(i) + "\r\n";
  return list;
}

/// A force project whose StubRefinement answers come from a table keyed by the request tag's suffix (the part
/// after the stub id); a list is used one entry per request, its last entry repeated.
class DialogProject : public ForceProject {
 public:
  DialogProject() {
    // With the limit at 1000, the fixture row's 900 is not oversized, while the 5000 that some
    // tests write into column 16 is.
    CurrentProject().SplitThresholdOverride = 1000;
    ForceExchangeSeams().request = [this](int, std::string_view, std::string_view, std::string_view tag,
                                          std::string& answer, std::string& error) {
      // A stub id such as S000004 has 7 characters, so `S000004_force_parent` becomes
      // `_force_parent`. The min keeps substr from throwing on a shorter tag.
      const std::string suffix(tag.substr(std::min<size_t>(7, tag.size())));
      tags.push_back(suffix);
      runtimeAt[suffix] = ReadTextFile(ForceDialogRuntimePath());
      auto found = answers.find(suffix);
      // An exact key wins; without one, keys ending in `*` are tried as prefixes. The loop does
      // not stop at a match, so if several patterns fit, the last in map order is taken.
      if (found == answers.end()) {
        for (auto& [prefix, list] : answers) {
          if (!prefix.empty() && prefix.back() == '*' && suffix.rfind(prefix.substr(0, prefix.size() - 1), 0) == 0) {
            found = answers.find(prefix);
          }
        }
      }
      if (found == answers.end() || found->second.empty()) {
        error = "no answer scripted";
        return 5;
      }
      answer = found->second.front();
      // The last entry stays in the list, so a single answer serves any number of requests, while
      // the first of two is given once and the second from then on.
      if (found->second.size() > 1) found->second.erase(found->second.begin());
      return 0;
    };
    ForceExchangeSeams().sleep = [](int) {};
  }
  // The request lambda holds `this`, so the seams must be reset here; a later request would
  // otherwise reach a destroyed object.
  ~DialogProject() { ResetForceExchangeSeams(); }

  /// The registry holds the root and the rows given; the dialog settles `row`.
  bool Settle(std::string_view row, const std::vector<std::string>& others = {}) {
    // The settled row is added after `others`, so it must not be in `others` too or the registry
    // would hold the stub twice.
    std::string registry = StubRegistryHeader() + "\r\n" + std::string(kRootRow) + "\r\n";
    for (const std::string& other : others) registry += other + "\r\n";
    registry += std::string(row) + "\r\n";
    Write("31_StubRegistry/31_00_Stub_Registry.csv", registry);
    // Just `rows` and `next` start afresh. `tags`, `runtimeAt`, `message` and `outcome` carry
    // over, so a test that settles twice has to clear `tags` before it looks at the first
    // question.
    rows.clear();
    next = 20;
    return RunForceDialogForStub(row, 4, 2, next, rows, message, outcome);
  }
  std::string DialogFile(std::string_view stubId, std::string_view file) const {
    return Read("32_StubDossiers/ForceDialogs/" + std::string(stubId) + "/" + std::string(file));
  }
  bool Asked(std::string_view suffix) const {
    for (const std::string& tag : tags) {
      if (tag == suffix) return true;
    }
    return false;
  }
  /// Answers for the split path up to the children's contracts.
  void ScriptSplit(int count, const std::vector<std::string>& lists) {
    // `count` is the number requested, while the lists may hold another number of lines, which is
    // how a mismatch is produced. The second list answers the retry; without it a retry fails as
    // unscripted. `lists` must not be empty, because front() is taken unchecked.
    answers["_force_split_count"] = {"===CHILD_COUNT===\r\n" + std::to_string(count) + "\r\n===RATIONALE===\r\nsteps\r\n"};
    answers["_force_child_list"] = {lists.front()};
    if (lists.size() > 1) answers["_force_child_list_retry"] = {lists[1]};
    answers["_force_parent"] = {std::string(kParentAnswer)};
    // Nine children are scripted whatever `count` is, because an accepted retry may bring more
    // than were requested, such as 5 instead of 3. The literal 0 in the key limits this scheme to
    // one digit.
    for (int i = 1; i <= 9; ++i) {
      answers["_force_child_0" + std::to_string(i)] = {ChildAnswer("Part" + std::to_string(i), "Computes step " +
                                                                                                  std::to_string(i) + ".")};
    }
  }

  static constexpr std::string_view kRootRow =
      "S000001,Main,ROOT,,00_PBMAIN.bas,Coordinator,Frozen,Complete,Passed,No,1,1,1,Yes,,256,Root,SUB Main(),,"
      "S000004,1,,,NotStarted,,0,,,,No";

  std::map<std::string, std::vector<std::string>> answers;
  std::vector<std::string> tags;
  std::map<std::string, std::string> runtimeAt;  // the runtime section as each question was sent
  // Settle does not reset `message`, so this text would appear in a blocked reason if the dialog
  // reported a stale message; BlockedRowColumns looks for it.
  std::string rows, message = "a sentence of another stub", outcome;
  // Holds the last number used, not the next free one: from 20 the first child becomes S000021,
  // and three children leave 23.
  int32_t next = 20;
};

// `column` counts from 1, and at() throws for one beyond the row. Fields are joined again without
// quoting, so `value` must not contain a comma.
std::string WithColumn(std::string_view row, int column, std::string_view value) {
  std::vector<std::string> fields = SplitFields(row, ',');
  fields.at(column - 1) = std::string(value);
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
  return out;
}

// The chain S000002 to S000006 puts S000007 six steps below the root, where the dialog skips the
// split count. The first answer and the first repair say No; the yes of the second repair is
// enough for acceptance.
TEST(ForceDialog, DepthSixGoesToItsMaxRefinedQuestionAndItsRepairs) {
  DialogProject project;
  std::vector<std::string> chain;
  for (int n = 2; n <= 6; ++n) {
    chain.push_back(WithColumn(WithColumn(kCalcMainRow, 1, FormatStubId(n)), 4, FormatStubId(n - 1)));
  }
  const std::string deep = WithColumn(WithColumn(kCalcMainRow, 1, "S000007"), 4, "S000006");
  project.answers["_force_depth_maxrefined"] = {"===MAXREFINED===\r\nNo\r\n" + std::string(kMaxRefinedYes).substr(22)};
  project.answers["_force_depth_maxrefined_repair_1"] = {"===MAXREFINED===\r\nNo\r\n" +
                                                         std::string(kMaxRefinedYes).substr(22)};
  project.answers["_force_depth_maxrefined_repair_2"] = {std::string(kMaxRefinedYes)};
  ASSERT_TRUE(project.Settle(deep, chain)) << project.message << project.outcome;
  EXPECT_FALSE(project.Asked("_force_split_count"));
  EXPECT_EQ(project.outcome, "Stub accepted as MaxRefined.");
  for (const char* file : {"depth_maxrefined_result_01.md", "depth_maxrefined_repair_1_result.md",
                           "depth_maxrefined_repair_2_result.md"}) {
    EXPECT_FALSE(project.DialogFile("S000007", file).empty()) << file;
  }
  EXPECT_TRUE(Has(project.rows, "MaxRefined"));

  // One step less deep, the stub is asked for its split count.
  project.tags.clear();
  const std::string five = WithColumn(WithColumn(kCalcMainRow, 1, "S000006"), 4, "S000005");
  // Settle now writes S000006 itself, so its entry leaves the chain. The result of this run is
  // ignored, as no split count is scripted and just the first question matters.
  chain.pop_back();
  project.Settle(five, chain);
  EXPECT_EQ(project.tags.front(), "_force_split_count");
}

TEST(ForceDialog, LeafRowsTakeTheLeafQuestionUnlessOversized) {
  struct Case {
    const char* needsSplit;
    const char* size;
    const char* firstQuestion;
  };
  // Against the threshold of 1000, a row of 900 marked No takes the leaf question, 5000 goes to
  // the split count despite its No, and a Yes does so even at 900.
  const Case cases[] = {{"No", "900", "_force_leaf_maxrefined"}, {"No", "5000", "_force_split_count"},
                        {"Yes", "900", "_force_split_count"}};
  for (const Case& c : cases) {
    DialogProject project;
    project.answers["_force_leaf_maxrefined"] = {std::string(kMaxRefinedYes)};
    const std::string row = WithColumn(WithColumn(kCalcMainRow, 10, c.needsSplit), 16, c.size);
    project.Settle(row);
    ASSERT_FALSE(project.tags.empty());
    EXPECT_EQ(project.tags.front(), c.firstQuestion) << c.needsSplit << c.size;
  }
}

// With a target manifest in place, a coordinator row gets the target question first although its
// NeedsSplit is Yes. The refusal of the incomplete answer ends up in the registry row.
TEST(ForceDialog, TheFixtureCoordinatorTakesTheTargetGraphQuestion) {
  DialogProject project;
  project.UseTargetManifest("[Target]\r\nTargetId=calc\r\n");
  std::string noReason(kMaxRefinedYes);
  noReason.replace(noReason.find("One loop cannot be split."), 25, "");
  project.answers["_force_target_maxrefined"] = {noReason};  // every section, but no reason
  const std::string coordinator = WithColumn(kCalcMainRow, 6, "Coordinator");
  EXPECT_FALSE(project.Settle(coordinator));
  EXPECT_EQ(project.tags.front(), "_force_target_maxrefined");
  EXPECT_TRUE(Has(project.rows, "Target graph MaxRefined response was incomplete or unsafe.")) << project.rows;
}

TEST(ForceDialog, ChildListRetriesAndTheirLimits) {
  struct Case {
    int firstLines;
    int retryLines;
    bool blocked;
    const char* gap;
  };
  // Three children are requested in each case, and a first list of 4 forces the retry. The retry
  // need not match either: 5 are accepted with a note, while 9 and 0 block the stub.
  const Case cases[] = {
      {4, 5, false, "- Accepted retried child list with 5 coherent children after the requested count was 3."},
      {4, 9, true, "- Expected 3 children but got 9; raw answer: "},
      // An answer with no list at all says what it lacks.
      {4, 0, true, "- Expected 3 children but got 0: the answer names no child (its CHILDREN section is missing or "
                   "empty); raw answer: "},
  };
  for (const Case& c : cases) {
    DialogProject project;
    project.ScriptSplit(3, {Lines(c.firstLines), Lines(c.retryLines)});
    project.Settle(std::string(kCalcMainRow));
    EXPECT_TRUE(project.Asked("_force_child_list_retry"));
    if (c.blocked) {
      EXPECT_EQ(project.message, "Dialogic force split blocked for S000004.");
      EXPECT_FALSE(project.Asked("_force_parent"));
      // `rows` has no heading line, but StubRegistryDataRows drops the first line, so a dummy `h`
      // line goes in front to keep the first real row.
      const StubRegistryRow row = ParseStubRegistryRow(StubRegistryDataRows("h\r\n" + project.rows).at(0));
      EXPECT_TRUE(Has(row.BlockedReason, "Dialogic force split did not reach a complete contract package. " +
                                             std::string(c.gap)))
          << row.BlockedReason;
      EXPECT_TRUE(Has(row.BlockedReason, "S000004/04c_child_list_retry_result.md.")) << row.BlockedReason;
      EXPECT_TRUE(Has(project.outcome, "- Open gaps: " + std::string(c.gap))) << project.outcome;
    } else {
      // The accepted difference is passed on in the parent's prompt, and a fifth child is asked
      // for: the dialog goes by the 5 lines received, not by the 3 requested.
      EXPECT_TRUE(Has(project.DialogFile("S000004", "parent_contract_prompt_01.md"), c.gap));
      EXPECT_TRUE(project.Asked("_force_child_05"));
    }
  }
}

TEST(ForceDialog, AMatchingListOfThreeIsSplitChildrenBeforeTheParent) {
  DialogProject project;
  project.ScriptSplit(3, {Lines(3)});
  ASSERT_TRUE(project.Settle(std::string(kCalcMainRow))) << project.message << project.outcome;
  EXPECT_FALSE(project.Asked("_force_split_count_retry"));
  EXPECT_FALSE(project.Asked("_force_child_list_retry"));
  // The three questions are the split count, the child list and the parent itself, which is
  // already counted when its request goes out.
  EXPECT_TRUE(Has(project.runtimeAt["_force_parent"], "QuestionCount=3")) << project.runtimeAt["_force_parent"];
  EXPECT_EQ(project.message, "Dialogic force split applied atomically.");
  EXPECT_EQ(project.outcome, "Dialogic split package completed.\r\n- Parent: S000004 CalcMain\r\n"
                             "- Expected children: 3\r\n- Completed children: 3");
  const std::vector<std::string> rows = StubRegistryDataRows("h\r\n" + project.rows);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(StubRegistryField(rows[0], 1) + StubRegistryField(rows[3], 1), "S000021S000004");
  EXPECT_EQ(project.next, 23);
}

TEST(ForceDialog, AnUnchangingGapEndsTheFollowUpsThenTheOneShotQuestionDecides) {
  DialogProject project;
  project.ScriptSplit(3, {Lines(3)});
  // The parent keeps answering with a raw status number, so the same gap comes back after every correction.
  std::string rawStatus(kParentAnswer);
  rawStatus.replace(rawStatus.find("Coordinates the sum."), 20, "Coordinates the sum; returns -1 on bad input.");
  project.answers["_force_parent"] = {rawStatus};
  project.answers["_force_parent_followup_*"] = {rawStatus};
  project.answers["_force_maxrefined"] = {std::string(kMaxRefinedYes)};
  ASSERT_TRUE(project.Settle(std::string(kCalcMainRow))) << project.message << project.outcome;
  EXPECT_FALSE(project.DialogFile("S000004", "followup_parent_result_07.md").empty())
      << project.DialogFile("S000004", "deterministic_qa_result_01.md");
  // The unchanged gap is followed up nine times: file 09 exists and 10 does not. The QuestionCount
  // of 10 below is one more than that. At 900 the stub is not oversized, so MaxRefined is still
  // open to it.
  EXPECT_FALSE(project.DialogFile("S000004", "followup_parent_result_09.md").empty());
  EXPECT_TRUE(project.DialogFile("S000004", "followup_parent_result_10.md").empty());
  const std::string runtime = project.runtimeAt["_force_maxrefined"];
  EXPECT_TRUE(Has(runtime, "Reconstructed one-shot question") && Has(runtime, "QuestionCount=10")) << runtime;
  EXPECT_TRUE(project.Asked("_force_maxrefined"));
  EXPECT_EQ(project.outcome, "Dialogic force path ended at MaxRefined.\r\n- Parent: S000004 CalcMain\r\n"
                             "- Follow-up questions: 9");
  EXPECT_TRUE(Has(project.rows, "MaxRefined"));
}

TEST(ForceDialog, AnOversizedStubWithoutProgressEndsBlocked) {
  DialogProject project;
  // Set before the dialog starts, as the heartbeats checked below are read back from the run
  // manifest. The checks in this test are EXPECTs, so a failing one does not skip the clearing at
  // the end.
  SetCliRunContext("dialog_run", "--run stubs:force-one", project.Workspace());
  project.ScriptSplit(3, {Lines(3)});
  std::string rawStatus(kParentAnswer);
  rawStatus.replace(rawStatus.find("Coordinates the sum."), 20, "Coordinates the sum; returns -1 on bad input.");
  project.answers["_force_parent"] = {rawStatus};
  project.answers["_force_parent_followup_*"] = {rawStatus};
  EXPECT_FALSE(project.Settle(WithColumn(kCalcMainRow, 16, "5000")));
  // The last heartbeat of the dialog is the stop of its follow-up loop; the oversized stub is not offered MaxRefined.
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "No-progress follow-up");
  EXPECT_EQ(RunManifestValue("Detail", "").rfind("No-progress follow-up loop.", 0), 0u) << RunManifestValue("Detail", "");
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "4");
  EXPECT_FALSE(project.Asked("_force_maxrefined"));
  EXPECT_TRUE(Has(project.rows, "package. Split package has open gaps; and oversized stubs cannot be accepted as "
                                "MaxRefined")) << project.rows;
  EXPECT_FALSE(project.DialogFile("S000004", "deterministic_apply_reject.md").empty());
  ClearCliRunContext();
}

// An answer that names no count is no decision: the stub is blocked with the reason, never closed as a leaf.
TEST(ForceDialog, AnUnreadableSplitCountBlocksInsteadOfClosingTheStub) {
  DialogProject project;
  project.answers["_force_split_count"] = {"===CHILD_COUNT===\r\nthree or four\r\n===RATIONALE===\r\nsteps\r\n"};
  // Scripted although it must not be asked: a wrong turn into this route would then close the stub
  // and show up in the checks, not just fail for want of an answer.
  project.answers["_force_maxrefined"] = {std::string(kMaxRefinedYes)};
  EXPECT_FALSE(project.Settle(std::string(kCalcMainRow)));
  EXPECT_FALSE(project.Asked("_force_maxrefined"));
  EXPECT_FALSE(project.Asked("_force_parent"));
  EXPECT_TRUE(Has(project.outcome, "The split count answer could not be read: it holds no CHILD_COUNT section with "
                                   "a number. See "))
      << project.outcome;
  EXPECT_TRUE(Has(project.outcome, "S000004/02_split_count_result.md")) << project.outcome;
  EXPECT_FALSE(Has(project.rows, "MaxRefined")) << project.rows;
}

TEST(ForceDialog, BlockedRowColumns) {
  DialogProject project;  // nothing scripted: the split count question fails
  EXPECT_FALSE(project.Settle(std::string(kCalcMainRow)));
  const StubRegistryRow row = ParseStubRegistryRow(StubRegistryDataRows("h\r\n" + project.rows).at(0));
  const StubRegistryRow old = ParseStubRegistryRow(kCalcMainRow);
  EXPECT_EQ(row.StubID + row.StubName + row.StubType + row.ParentID + row.OwnerFile + row.NodeRole,
            old.StubID + old.StubName + old.StubType + old.ParentID + old.OwnerFile + old.NodeRole);
  EXPECT_EQ(row.LifecycleState + "|" + row.CompletenessState + "|" + row.QaState + "|" + row.NeedsSplit + "|" +
                row.ImplementationReady + "|" + row.NeedsCleanup,
            "Blocked|Incomplete|Blocked|Yes|No|No");
  // Packs three rounds into one number: created 1, assigned 2 and finalized 0 give 100 + 20 + 0 =
  // 120, the same rounds as in the source row.
  EXPECT_EQ(row.RoundCreated * 100 + row.RoundAssigned * 10 + row.RoundFinalized, 120);
  EXPECT_EQ(row.EstimatedSize, 900);
  EXPECT_EQ(row.CompletionIndex, 4);
  EXPECT_EQ(row.CompletionState + "|" + row.NeedsRevisit + "|" + row.CoverageRefs, "NotStarted|No|REQ1;REQ2");
  // The gap is this dialog's own failure, never a sentence left by an earlier stub.
  EXPECT_TRUE(Has(row.BlockedReason, "package. - ")) << row.BlockedReason;
  EXPECT_FALSE(Has(row.BlockedReason, "another stub")) << row.BlockedReason;
}

TEST(ForceDialog, NineOfNineIsRefusedWhenApplied) {
  DialogProject project;
  // Nine lines match the nine requested, so the children are asked for and the refusal comes only
  // when the split is applied. In the retry test, nine against a request of 3 stops before the
  // parent question.
  project.ScriptSplit(9, {Lines(9)});
  EXPECT_FALSE(project.Settle(std::string(kCalcMainRow)));
  EXPECT_TRUE(project.Asked("_force_child_09"));
  EXPECT_EQ(StubRegistryDataRows("h\r\n" + project.rows).size(), 1u);  // only the blocked parent, no child
  EXPECT_TRUE(Has(project.rows, "- Atomic force split rejected because the actual child count is outside the accepted "
                                 "range.")) << project.rows;
}

}  // namespace
}  // namespace velmaris
