/*
 * Drives whole frontier rounds through RunCurrentStubRound: a registry goes to disk, the scripted
 * provider replies by prompt kind and stub id, and the tests read back rows, run manifest and
 * dossiers. A stub passes through a split decision, a review of that decision, a contract for
 * itself or its children, and a review of the contract; a failure on the way blocks it. StartRun
 * has to come before the round wherever manifest values are checked, because without a
 * command-line run no manifest is written.
 */
#include "rounds/stub_round_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "round_fixture.h"

namespace velmaris {
namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An empty needsSplit leaves the whole section out, which makes the engine fall back on the stub's
// size. CHILDREN stays empty even for a split, since the children are taken from the later
// contract reply.
std::string Decision(std::string_view needsSplit, std::string_view role = "Leaf") {
  std::string answer = "===NODE_ROLE===\r\n" + std::string(role) + "\r\n";
  if (!needsSplit.empty()) answer += "===NEEDS_SPLIT===\r\n" + std::string(needsSplit) + "\r\n";
  return answer + "===PURPOSE===\r\nDecided purpose\r\n===INTERFACE===\r\nDecided interface\r\n===CHILDREN===\r\n";
}

// The last line is a well-formed upstream request, so that a test can check that a round does not
// pass it on to the ledger.
constexpr const char* kLeafContract =
    "===PURPOSE===\r\nLeaf purpose\r\n===INTERFACE===\r\nSUB Leaf()\r\n===DEPENDENCIES===\r\nnone\r\n"
    "===CALLERS===\r\nMain\r\n===SPLITNOTES===\r\nsmall\r\n===GUIDANCE===\r\nadd\r\n===UPSTREAM_TODOS===\r\n"
    "S000001|Param|add x|needs x\r\n";

// The second line of CHILDDETAILS is blank and keeps its number; the third child has no usable size.
constexpr const char* kChildContracts =
    "===PARENT_PURPOSE===\r\nCoordinates\r\n===PARENT_INTERFACE===\r\nSUB Calc()\r\n===PARENT_SPLITNOTES===\r\n"
    "mixed\r\n===CHILDDETAILS===\r\nread input|5000|Reads|SUB R()|none|Calc|loop\r\n\r\n"
    "Calc_03_Sum|0|Sums|SUB S()|none|Calc|add\r\n===UPSTREAM_TODOS===\r\n";

TEST(StubRoundEngine, RefusesWithoutRegistryProviderOrFrontier) {
  RoundProject project;
  std::string message;
  EXPECT_FALSE(RunCurrentStubRound(message));
  EXPECT_EQ(message, "Create the initial stub batch first.");

  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1)});
  // The registry has no frontier stub at this point either, so getting the provider message shows
  // that the provider is checked before the frontier.
  Provider(4).Enabled = 0;
  EXPECT_FALSE(RunCurrentStubRound(message));
  EXPECT_TRUE(Has(message, "is selected for stubrefinement but is disabled.")) << message;
  Provider(4).Enabled = 1;

  // Started only now, so the manifest values below can come from no other call than the next one.
  project.StartRun();
  const std::string before = project.Read(kRoundRegistry);
  EXPECT_FALSE(RunCurrentStubRound(message));
  EXPECT_EQ(message, "No frontier stubs remain. Structural approval may be possible.");
  EXPECT_EQ(RunManifestValue("Detail", ""), "No frontier round is currently open.");
  // An empty frontier has its own exit code, 7; a round that ran without result or could not be
  // written gives 4.
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "7");
  EXPECT_EQ(project.Read(kRoundRegistry), before);
  EXPECT_TRUE(project.prompts.empty());
}

TEST(StubRoundEngine, SplitsTheLowestRoundAndAppendsChildrenAfterTheirParent) {
  RoundProject project;
  CurrentProject().SplitThresholdOverride = 4096;
  // The round-2 stub has no NEEDS_SPLIT answer and a size above the threshold: it splits. Its RoundAssigned is
  // written 2.0; a blocked stub holds the highest id; a round-3 stub waits.
  std::string registry = BuildStubRegistryText({RoundStub("S000001", "Main", "Frozen", 1),
                                                RoundStub("S000002", "Calc", "Frontier", 2, 5000),
                                                RoundStub("S000003", "Later", "Frontier", 3),
                                                RoundStub("S000009", "Stuck", "Blocked", 1)});
  // Hits the first match, which is the Calc row with created 2, assigned 2 and finalized 0; the 7
  // is the length of the text replaced. If the columns ever move and find returns npos, replace
  // throws, so the test cannot go on with an unchanged registry.
  registry.replace(registry.find(",2,2,0,"), 7, ",2,2.0,0,");
  project.Write(kRoundRegistry, registry + "  \r\n\r\n");
  // No yes or no is given, so the size decides: 5000 is above 4096 and the stub splits.
  project.answers[{RoundAsk::Decision, ""}] = {Decision("", "Coordinator")};
  project.answers[{RoundAsk::SplitReview, ""}] = {Pass()};
  project.answers[{RoundAsk::ChildContracts, ""}] = {kChildContracts};
  project.answers[{RoundAsk::DetailReview, ""}] = {Pass("Children are ready.")};
  project.StartRun();

  std::string message;
  ASSERT_TRUE(RunCurrentStubRound(message));
  EXPECT_EQ(message, "Completed frontier round 2. New children, if any, were assigned to round 3.");
  const auto rows = project.Rows();
  // Four rows were written and two children are added. The blank line in CHILDDETAILS yields no
  // row.
  ASSERT_EQ(rows.size(), 6u);
  // New ids continue after the highest id in the registry, here 9 on a blocked stub, and not after
  // the parent's. The children are inserted behind their parent, so S000003 moves to the end and
  // row order no longer follows id order.
  EXPECT_EQ(rows[1].StubID + " " + rows[2].StubID + " " + rows[3].StubID + " " + rows[4].StubID,
            "S000002 S000010 S000011 S000003");
  const StubRegistryRow& parent = rows[1];
  EXPECT_EQ(parent.NodeRole + parent.LifecycleState + parent.NeedsSplit + parent.ImplementationReady,
            "CoordinatorFrozenNoYes");
  // Packs two fields into one number: 2 * 10 + 2 means assigned and finalized in round 2, which
  // also shows that 2.0 was read as 2.
  EXPECT_EQ(parent.RoundAssigned * 10 + parent.RoundFinalized, 22);
  EXPECT_EQ(parent.EstimatedSize, 256);
  EXPECT_EQ(parent.ChildIDs, "S000010;S000011");
  // The texts come from the contract reply and replace both the old ones and those of the split
  // decision.
  EXPECT_EQ(parent.PurposeSummary + "|" + parent.InterfaceSummary, "Coordinates|SUB Calc()");

  const StubRegistryRow& first = rows[2];
  EXPECT_EQ(first.StubName, "Calc_01_ReadInput");
  // Owner file, stub type and coverage are the parent's values, as the child line in the reply has
  // no field for them.
  EXPECT_EQ(first.ParentID + first.OwnerFile + first.StubType + first.CoverageRefs, "S00000220_Work.incExecutionGraphREQ1");
  EXPECT_EQ(first.NodeRole + first.LifecycleState + first.QaState + first.ImplementationReady,
            "UndecidedFrontierPendingYes");
  // 33 stands for created and assigned in round 3, one after the round that was run, so the
  // children wait for the next call.
  EXPECT_EQ(first.RoundCreated * 10 + first.RoundAssigned, 33);
  EXPECT_EQ(first.EstimatedSize, 5000);
  // Derived from the child's own size: 5000 is above the threshold of 4096.
  EXPECT_EQ(first.NeedsSplit, "Yes");
  EXPECT_EQ(rows[3].StubName, "Calc_03_Sum");  // the blank second line keeps its number
  EXPECT_EQ(rows[3].EstimatedSize, 4096);      // no usable size: the threshold, which is not above itself
  EXPECT_EQ(rows[3].NeedsSplit, "No");
  EXPECT_EQ(rows[4].RoundAssigned, 3);          // the round-3 stub was not taken up
  EXPECT_EQ(rows[4].LifecycleState, "Frontier");
  // The blank lines appended to the input are gone, so the file was built anew from its rows.
  EXPECT_EQ(project.Read(kRoundRegistry).find("  \r\n"), std::string::npos);

  // The two new children and S000003 are still on the frontier, yet the step counts as a success
  // with exit code 0.
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Round still has frontier work remaining");
  EXPECT_EQ(RunManifestValue("CurrentFrontier", ""), "3");
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "0");
  EXPECT_TRUE(project.Exists("32_StubDossiers/S000011_Calc_03_Sum.md"));
  // The first contract try carries the split review's issues.
  EXPECT_TRUE(Has(project.prompts.at(2), "Fix these prior QA issues:\r\nPASS\r\n"));
}

TEST(StubRoundEngine, NeedsSplitDecidesOverNodeRoleAndALeafClosesTheRound) {
  RoundProject project;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "Add", "Frontier", 1)});
  // The two answers contradict each other: the role says Coordinator, the split answer says No.
  // The row must end as a Leaf.
  project.answers[{RoundAsk::Decision, ""}] = {Decision("No", "Coordinator")};
  project.answers[{RoundAsk::SplitReview, ""}] = {Pass()};
  project.answers[{RoundAsk::LeafContract, ""}] = {kLeafContract};
  project.answers[{RoundAsk::DetailReview, ""}] = {Pass()};
  project.StartRun();

  std::string message;
  ASSERT_TRUE(RunCurrentStubRound(message));
  EXPECT_EQ(message, "Completed frontier round 1. New children, if any, were assigned to round 2.");
  const StubRegistryRow leaf = project.Rows().at(1);
  // QaState is still Pending although both reviews passed; freezing a stub does not mark its QA as
  // passed.
  EXPECT_EQ(leaf.NodeRole + leaf.LifecycleState + leaf.NeedsSplit + leaf.QaState, "LeafFrozenNoPending");
  EXPECT_EQ(leaf.RoundFinalized, 1);
  // The decision reply offered "Decided purpose" first; the contract, which comes later, wins.
  EXPECT_EQ(leaf.PurposeSummary + "|" + leaf.InterfaceSummary, "Leaf purpose|SUB Leaf()");
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Round complete");
  // Round replies' upstream requests are not recorded in the ledger.
  EXPECT_FALSE(project.Exists("34_UpstreamTodo/34_00_Upstream_Todo.csv") &&
               Has(project.Read("34_UpstreamTodo/34_00_Upstream_Todo.csv"), "add x"));
}

TEST(StubRoundEngine, TheSplitDecisionAndTheReviewVerdictAsRead) {
  struct Case {
    const char* needsSplit;  // "" leaves the section out
    int32_t size;
    const char* splitVerdict;
    const char* role;
    const char* lifecycle;
  };
  const Case cases[] = {
      {"y", 100, "PASS", "Coordinator", "Frozen"},   // Y reads as Yes
      {"maybe", 5000, "PASS", "Coordinator", "Frozen"},  // no yes or no: the size above the threshold splits
      {"maybe", 100, "pass", "Leaf", "Frozen"},      // ... and a small stub stays a leaf; "pass" in any case passes
      {"", 0, "PASS", "Leaf", "Frozen"},             // no section and no size: a leaf
      {"No", 100, "PASS now", "Undecided", "Blocked"},  // a verdict with further words fails
  };
  for (const Case& c : cases) {
    RoundProject project;
    CurrentProject().SplitThresholdOverride = 4096;
    project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "Work", "Frontier", 1, c.size)});
    // The role in the reply is Leaf in these cases, so a Coordinator in the result can come only
    // from the split answer or the size.
    project.answers[{RoundAsk::Decision, ""}] = {Decision(c.needsSplit)};
    // The reply holds nothing but the verdict section, so a missing summary or issue list does not
    // turn a pass into a failure.
    project.answers[{RoundAsk::SplitReview, ""}] = {"===VERDICT===\r\n" + std::string(c.splitVerdict) + "\r\n"};
    // Both kinds of contract are scripted, so a wrong split choice shows up as a wrong role and
    // not as a missing answer.
    project.answers[{RoundAsk::LeafContract, ""}] = {kLeafContract};
    project.answers[{RoundAsk::ChildContracts, ""}] = {kChildContracts};
    project.answers[{RoundAsk::DetailReview, ""}] = {Pass()};
    std::string message;
    // The return value differs between the cases, as the last one ends Blocked; what counts is the
    // row.
    RunCurrentStubRound(message);
    const StubRegistryRow row = project.Rows().at(1);
    EXPECT_EQ(row.NodeRole + " " + row.LifecycleState, std::string(c.role) + " " + c.lifecycle)
        << c.needsSplit << " " << c.size << " " << c.splitVerdict;
  }
}

// Three stubs fail at three depths. S000002 has no scripted decision and gets the provider error,
// S000003 is turned down by the split review, and S000004 passes that review but fails the detail
// review on its three contract tries. One failed stub does not stop the next, and the depth
// reached decides which fields have changed.
TEST(StubRoundEngine, FailuresBlockTheirStubAndTheRoundReportsNoDecomposition) {
  RoundProject project;
  std::vector<StubRegistryRow> registry = {RoundStub("S000001", "Main", "Frozen", 1),
                                           RoundStub("S000002", "Quiet", "Frontier", 1),
                                           RoundStub("S000003", "Rejected", "Frontier", 1),
                                           RoundStub("S000004", "Stubborn", "Frontier", 1)};
  // Starts at 1 to leave the root alone. The child id is there to show which failures clear the
  // list and which keep it.
  for (size_t i = 1; i < registry.size(); ++i) registry[i].ChildIDs = "S000099";
  project.WriteRegistry(registry);
  project.error = "endpoint timed out";
  project.answers[{RoundAsk::Decision, "S000003"}] = {Decision("Yes")};
  project.answers[{RoundAsk::Decision, "S000004"}] = {Decision("No")};
  project.answers[{RoundAsk::SplitReview, "S000003"}] = {Fail("- children lack interfaces")};
  project.answers[{RoundAsk::SplitReview, "S000004"}] = {Pass()};
  project.answers[{RoundAsk::LeafContract, ""}] = {kLeafContract};
  // The fixture hands out one entry per call, so the three distinct texts show which review a
  // later prompt or block reason came from.
  project.answers[{RoundAsk::DetailReview, ""}] = {Fail("- first"), Fail("- second"), Fail("- third")};
  project.StartRun();

  std::string message;
  EXPECT_FALSE(RunCurrentStubRound(message));
  EXPECT_EQ(message, "Round finished with no new decomposition.");
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "4");
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Round finished with no new decomposition");
  // Blocked stubs count as processed too.
  EXPECT_EQ(RunManifestValue("ProcessedStubs", ""), "3");
  const auto rows = project.Rows();
  struct Expected {
    const char* role;
    const char* qa;
    const char* split;
    const char* reason;
    const char* purpose;
    const char* children;
  };
  // The first two stubs fail before their decision is accepted and keep role, purpose and
  // children. The third had its decision applied, hence Leaf, No, "Decided purpose" and no
  // children; the rejected contract's "Leaf purpose" is not taken over. Its block reason is the
  // issue list of the last review.
  const Expected expected[] = {
      {"Undecided", "Failed", "Yes", "Split decision produced no usable result. endpoint timed out", "old purpose",
       "S000099"},
      {"Undecided", "Failed", "Yes", "- children lack interfaces", "old purpose", "S000099"},
      {"Leaf", "Failed", "No", "- third", "Decided purpose", ""},
  };
  // Row 0 is the root, so expected entry i belongs to row i + 1.
  for (size_t i = 0; i < 3; ++i) {
    const StubRegistryRow& row = rows.at(i + 1);
    EXPECT_EQ(row.LifecycleState, "Blocked") << row.StubID;
    EXPECT_EQ(row.NodeRole, expected[i].role) << row.StubID;
    EXPECT_EQ(row.QaState, expected[i].qa) << row.StubID;
    EXPECT_EQ(row.NeedsSplit, expected[i].split) << row.StubID;
    EXPECT_EQ(row.BlockedReason, expected[i].reason) << row.StubID;
    EXPECT_EQ(row.PurposeSummary, expected[i].purpose) << row.StubID;
    EXPECT_EQ(row.ChildIDs, expected[i].children) << row.StubID;
    EXPECT_EQ(row.CompletionState, "Blocked") << row.StubID;  // recomputed after the write
  }
  // Three contract tries, each after the first fixing the previous review's issues.
  int tries = 0;
  // Prompts of the other kinds and stubs are mixed into the same list, so the leaf contract tries
  // are picked out by their opening words and counted.
  for (const std::string& prompt : project.prompts) {
    if (!Has(prompt, "Write a complete implementation-ready contract")) continue;
    ++tries;
    if (tries == 2) {
      EXPECT_TRUE(Has(prompt, "Fix these prior QA issues:\r\n- first\r\n"));
    }
    if (tries == 3) {
      EXPECT_TRUE(Has(prompt, "Fix these prior QA issues:\r\n- second\r\n"));
    }
  }
  EXPECT_EQ(tries, 3);
}

TEST(StubRoundEngine, AFailedRegistryWriteIsReportedAndNothingIsDerived) {
  RoundProject project;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "Add", "Frontier", 1)});
  project.StartRun();
  // While the round runs the registry file turns into a folder, which the rewrite cannot replace.
  const std::string registry = project.Workspace() + "/" + kRoundRegistry;
  // Replaces the table-driven provider of the fixture. The swap happens during the first prompt,
  // when the engine has already read the registry, so the error must come from the write and not
  // from a missing file.
  detail::SetScriptedProvider([&](int, std::string_view, std::string_view, std::string& result, std::string&) {
    std::error_code ignored;
    // Once the path is a folder this is false, so further calls leave it as it is.
    if (std::filesystem::is_regular_file(registry)) {
      std::filesystem::remove(registry, ignored);
      // The inner folder keeps the new one from being empty, so it can be neither overwritten by a
      // file nor removed as an empty directory.
      std::filesystem::create_directories(registry + "/inside", ignored);
    }
    result.clear();
    // The call also fails, so the stub ends Blocked; the round still has to save that and runs
    // into the folder.
    return 5;
  });
  std::string message;
  EXPECT_FALSE(RunCurrentStubRound(message));
  EXPECT_EQ(message, "Could not write the stub registry.");
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "4");
  // Dossiers are derived from the saved registry, so none may appear when saving has failed.
  EXPECT_FALSE(project.Exists("32_StubDossiers/S000002_Add.md"));
}

TEST(StubRoundEngine, WithoutACommandLineRunNoManifestIsWritten) {
  RoundProject project;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "Add", "Frontier", 1)});
  std::string message;
  EXPECT_FALSE(RunCurrentStubRound(message));  // nothing scripted: the stub ends Blocked
  EXPECT_EQ(message, "Round finished with no new decomposition.");
  // The runs folder may exist as long as it is empty.
  EXPECT_FALSE(std::filesystem::exists(CliRunsFolder()) && !std::filesystem::is_empty(CliRunsFolder()));
}

TEST(StubRoundProgressText, LinesAndSummary) {
  RoundProject project;
  project.WriteRegistry({RoundStub("S000001", "Main", "Frozen", 1), RoundStub("S000002", "Add", "Frontier", 1)});
  // The id is blank, which means no stub was completed; the name passed with it is dropped and the
  // line reads (none).
  const std::string text = StubRoundProgressText(2, 5, 3, 1, "  ", "ignored");
  // Compares just the part fed by the arguments; the lines from "- Total" on are taken from the
  // project and its registry.
  EXPECT_EQ(text.substr(0, text.find("- Total")),
            "- Current round: 2\r\n- Frontier before: 5\r\n- Frontier after: 3\r\n- Processed stubs: 1\r\n"
            "- Last completed stub: (none)\r\n");
  EXPECT_TRUE(Has(text, "- Total stubs: 2\r\n- Non-root stubs: 1\r\n- Primary language: "));
  EXPECT_TRUE(Has(text, "\r\n- Template: (none)"));
  // The text ends without a line break, so a caller that appends to it has to add one.
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  EXPECT_TRUE(Has(StubRoundProgressText(1, 1, 1, 1, "S000002", "Add"), "- Last completed stub: S000002 Add\r\n"));
}

}  // namespace
}  // namespace velmaris
