/*
 * Checks the rule-based review of a parent's child contracts, which returns one line per gap and
 * an empty string when there is none. The larger tests pass whole packages through the Qa helper,
 * and the smaller ones call the text tests that the rules build on. What counts as off target
 * depends on the approved files in the open project, so each test sets up its own StageProject
 * first. The last two tests cover the depth of a stub, found by following parent ids through the
 * registry.
 */
#include "rounds/contract_qa.h"

#include <gtest/gtest.h>

#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";

// Parent sections that pass every parent-level row.
constexpr std::string_view kPurpose = "Coordinates the table report.";
constexpr std::string_view kInterface = "FUNCTION ReportMain(BYVAL StateRef AS LONG) AS LONG";
constexpr std::string_view kSplitNotes = "Three steps.";
constexpr std::string_view kGuidance = "Call each child in order.";

// The row goes through the production writer, so its columns match what the reader expects.
std::string Row(std::string_view id, std::string_view parent) {
  StubRegistryRow row;
  row.StubID = std::string(id);
  row.StubName = "Node";
  row.ParentID = std::string(parent);
  std::string text;
  AppendStubRegistryRow(text, row);
  return text;
}

// Rows are joined without a separator, so this relies on AppendStubRegistryRow ending each one
// with a line break.
std::string Registry(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
  std::string text = StubRegistryHeader() + "\r\n";
  for (const auto& [id, parent] : rows) text += Row(id, parent);
  return text;
}

// Keeps the parent's purpose, interface and split notes fixed, so a gap can come only from the
// children, their count or the guidance.
std::string Qa(int expected, std::string_view children, std::string_view guidance = kGuidance) {
  return DeterministicContractQa(expected, children, kPurpose, kInterface, kSplitNotes, guidance);
}

TEST(ContractQa, CleanPackagePasses) {
  StageProject project;
  // Each child is one line of seven fields split by bars. The first line ends with a line break
  // and the last doesn't, and the count is still 2.
  EXPECT_EQ(Qa(2, "Lexer|100|Scans words|FUNCTION A(BYVAL S AS LONG) AS LONG|none|parent|tokenise\r\n"
                  "Parser|100|Builds tree|FUNCTION B(BYVAL S AS LONG) AS LONG|none|parent|parse"),
            "");
}

struct QaCase {
  std::string_view what;
  std::string_view children;
  std::string_view guidance;
  // The complete expected result, so a row also proves that no other rule fired. Empty means no
  // gaps.
  std::string_view gaps;
};

TEST(ContractQa, RowsOneToSeven) {
  StageProject project;
  // The file names COFF but not RVA. The mention alone is enough, whatever the sentence says about
  // it, so the COFF row passes while the RVA table row is reported.
  project.Write("10_Definition/12_Approved_Description.txt", "A table report. Uses Coff files? No: coffee.");
  // The number that opens each name is the rule under test. Gaps aren't merged: two children with
  // an Init give the same line twice. A negation in the line lifts rules 5 and 7d but not 7f,
  // where "never returns VL_ERR_X" is still a gap. Rule 7f is met once the guidance names the
  // constant, as in "2 declared constants".
  const QaCase cases[] = {
      {"1 ellipsis", "A|1|x...|i|d|c|g", kGuidance,
       "- Contract text must not contain ellipses or variadic API shapes."},
      {"2 raw status", "A|1|p|returns -1 on bad input|d|c|g", kGuidance,
       "- Return codes must use named status constants, not raw -1 or -2 magic numbers."},
      {"2 declared constants", "A|1|p|VL_ERR_BAD (-1) returns -1 on bad input|d|c|g",
       "Uses VL_ERR_BAD.", ""},
      {"3 RVA table", "A|1|p|builds the RVA table|d|c|g", kGuidance,
       "- Off-target contract: rewrite stale previous-project concepts toward the active approved project."},
      {"3 RVAs is no whole word", "A|1|p|counts RVAs|d|c|g", kGuidance, ""},
      {"3 COFF mentioned by the approved text", "A|1|p|reads COFF|d|c|g", kGuidance, ""},
      {"4 mixed policy", "A|1|p|i|d|c|g", "Return raw child status codes after translating them.",
       "- Parent mixes raw child status returns with translation wording without declaring the policy in "
       "PARENT_INTERFACE."},
      {"5a Init twice", "A|1|p|A_Init(x)|d|c|g\r\nB|1|p|B_Init(x)|d|c|g", "Stateless children.",
       "- Stateless children must not define Init procedures.\r\n"
       "- Stateless children must not define Init procedures."},
      {"5b/5c Done and static", "A|1|p|A_Done(x)|d|c|keeps static counters", "Stateless children.",
       "- Stateless children must not define Done procedures.\r\n"
       "- Stateless children must not use static mutable state."},
      {"5 negation exempts the line", "A|1|p|A_Init(x)|d|c|must not keep state", "Stateless children.", ""},
      {"6 count", "A|1|p|i|d|c|g", kGuidance, "- Child contract line count does not match expected child count."},
      {"7a generic", "A|1|reports ready state|i|d|c|g", kGuidance,
       "- Child A describes generic ready/completed behavior instead of target-domain work."},
      {"7b interface", "A|1|p|IsCompleted|d|c|g", kGuidance,
       "- Child A interface is generic readiness/completion text."},
      {"7c typedef", "A|1|p|typedef struct T|d|c|g", kGuidance,
       "- Child A must not invent C-style public typedefs or enums outside the active language preset."},
      {"7d callback", "A|1|p|i|d|c|Uses a callback table", kGuidance,
       "- Child A must not invent callback protocols."},
      {"7d negation", "A|1|p|i|d|c|Do not use callbacks", kGuidance, ""},
      {"7e sibling", "A|1|p|i|d|c|calls its sibling", kGuidance,
       "- Child A must not expose sibling callers or sibling call order."},
      {"7f constants without parent", "A|1|p|returns VL_ERR_X|d|c|g", kGuidance,
       "- Child A references named status constants without parent-owned return-code declarations."},
      {"7f even under negation", "A|1|p|i|d|c|never returns VL_ERR_X", kGuidance,
       "- Child A references named status constants without parent-owned return-code declarations."},
  };
  for (const QaCase& c : cases) {
    // The expected count matches the lines given, except in the count row, where it is one too
    // high so that rule 6 fires.
    const int expected = CountNonEmptyLines(c.children) + (std::string_view(c.what) == "6 count" ? 1 : 0);
    EXPECT_EQ(Qa(expected, c.children, c.guidance), c.gaps) << c.what;
  }
}

// A line of blanks is skipped like an empty one, so five lines give 3 children. Zero expected
// children with no text is a match, not a gap.
TEST(ContractQa, ChildLineCountIgnoresBlankLines) {
  StageProject project;
  EXPECT_EQ(CountNonEmptyLines("A|1\r\n\r\nB|1\r\n  \r\nC|1\r\n"), 3);
  EXPECT_EQ(Qa(3, "A|1|p|i|d|c|g\r\n\r\nB|1|p|i|d|c|g\r\nC|1|p|i|d|c|g"), "");
  EXPECT_EQ(Qa(0, ""), "");
  EXPECT_EQ(Qa(2, ""), "- Child contract line count does not match expected child count.");
}

// Naming a constant next to its number, as in "VL_ERR_BAD (-1)", clears the whole text, even the
// bare -1 before it. Whole terms ignore case and treat an underscore as a word boundary, so WRITE
// is found in VL_WRITE but VLWRITE isn't. "knowledge" contains the letters "no" without being a
// negation.
TEST(ContractQa, TextTests) {
  EXPECT_TRUE(UsesRawStatusNumbers("Status: returns -1 on error"));
  EXPECT_FALSE(UsesRawStatusNumbers("Status: returns -1 on error; VL_ERR_BAD (-1)"));
  EXPECT_TRUE(UsesRawStatusNumbers("-1 for a bad line"));
  EXPECT_FALSE(UsesRawStatusNumbers("returns 0"));
  EXPECT_TRUE(ContainsWholeTerm("uses the coff reader.", "COFF"));
  EXPECT_FALSE(ContainsWholeTerm("drinks COFFEE", "COFF"));
  EXPECT_FALSE(ContainsWholeTerm("VL_WRITE(x)", "VLWRITE"));
  EXPECT_TRUE(ContainsWholeTerm("VL_WRITE(x)", "WRITE"));
  EXPECT_TRUE(HasNegationWords("no state"));
  EXPECT_TRUE(HasNegationWords("prohibited"));
  EXPECT_FALSE(HasNegationWords("knowledge"));
  EXPECT_TRUE(HasNegationWords("A|1|Never|x"));  // a column that opens with the word
}

TEST(ContractQa, OffTargetTermsNeedTheApprovedText) {
  StageProject project;
  EXPECT_TRUE(ContainsOffTargetTerms("writes a PE32 linker"));  // nothing approved: every term counts
  EXPECT_FALSE(ApprovedTextMentions("COFF"));
  // Approval works term by term: this line covers PE32 linker and COFF, but a text that also
  // speaks of IMPORT/EXPORT tables stays off target. A blank term is never mentioned, whatever the
  // file holds.
  project.Write("20_Structure/23_Commands.txt", "link: the pe32 linker with coff input");
  EXPECT_TRUE(ApprovedTextMentions(" coff "));
  EXPECT_FALSE(ApprovedTextMentions("  "));
  EXPECT_FALSE(ContainsOffTargetTerms("writes a PE32 linker reading COFF"));
  EXPECT_TRUE(ContainsOffTargetTerms("writes a PE32 linker with IMPORT/EXPORT tables"));
  // The target manifest counts as approved text too.
  EXPECT_TRUE(ContainsOffTargetTerms("fills the RVA table"));
  // The "rva" inside the target id is enough to approve the RVA table.
  project.Write("30_Requirements/TargetScope.manifest.cfg", "[Target]\r\nTargetId=rva-writer\r\n");
  EXPECT_FALSE(ContainsOffTargetTerms("fills the RVA table"));
}

TEST(BranchDepth, WalksTheParentChain) {
  StageProject project;
  // S000005 is its own parent, and S000006 and S000007 are each other's.
  project.Write(kRegistry, Registry({{"S000001", ""},
                                     {"S000002", "s000001"},
                                     {"S000003", "S000002"},
                                     {"S000005", "S000005"},
                                     {"S000006", "S000007"},
                                     {"S000007", "S000006"}}));
  struct DepthCase {
    std::string_view id, parent;
    int depth;
  };
  // The depth is the number of steps up the chain: S000003 goes to S000002 and then S000001, which
  // gives 2. A stub that is its own parent stops after one step, and the two-stub loop is cut off
  // at 64. A parent that isn't in the registry still counts as one step.
  const DepthCase cases[] = {
      {"S000001", "", 0},        {"S000002", "S000001", 1}, {"S000003", "S000002", 2},
      {"S000005", "S000005", 1}, {"S000006", "S000007", 64}, {"S000009", "S000404", 1},
  };
  for (const DepthCase& c : cases) EXPECT_EQ(StubBranchDepth(Row(c.id, c.parent)), c.depth) << c.id;
}

// With no registry to follow, a named parent still counts as one step and an empty one as none.
TEST(BranchDepth, MissingRegistryCountsOneStep) {
  StageProject project;
  EXPECT_EQ(StubBranchDepth(Row("S000003", "S000002")), 1);
  EXPECT_EQ(StubBranchDepth(Row("S000001", "")), 0);
}

}  // namespace
}  // namespace velmaris
