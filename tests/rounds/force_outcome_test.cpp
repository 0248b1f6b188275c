/*
 * Checks how a finished dialog is recorded: ApplyForceSplit turns a package of child lines into
 * child rows and a frozen coordinator, and ApplyMaxRefined turns one answer into a frozen leaf.
 * Both append to the caller's `registry` text, write dossiers and add upstream requests to the
 * ledger file. For both, an accepted case compares the results in detail, and a set of refused
 * cases requires the registry text to stay as it was. The MaxRefined tests first write a chain of
 * ancestors to disk, because the depth of a stub decides whether an oversized one may be accepted.
 */
#include "rounds/force_outcome.h"

#include <gtest/gtest.h>

#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "rounds/force_fixture.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr const char* kLedger = "34_UpstreamTodo/34_00_Upstream_Todo.csv";

// One child per line, with eight fields split by `|`: name, size, purpose, interface,
// dependencies, callers, guidance and owner file. The blank line is not counted as a child, so
// ComputeSum still gets number 02. The owner file is given, empty and a path leading upwards in
// turn; the first is kept, and the other two are replaced by a name built from the child's own,
// such as calcmain_02_computesum.inc.
constexpr std::string_view kPackage =
    "ParseArgs|120|Reads the numbers|FUNCTION CmdExecuteParseargs(BYVAL StateRef AS LONG) AS LONG|none|CalcMain|"
    "Splits the text|parse_args.inc\r\n"
    "\r\n"
    "ComputeSum|900|Adds them|FUNCTION CmdExecuteComputesum(BYVAL StateRef AS LONG) AS LONG|ParseArgs output|"
    "CalcMain|Adds in order|\r\n"
    "WriteResult|5000|Writes result.txt|FUNCTION CmdExecuteWriteresult(BYVAL StateRef AS LONG) AS LONG|none|"
    "CalcMain|OPEN result.txt and PRINT # the total|../../etc/x.inc\r\n";

class ApplyProject : public ForceProject {
 public:
  // At 400, a child of 120 is under the limit and one of 900 is over it; the 900 of ChainRow is
  // oversized as well.
  ApplyProject() { CurrentProject().SplitThresholdOverride = 400; }
};

std::string Dossier(const ApplyProject& project, std::string_view id, std::string_view name) {
  return project.Read("32_StubDossiers/" + std::string(id) + "_" + std::string(name) + ".md");
}

TEST(ApplyForceSplit, ChildrenBeforeTheFrozenCoordinator) {
  ApplyProject project;
  // The last number used: the three children become S000010 to S000012, and `next` ends at 12.
  int32_t next = 9;
  std::string registry = "earlier row\r\n";
  std::string message;
  ASSERT_TRUE(ApplyForceSplit(kCalcMainRow, 3, kPackage, "Coordinates the sum.", "FUNCTION CalcMain() AS LONG",
                              "Three steps.", "Call in order.", "S000001|Interface|expose total|needed", 2, next,
                              registry, message, "No"));
  EXPECT_EQ(message, "Dialogic force split applied atomically.");
  EXPECT_EQ(next, 12);
  // The children come before the parent, whose row lists their ids. They are created and assigned
  // in round 3, one after the round 2 passed in, which is the round the parent is finalized in.
  // ParseArgs with 120 is frozen, ComputeSum with 900 goes to the frontier with NeedsSplit Yes,
  // and WriteResult is recorded with 400 instead of 5000 and frozen. Coverage references are
  // copied from the parent to each child.
  EXPECT_EQ(registry,
            "earlier row\r\n"
            "S000010,CalcMain_01_Parseargs,FEATURE,S000004,parse_args.inc,Leaf,Frozen,Incomplete,Pending,No,3,3,0,Yes,"
            "REQ1;REQ2,120,Reads the numbers,FUNCTION CmdExecuteParseargs(BYVAL StateRef AS LONG) AS LONG,,,0,,,"
            "NotStarted,,0,,No,,\r\n"
            "S000011,CalcMain_02_Computesum,FEATURE,S000004,calcmain_02_computesum.inc,Leaf,Frontier,Incomplete,"
            "Pending,Yes,3,3,0,Yes,REQ1;REQ2,900,Adds them,FUNCTION CmdExecuteComputesum(BYVAL StateRef AS LONG) AS "
            "LONG,,,0,,,NotStarted,,0,,No,,\r\n"
            "S000012,CalcMain_03_Writeresult,FEATURE,S000004,calcmain_03_writeresult.inc,Leaf,Frozen,Incomplete,"
            "Pending,No,3,3,0,Yes,REQ1;REQ2,400,Writes result.txt,FUNCTION CmdExecuteWriteresult(BYVAL StateRef AS "
            "LONG) AS LONG,,,0,,,NotStarted,,0,,No,,\r\n"
            "S000004,CalcMain,FEATURE,S000001,20_CalcMain.inc,Coordinator,Frozen,Complete,Passed,No,1,2,2,Yes,"
            "REQ1;REQ2,900,Coordinates the sum.,FUNCTION CalcMain() AS LONG,,S000010;S000011;S000012,4,S000001,,"
            "NotStarted,,0,,No,,No\r\n");

  const std::string child = Dossier(project, "S000010", "CalcMain_01_Parseargs");
  EXPECT_NE(child.find("- Implementation Ready: No\r\n"), std::string::npos);
  EXPECT_NE(child.find("## Split Notes\r\n- Child created by dialogic force split from S000004.\r\n"),
            std::string::npos);
  EXPECT_NE(child.find("## QA Notes\r\n- QA passed in dialogic force package.\r\n"), std::string::npos);
  const std::string parent = Dossier(project, "S000004", "CalcMain");
  EXPECT_NE(parent.find("- Child contracts are owned by the split package.\r\n"), std::string::npos);
  EXPECT_NE(parent.find("- Called by S000001.\r\n"), std::string::npos);
  EXPECT_NE(parent.find("S000010;S000011;S000012"), std::string::npos);
  EXPECT_EQ(project.Read(kLedger),
            "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status\r\n"
            "T000001,S000001,S000004,2,Interface,expose total,needed,Open\r\n");
}

TEST(ApplyForceSplit, RefusedPackagesChangeNothing) {
  ApplyProject project;
  std::string nine;
  for (int i = 1; i <= 9; ++i) nine += "Child" + std::to_string(i) + "|100|p|i|d|c|g|\r\n";
  struct Case {
    std::string_view row, package, message;
  };
  // One child and nine children are both outside the range, whatever count is requested; the blank
  // line after `Only` does not make a second child. The first case has a valid package, so its
  // refusal is due to the blank row alone.
  const Case cases[] = {
      {"  ", kPackage, "Empty row text."},
      {kCalcMainRow, "Only|100|p|i|d|c|g|\r\n\r\n", "Atomic force split rejected because the actual child count is "
                                                    "outside the accepted range."},
      {kCalcMainRow, nine, "Atomic force split rejected because the actual child count is outside the accepted range."},
  };
  for (const Case& c : cases) {
    int32_t next = 9;
    std::string registry = "kept\r\n";
    std::string message;
    EXPECT_FALSE(ApplyForceSplit(c.row, 2, c.package, "p", "i", "s", "g", "S000001|x|y|z", 2, next, registry, message,
                                 "No"));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(next, 9);
    EXPECT_EQ(registry, "kept\r\n");
  }
  // An upstream request was passed in with each refused call, so a missing ledger shows that the
  // refusal comes before anything is recorded.
  EXPECT_FALSE(project.Exists(kLedger));
  EXPECT_FALSE(project.Exists("32_StubDossiers/S000004_CalcMain.md"));
}

/// A registry whose S000001..S000007 form one chain, each the parent of the next.
void WriteChainRegistry(const ApplyProject& project) {
  std::string text = StubRegistryHeader() + "\r\n";
  for (int n = 1; n <= 7; ++n) {
    StubRegistryRow row;
    row.StubID = FormatStubId(n);
    row.StubName = "Node";
    // S000001 has no parent and is the root, which puts S000006 five steps below it and S000007
    // six.
    row.ParentID = n == 1 ? "" : FormatStubId(n - 1);
    AppendStubRegistryRow(text, row);
  }
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", text);
}

/// The registry row of stub n of the chain, 900 bytes large.
std::string ChainRow(int n) {
  StubRegistryRow row;
  row.StubID = FormatStubId(n);
  row.StubName = "Deep Node";
  row.StubType = "FEATURE";
  row.ParentID = FormatStubId(n - 1);
  row.OwnerFile = "deep.inc";
  row.NodeRole = "Coordinator";
  row.LifecycleState = "Frontier";
  row.RoundCreated = 4;
  row.RoundAssigned = 5;
  row.EstimatedSize = 900;
  // A child id, a Coordinator role and completion values are filled in so that the acceptance test
  // can tell what is reset from what is kept: the child list is emptied and the role becomes Leaf,
  // while the completion fields and NeedsRevisit survive.
  row.ChildIDs = "S000099";
  row.CompletionIndex = 7;
  row.CompletionOverrideDepth = 2;
  row.CompletionContextRefs = "S000002";
  row.NeedsRevisit = "Yes";
  std::string text;
  AppendStubRegistryRow(text, row);
  // The appended row ends in a line break, which is removed to give the bare row text that
  // ApplyMaxRefined is called with.
  return StripTrailingNewlines(text);
}

// The upstream line starts with `|`, so its target is empty; the request is then recorded against
// the stub itself, S000007 in the acceptance test.
constexpr std::string_view kMaxRefinedAnswer =
    "===MAXREFINED===\r\nyes\r\n===PURPOSE===\r\nSums a list.\r\n===INTERFACE===\r\nFUNCTION Deep() AS LONG\r\n"
    "===DEPENDENCIES===\r\nnone\r\n===CALLERS===\r\nS000006\r\n===SPLITNOTES===\r\nOne loop.\r\n"
    "===GUIDANCE===\r\nLoop once.\r\n===MAXREFINED_REASON===\r\nOne loop cannot be split.\r\n"
    "===UPSTREAM_TODOS===\r\n|Doc|describe the loop|clarity; more\r\n";

TEST(ApplyMaxRefined, RefusalsInOrder) {
  ApplyProject project;
  WriteChainRegistry(project);
  const std::string answer(kMaxRefinedAnswer);
  struct Case {
    std::string row, answer, message;
  };
  // Each case has one defect and is otherwise acceptable, so its message points to a single check.
  // S000006 is refused for its 900 against a limit of 400; the cases after it use S000007, which
  // gets past that check. The patterns include line breaks so that they hit one spot: removing
  // `One loop.` with its line break empties SPLITNOTES but leaves the reason sentence whole.
  const Case cases[] = {
      {" ", answer, "Empty row text."},
      {ChainRow(7), ReplaceAll(answer, "\r\nyes\r\n", "\r\nmaybe\r\n"),
       "The final dialog did not justify a MaxRefined outcome."},
      {ChainRow(6), answer,
       "MaxRefined is not allowed for an oversized stub before the branch depth limit. Split it instead."},
      {ChainRow(7), ReplaceAll(answer, "One loop.\r\n", ""), "MaxRefined contract is incomplete."},
      {ChainRow(7), ReplaceAll(answer, "Loop once.", "Fill the RVA table."),
       "MaxRefined contract still contains off-target compiler/app concepts."},
  };
  for (const Case& c : cases) {
    std::string registry = "kept\r\n";
    std::string message;
    EXPECT_FALSE(ApplyMaxRefined(c.row, c.answer, 5, registry, message)) << c.message;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(registry, "kept\r\n");
  }
  EXPECT_FALSE(project.Exists(kLedger));
}

TEST(ApplyMaxRefined, OversizedStubAtTheDepthLimitBecomesAFrozenLeaf) {
  ApplyProject project;
  WriteChainRegistry(project);
  std::string registry;
  std::string message;
  // The same size of 900 that is refused for S000006 passes here, because S000007 has reached the
  // depth limit.
  ASSERT_TRUE(ApplyMaxRefined(ChainRow(7), kMaxRefinedAnswer, 5, registry, message));
  EXPECT_EQ(message, "Stub accepted as MaxRefined.");
  ASSERT_EQ(CountLines(StripTrailingNewlines(registry)), 1);
  const StubRegistryRow row = ParseStubRegistryRow(StripTrailingNewlines(registry));
  EXPECT_EQ(row.StubID, "S000007");
  EXPECT_EQ(row.NodeRole, "Leaf");
  EXPECT_EQ(row.LifecycleState, "Frozen");
  EXPECT_EQ(row.CompletenessState, "Complete");
  EXPECT_EQ(row.QaState, "MaxRefined");
  EXPECT_EQ(row.NeedsSplit, "No");
  EXPECT_EQ(row.RoundCreated, 4);
  EXPECT_EQ(row.RoundAssigned, 5);
  // The finalizing round is the 5 passed to the call, while the created and assigned rounds come
  // from the row.
  EXPECT_EQ(row.RoundFinalized, 5);
  EXPECT_EQ(row.EstimatedSize, 900);
  EXPECT_EQ(row.PurposeSummary, "Sums a list.");
  EXPECT_EQ(row.InterfaceSummary, "FUNCTION Deep() AS LONG");
  EXPECT_EQ(row.ChildIDs, "");
  EXPECT_EQ(row.CompletionIndex, 7);
  EXPECT_EQ(row.CompletionOverrideDepth, 2);
  EXPECT_EQ(row.CompletionContextRefs, "S000002");
  EXPECT_EQ(row.NeedsRevisit, "Yes");
  EXPECT_EQ(row.NeedsCleanup, "No");

  // The space in the stub name `Deep Node` becomes an underscore in the file name. The reason has
  // no section of its own here: it is added as a last line to the split notes.
  const std::string dossier = Dossier(project, "S000007", "Deep_Node");
  EXPECT_NE(dossier.find("One loop.\r\n- MaxRefined reason: One loop cannot be split.\r\n"), std::string::npos);
  EXPECT_NE(dossier.find("- QA state: MaxRefined\r\n"), std::string::npos);
  // The answer's requests are recorded as written: ";" stays inside the reason.
  EXPECT_EQ(project.Read(kLedger),
            "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status\r\n"
            "T000001,S000007,S000007,5,Doc,describe the loop,clarity; more,Open\r\n");
}

}  // namespace
}  // namespace velmaris
