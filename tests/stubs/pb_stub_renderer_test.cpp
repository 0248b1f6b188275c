/*
 * Checks how registry rows become a source tree under 40_Source, which existing procedure bodies a
 * render keeps, how one procedure is cut out of a source text and how the inventory of the tree is
 * written. The render and inventory functions take no path; they work on the project set up by a
 * StageProject, so that object is created first. Render writes the registry and starts the render,
 * and Source reads a rendered file back. Expected texts are compared with their exact line ends.
 */
#include "stubs/pb_stub_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/text_helpers.h"
#include "stub_row_fixture.h"
#include "stubs/source_tree.h"
#include "stubs/stub_registry.h"
#include "support/fixed_clock.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kInventory = "70_Readiness/GeneratedSourceInventory.cfg";

// One root that lists two children, separated by a semicolon, and two leaves with an include file
// each. Tests copy these rows and alter the copy.
std::vector<StubRegistryRow> StageRegistry() {
  return {StubRow("S000001", "MAIN_Program", "00_PBMAIN.bas", "Coordinator", "S000002;S000003"),
          StubRow("S000002", "DefinitionStage", "20_DefinitionStage.inc"),
          StubRow("S000003", "ProcessingStage", "21_ProcessingStage.inc")};
}

// Writes the registry anew on each call, so a second call within a test renders changed rows over
// the tree of the first. The result and the message are those of the render.
bool Render(const StageProject& project, const std::vector<StubRegistryRow>& rows, std::string& message) {
  project.Write(kRegistry, BuildStubRegistryText(rows));
  return RenderStubSourceTree(message);
}

std::string Source(const StageProject& project, const std::string& file) { return project.Read("40_Source/" + file); }

TEST(PbStubRenderer, MainFileIncludesOwnersAndCallsTheRoot) {
  StageProject project;
  std::string message;
  ASSERT_TRUE(Render(project, StageRegistry(), message));
  EXPECT_EQ(message, "Rendered graph-owned source tree.");
  const std::string main = Source(project, "00_PBMAIN.bas");
  // Cuts the text after the first blank line; 4 is the length of the two line ends searched for.
  // Were there no blank line, the sum would wrap round to 3 and the comparison would fail.
  EXPECT_EQ(main.substr(0, main.find("\r\n\r\n") + 4),
            "#COMPILE EXE\r\n#DIM ALL\r\n#INCLUDE ONCE \"20_DefinitionStage.inc\"\r\n"
            "#INCLUDE ONCE \"21_ProcessingStage.inc\"\r\n\r\n");
  // The root procedure keeps the name from its row, whereas the children are named and called by
  // VL_ and their stub ID.
  EXPECT_NE(main.find("SUB MAIN_Program()\r\n\t' Stub ID: S000001\r\n\t' Role: Coordinator\r\n\t' Parent: (root)\r\n"),
            std::string::npos);
  EXPECT_NE(main.find("\t' Coordinator children:\r\n\tCALL VL_S000002()\r\n\tCALL VL_S000003()\r\nEND SUB\r\n\r\n"),
            std::string::npos);
  const std::string ending =
      "FUNCTION PBMAIN() AS LONG\r\n\t' Program entry point delegates to the generated project coordinator.\r\n"
      "\tCALL MAIN_Program()\r\n\tFUNCTION = 0\r\nEND FUNCTION\r\n";
  // Stops the test on a short file; without it the subtraction below would wrap round and substr
  // would throw.
  ASSERT_GE(main.size(), ending.size());
  EXPECT_EQ(main.substr(main.size() - ending.size()), ending);
  const std::string include = Source(project, "20_DefinitionStage.inc");
  EXPECT_EQ(include.substr(0, include.find("()\r\n") + 4),
            "' Generated procedures for 20_DefinitionStage.inc\r\n\r\nSUB VL_S000002()\r\n");
  EXPECT_NE(include.find("\t' Interface: SUB VL_S000002()\r\n\t' Companion: S000002 dossier\r\n"
                         "\t' Leaf stub. No implementation code yet.\r\nEND SUB\r\n"),
            std::string::npos);
  // A render writes the inventory as well, without a separate call.
  EXPECT_TRUE(project.Exists("70_Readiness/GeneratedSourceInventory.cfg"));
}

TEST(PbStubRenderer, ARunRecordsTheRenderInItsHeartbeat) {
  StageProject project;
  // Has to come before the render, which leaves its operation and state in the current run's
  // record.
  SetCliRunContext("render_run", "--run stubs:render-source", project.Workspace());
  std::string message;
  ASSERT_TRUE(RenderStubSourceTree(message));
  EXPECT_EQ(CurrentCliRun().HeartbeatOperation, "source-render");
  EXPECT_EQ(CurrentCliRun().HeartbeatState, "Stopped");
}

TEST(PbStubRenderer, OwnersOfTheRows) {
  StageProject project;
  std::vector<StubRegistryRow> rows = StageRegistry();
  // An empty owner gives an include named after the stub, 20_Lexer.inc, and adds no note to the
  // message.
  rows.push_back(StubRow("S000004", "Lexer", ""));
  rows.push_back(StubRow("S000005", "Escape", "../../evil.inc"));
  std::string message;
  ASSERT_TRUE(Render(project, rows, message));
  EXPECT_NE(Source(project, "20_Lexer.inc").find("SUB VL_S000004()"), std::string::npos);
  // An owner that would leave the source folder is replaced by the stub's node include, and noted.
  EXPECT_NE(Source(project, "20_Escape.inc").find("SUB VL_S000005()"), std::string::npos);
  // Two steps up from 40_Source is one step above the workspace, which is where the owner path
  // would have led.
  EXPECT_FALSE(project.Exists("../evil.inc"));
  EXPECT_EQ(message,
            "Rendered graph-owned source tree.\r\nOwner file ../../evil.inc of S000005 is not a plain file name "
            "inside 40_Source; rendered into 20_Escape.inc.");

  // The root falls back to the main file.
  rows = StageRegistry();
  // An absolute path is refused like one that climbs out, but the root goes to the main file
  // instead of an include of its own.
  rows[0].OwnerFile = "/tmp/root.bas";
  ASSERT_TRUE(Render(project, rows, message));
  EXPECT_NE(Source(project, "00_PBMAIN.bas").find("SUB MAIN_Program()"), std::string::npos);
  EXPECT_NE(message.find("rendered into 00_PBMAIN.bas."), std::string::npos);
}

TEST(PbStubRenderer, MissingRegistryRendersThePlaceholderCoordinator) {
  StageProject project;
  std::string message;
  // Called directly, because the helper Render would write a registry first.
  ASSERT_TRUE(RenderStubSourceTree(message));
  EXPECT_EQ(Source(project, "00_PBMAIN.bas"),
            "#COMPILE EXE\r\n#DIM ALL\r\n\r\nSUB ProjectCoordinator()\r\n\t' Root coordinator placeholder.\r\n"
            "END SUB\r\n\r\nFUNCTION PBMAIN() AS LONG\r\n\t' Program entry point delegates to the generated project "
            "coordinator.\r\n\tCALL ProjectCoordinator()\r\n\tFUNCTION = 0\r\nEND FUNCTION\r\n");
}

TEST(PbStubRenderer, AcceptedBodiesSurviveARender) {
  StageProject project;
  // Two statements, A = 1 and A = A + 1, are enough for a leaf; the LOCAL line does not count. The
  // file must be in place before the render, which reads the old body from it.
  project.Write("40_Source/20_DefinitionStage.inc",
                "SUB VL_S000002()\r\n\tLOCAL A AS LONG\r\n\tA = 1\r\n\tA = A + 1\r\nEND SUB\r\n");
  project.Write("40_Source/21_ProcessingStage.inc", "SUB VL_S000003()\r\n\tPRINT 1\r\nEND SUB\r\n");
  project.Write("40_Source/00_PBMAIN.bas",
                "SUB MAIN_Program()\r\n\tCALL VL_S000002()\r\n\tCALL VL_S000003()\r\nEND SUB\r\n");
  std::string message;
  ASSERT_TRUE(Render(project, StageRegistry(), message));
  EXPECT_NE(Source(project, "20_DefinitionStage.inc").find("\tA = A + 1\r\nEND SUB\r\n"), std::string::npos);
  // One statement is too little for a leaf; a coordinator of CALL lines only is no implementation.
  EXPECT_EQ(Source(project, "21_ProcessingStage.inc").find("PRINT 1"), std::string::npos);
  // The Stub ID line belongs to the generated stub, so finding it shows that the old coordinator
  // body was replaced.
  EXPECT_NE(Source(project, "00_PBMAIN.bas").find("\t' Stub ID: S000001"), std::string::npos);
}

TEST(PbStubRenderer, LeftoverCategoryIncludesAreRemoved) {
  StageProject project;
  project.Write("40_Source/40_Subsystems.inc", "SUB Old()\r\nEND SUB\r\n");
  project.Write("40_Source/10_Features.inc", "SUB Old()\r\nEND SUB\r\n");
  std::vector<StubRegistryRow> rows = StageRegistry();
  // This row owns 40_Subsystems.inc, which protects the file; 10_Features.inc has no owner and
  // goes.
  rows.push_back(StubRow("S000004", "Subsystems", "40_Subsystems.inc"));
  std::string message;
  ASSERT_TRUE(Render(project, rows, message));
  EXPECT_TRUE(project.Exists("40_Source/40_Subsystems.inc"));
  EXPECT_FALSE(project.Exists("40_Source/10_Features.inc"));
  // With the owner gone, the next render removes the file although the previous one wrote it.
  rows.pop_back();
  ASSERT_TRUE(Render(project, rows, message));
  EXPECT_FALSE(project.Exists("40_Source/40_Subsystems.inc"));
}

TEST(ValidateProcedureBody, RefusalsInOrder) {
  // Declarations, comments, prototypes and lone braces are no work. The C body with a prototype, a
  // brace and "x = 1;" therefore counts as one statement and is too little, while "int x = 1;" and
  // "x++;" make two and pass.
  struct Case {
    const char* text;
    // A leaf needs at least two statements; a coordinator needs something besides CALL lines, for
    // which a single X = 1 will do.
    bool leaf;
    bool familyC;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"  ", true, false, "Procedure body is empty."},
      {"SUB A()\r\n\t' No implementation code yet.\r\nEND SUB", true, false,
       "Procedure body still contains a stub-only placeholder marker."},
      {"SUB A()\r\n\tX = 1\r\n\tY = 2\r\nEND SUB\r\n' [statements] after the end are ignored", true, false, ""},
      {"void A(void) {\r\n    return \"STUB READY\";\r\n}", true, true,
       "Procedure body is a status-only C stub, not domain behavior."},
      {"SUB A()\r\n```\r\n\tX = 1\r\n\tY = 2\r\nEND SUB", true, false,
       "Procedure body still contains markdown code fences."},
      {"SUB A()\r\n\t' only a comment\r\n\tLOCAL X AS LONG\r\nEND SUB", true, false,
       "Procedure body contains no executable statements."},
      {"SUB A()\r\n\tX = 1\r\nEND SUB", true, false, "Completed leaf has too little executable work."},
      {"SUB A()\r\n\tX = 1\r\n\tY = 2\r\nEND SUB", true, false, ""},
      {"SUB A()\r\n\tCALL B()\r\n\tCALL C()\r\nEND SUB", false, false,
       "Coordinator body consists only of child CALL statements without orchestration."},
      {"SUB A()\r\n\tCALL B()\r\n\tX = 1\r\nEND SUB", false, false, ""},
      {"void A(void) {\r\n    static int f(void);\r\n    {\r\n    x = 1;\r\n}", true, true,
       "Completed leaf has too little executable work."},
      {"void A(void) {\r\n    int x = 1;\r\n    x++;\r\n}", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh project for each case keeps the C profile of one row from reaching the next.
    StageProject project;
    if (c.familyC) project.SetProfile("MinGW32", "MINGW32", "");
    // A marker value that shows whether the message was touched: an accepted body must leave it as
    // it was.
    std::string message = "unchanged";
    const bool accepted = ValidateProcedureBody(c.text, c.leaf, message);
    EXPECT_EQ(accepted, std::string(c.refusal).empty());
    EXPECT_EQ(message, accepted ? "unchanged" : c.refusal);
  }
}

// Keyword and name match in either letter case, and the text comes back as it was written, without
// the line end after END. A procedure with no END line gives an empty string.
TEST(ExtractPbProcedure, FindsSubOrFunctionThroughItsEnd) {
  const std::string text = "x\r\nsub vl_s000002()\r\n\tX = 1\r\nEND SUB\r\ny\r\nFUNCTION F(A)\r\nEND FUNCTION";
  EXPECT_EQ(ExtractPbProcedure(text, "VL_S000002"), "sub vl_s000002()\r\n\tX = 1\r\nEND SUB");
  EXPECT_EQ(ExtractPbProcedure(text, "f"), "FUNCTION F(A)\r\nEND FUNCTION");
  EXPECT_EQ(ExtractPbProcedure(text, "Missing"), "");
  EXPECT_EQ(ExtractPbProcedure("SUB A()\r\n\tX = 1", "A"), "");
}

// The name A does not match AB. The SUB is preferred to the FUNCTION that stands before it, and of
// two SUBs with the same name the first is taken.
TEST(ExtractPbProcedure, TakesTheFirstWholeNameAndPrefersASub) {
  const std::string text = "SUB AB()\r\nEND SUB\r\nFUNCTION A()\r\nEND FUNCTION\r\nSUB A()\r\n\tX = 1\r\nEND SUB\r\n"
                           "SUB A()\r\n\tX = 2\r\nEND SUB";
  EXPECT_EQ(ExtractPbProcedure(text, "a"), "SUB A()\r\n\tX = 1\r\nEND SUB");
  EXPECT_EQ(ExtractPbProcedure(text, "AB"), "SUB AB()\r\nEND SUB");
  // The parenthesis has to stand on the header line itself.
  EXPECT_EQ(ExtractPbProcedure("SUB A\r\n(\r\nEND SUB", "A"), "");
  // Parentheses in the name are matched literally, not read as a pattern.
  EXPECT_EQ(ExtractPbProcedure("SUB A(B)(\r\nEND SUB", "A(B)"), "SUB A(B)(\r\nEND SUB");
}

TEST(GeneratedSourceInventory, GoldenTextAndDigestChanges) {
  StageProject project;
  // Fixes the time stamp that ends up in LastUpdated, written with the month first.
  const FixedClock clock(2026, 1, 2, 3, 4, 5);
  project.Write("40_Source/00_PBMAIN.bas", "#COMPILE EXE\r\n#DIM ALL\r\n");
  project.Write("40_Source/20_A.inc", "SUB A()\r\nEND SUB\r\n");
  // Its last line has no line end and is not counted: 7 + 1 + 7 = 15 bytes but 1 line. Together
  // with the 24 and 18 bytes above that makes ByteCount 57, and 2 + 2 + 1 gives LineCount 5.
  project.Write("40_Source/21_B.inc", "SUB B()\nEND SUB");
  project.Write("40_Source/README.txt", "not listed");
  ASSERT_TRUE(WriteGeneratedSourceInventory());
  EXPECT_EQ(
      project.Read(kInventory),
      "[GeneratedSource]\r\nInventoryVersion=2\r\nRoot=40_Source\r\nSourceRoot=40_Source\r\n"
      "EvidenceRoot=70_Readiness\r\nReadmeExcluded=Yes\r\nFileCount=3\r\nSourceFileCount=3\r\n"
      "EvidenceFileCount=0\r\nExtensionlessFileCount=0\r\nByteCount=57\r\nLineCount=5\r\n"
      "SourceHash=487e1679728653a548daa379a493e67fbc0f1fe7d760e1271e9dae208bce254c\r\n"
      "LastUpdated=01-02-2026 03:04:05\r\n"
      "File001=00_PBMAIN.bas|Bytes=24|Lines=2|Hash=ffd1bcd971de5748c1be510ba500604b4fa0f9662bebf7d6bf6bcaf0fadebf15\r\n"
      "File002=20_A.inc|Bytes=18|Lines=2|Hash=205c4db411bea9540f2e14328b40108ff9b32c738d3eaa9ba9b29b40b3287891\r\n"
      "File003=21_B.inc|Bytes=15|Lines=1|Hash=6966b186499400e4c557c6369b1ad11b9e90e651d01ecd316b4247d0e730f61f\r\n");

  // Writes the inventory again and returns its SourceHash line, or an empty string if there is
  // none.
  auto sourceHash = [&project] {
    EXPECT_TRUE(WriteGeneratedSourceInventory());
    for (const std::string& line : SplitLines(project.Read(kInventory))) {
      if (line.rfind("SourceHash=", 0) == 0) return line;
    }
    return std::string();
  };
  const std::string before = sourceHash();
  // One letter changes and the size does not, so a new hash must come from the content.
  project.Write("40_Source/21_B.inc", "SUB B()\nEND SUC");
  const std::string changedByte = sourceHash();
  EXPECT_NE(changedByte, before);
  // The same bytes move to a new name, which shows that the hash covers file names too. The copy
  // has to be made before the old file is deleted.
  project.Write("40_Source/22_B.inc", project.Read("40_Source/21_B.inc"));
  ASSERT_TRUE(DeleteFileIfAny(project.Workspace() + "/40_Source/21_B.inc"));
  EXPECT_NE(sourceHash(), changedByte);

  // A listed file that reads as empty leaves the inventory as it was.
  const std::string kept = project.Read(kInventory);
  project.Write("40_Source/30_Empty.inc", "");
  // The refusal must come before the inventory is overwritten, as the next check compares it with
  // the text kept from before.
  EXPECT_FALSE(WriteGeneratedSourceInventory());
  EXPECT_EQ(project.Read(kInventory), kept);
}

}  // namespace
}  // namespace velmaris
