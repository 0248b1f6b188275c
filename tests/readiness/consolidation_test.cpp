/*
 * Runs the consolidation analysis on a staged project and compares the whole report with an
 * expected text, then checks the line rules behind it one at a time. The sample sources feed the
 * first test, where a procedure either becomes a candidate or falls outside a rule. The second
 * test calls the helpers directly and covers runs with no source folder and with no source files.
 */
#include "readiness/consolidation.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text_helpers.h"
#include "support/fixed_clock.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// Only Tiny and Pass are reported. Caller has five meaningful lines, one more than a call-through
// may have, and Open has no END SUB. The seven body lines of Pass count as five: the ' line and
// remainder = x, which begins with the letters REM, are taken as comments.
constexpr const char* kBasic =
    "FUNCTION Tiny() AS LONG\r\n"
    "  FUNCTION = 1\r\n"
    "END FUNCTION\r\n"
    "SUB Caller()\r\n"
    "  a = 1\r\n"
    "  b = 2\r\n"
    "  c = 3\r\n"
    "  d = 4\r\n"
    "  CALL Tiny\r\n"
    "END SUB\r\n"
    "FUNCTION Pass(x AS LONG) AS LONG\r\n"
    "  ' a comment\r\n"
    "  remainder = x\r\n"
    "  a = 1\r\n"
    "  b = 2\r\n"
    "  c = 3\r\n"
    "  d = 4\r\n"
    "  FUNCTION = remainder\r\n"
    "END FUNCTION\r\n"
    "SUB Open()\r\n"
    "  x = 1\r\n";

// Only add is reported. Its count of three takes in the signature and the closing brace, unlike
// the BASIC count. spaced has a blank before its parenthesis and so yields no name, next_line has
// its brace on the following line, and the if block spans seven lines.
constexpr const char* kC =
    "int add(int a, int b) {\r\n"
    "  return a + b;\r\n"
    "}\r\n"
    "int spaced (void) {\r\n"
    "  return 0;\r\n"
    "}\r\n"
    "static int *next_line(void)\r\n"
    "{\r\n"
    "  return 0;\r\n"
    "}\r\n"
    "if(ready) {\r\n"
    "  go();\r\n"
    "  a = 1;\r\n"
    "  b = 2;\r\n"
    "  c = 3;\r\n"
    "  d = 4;\r\n"
    "}\r\n";

TEST(Consolidation, ReportMatchesTheGoldenText) {
  StageProject project;
  // The report carries its start time, so the clock is held fixed for the later TimeStampText()
  // call to give the same value.
  const FixedClock clock(2026, 3, 4, 5, 6, 7);
  project.Write("40_Source/core.bas", kBasic);
  // A complete function in a .txt file is not scanned: three files are written, two are counted.
  project.Write("40_Source/notes.txt", "FUNCTION X()\r\nEND FUNCTION");
  project.Write("40_Source/lib/util.c", kC);
  std::string reportPath;
  std::string message;
  ASSERT_TRUE(RunConsolidationAnalysis(reportPath, message)) << message;
  EXPECT_EQ(reportPath, JoinPath(project.Workspace(), "36_Consolidation/36_00_Mini_Function_Candidates.md"));
  EXPECT_EQ(message, "Optional consolidation analysis complete. Report: " + reportPath);
  const std::string ws = project.Workspace();
  const std::string golden =
      "# Optional Function Consolidation Candidate Report\r\n"
      "\r\n"
      "- Started: " + TimeStampText() + "\r\n"
      "- Project: Stage Demo\r\n"
      "- Project folder: " + ws + "\r\n"
      "- Source root: " + ws + "/40_Source\r\n"
      "- Files scanned: 2\r\n"
      "- Candidates found: 3\r\n"
      "\r\n"
      "## Safety Gate\r\n"
      "\r\n"
      "This command is read-only. It creates a reviewable candidate list only and does not join or rewrite "
      "functions.\r\n"
      "\r\n"
      "Latest completion evidence: none recorded. Run build/test before accepting any future join operation.\r\n"
      "\r\n"
      "## Candidate List\r\n"
      "\r\n"
      "- `40_Source/core.bas:1` `Tiny` (1 meaningful lines, ends 3) - tiny body with 1 meaningful lines\r\n"
      "- `40_Source/core.bas:11` `Pass` (5 meaningful lines, ends 19) - small pass-through result helper\r\n"
      "- `40_Source/lib/util.c:1` `add` (3 meaningful lines, ends 3) - small return helper\r\n"
      "\r\n"
      "## Next Step\r\n"
      "\r\n"
      "Review each candidate manually. A later optional mutating pass may join approved candidates only after a "
      "compiling and tested baseline is retained.\r\n";
  EXPECT_EQ(project.Read("36_Consolidation/36_00_Mini_Function_Candidates.md"), golden);
  EXPECT_EQ(project.Read("40_Source/core.bas"), kBasic);
}

TEST(Consolidation, LineRulesAndPreconditions) {
  // The name must touch the parenthesis, so a blank before it gives an empty name.
  EXPECT_EQ(CProcedureHeadName("if(ready) {"), "if");
  EXPECT_EQ(CProcedureHeadName("int spaced (void) {"), "");
  EXPECT_EQ(CProcedureHeadName("if (ready) {"), "");
  EXPECT_EQ(CProcedureHeadName("static char *name(void) {"), "name");
  EXPECT_EQ(BasicProcedureHeadName("  sub Work"), "Work");
  EXPECT_EQ(BasicProcedureHeadName("FUNCTION Value(x) AS LONG"), "Value");
  EXPECT_TRUE(IsBlankOrCommentLine("  Remainder = 1"));
  EXPECT_TRUE(IsBlankOrCommentLine(" * continued"));
  EXPECT_FALSE(IsBlankOrCommentLine("x = 1"));
  EXPECT_EQ(ClassifyMiniBody("CALL A\r\n", 4), "small call-through helper");
  EXPECT_EQ(ClassifyMiniBody("CALL A\r\n", 5), "");
  EXPECT_EQ(BraceBalance("} else { {"), 1);

  StageProject project;
  std::string reportPath;
  std::string message;
  EXPECT_FALSE(RunConsolidationAnalysis(reportPath, message));
  EXPECT_EQ(message, "Project source folder is missing: " + JoinPath(project.Workspace(), "40_Source"));
  // Writing this file also creates 40_Source, so the run gets past the missing folder and succeeds
  // with zero files.
  project.Write("40_Source/readme.txt", "nothing");
  ASSERT_TRUE(RunConsolidationAnalysis(reportPath, message));
  const std::string report = project.Read("36_Consolidation/36_00_Mini_Function_Candidates.md");
  EXPECT_NE(report.find("- Files scanned: 0\r\n- Candidates found: 0\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nNo obvious mini-function consolidation candidates were found.\r\n\r\n## Next Step"),
            std::string::npos);
}

}  // namespace
}  // namespace velmaris
