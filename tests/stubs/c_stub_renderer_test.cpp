/*
 * Checks how a stub registry becomes a C source tree below 40_Source. Most tests write registry
 * rows into a temporary stage project, run RenderStubSourceTree and compare the generated files
 * and the returned message, byte for byte where layout matters. Files placed in the tree before a
 * render, or edited between two renders, show which hand-written bodies survive and which are
 * replaced by fresh stubs. The remaining tests call the text helpers directly, or
 * ValidateGeneratedCSource on a tree that was rendered first and then damaged.
 */
#include "stubs/c_stub_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "stub_row_fixture.h"
#include "stubs/source_tree.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";
constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";

// Each test gets its own project, so files left by one render cannot turn up as existing source in
// another test.
class CStubRendererTest : public ::testing::Test {
 protected:
  // The profile has to be in place before the first render, because the expected texts and
  // messages are the MinGW32 ones.
  CStubRendererTest() { project.SetProfile("MinGW32", "MINGW32", ""); }

  std::string Source(const std::string& file) const { return project.Read("40_Source/" + file); }
  bool Exists(const std::string& file) const { return project.Exists("40_Source/" + file); }
  void WriteSource(const std::string& file, const std::string& text) const { project.Write("40_Source/" + file, text); }

  // The registry is written first because RenderStubSourceTree takes no rows: it receives only the
  // message to fill, so the file is the way the rows reach it. Tests that expect a failed
  // validation do the same two steps themselves and look at the message.
  bool Render(const std::vector<StubRegistryRow>& rows, std::string& message) const {
    project.Write(kRegistry, BuildStubRegistryText(rows));
    return RenderStubSourceTree(message);
  }
  // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on and reports its
  // own mismatches as well.
  void RenderOk(const std::vector<StubRegistryRow>& rows) const {
    std::string message;
    ASSERT_TRUE(Render(rows, message)) << message;
    // The compared sentence is exactly 39 characters long. Cutting the message there lets notes
    // follow it without failing the test.
    EXPECT_EQ(message.substr(0, 39), "Rendered MinGW/C stub-only source tree.");
  }

  // The smallest useful tree: a root with two children, where the owner files of the children lead
  // to two different generated files.
  static std::vector<StubRegistryRow> Generic() {
    return {StubRow("S000001", "MAIN_Program", "main.c", "Coordinator", "S000002;S000003"),
            StubRow("S000002", "Parser", "infrastructure.c"), StubRow("S000003", "Report", "features.c")};
  }

  StageProject project;
};

TEST_F(CStubRendererTest, FixedFilesAndTheStubTree) {
  RenderOk(Generic());
  const std::string header = Source("project_stubs.h");
  // The whole header is compared, so include guard, blank lines and CRLF line ends are fixed too.
  // The root is declared with argc and argv and an int result, while the other stubs fall back to
  // void name(void).
  EXPECT_EQ(header,
            "/* Generated C stub declarations */\r\n#ifndef VELMARIS_PROJECT_STUBS_H\r\n"
            "#define VELMARIS_PROJECT_STUBS_H\r\n#include <stdint.h>\r\n\r\nextern int g_vl_argc;\r\n"
            "extern char **g_vl_argv;\r\n\r\nint VL_S000001_MAIN_Program(int argc, char **argv);\r\n"
            "void VL_S000002_Parser(void);\r\nvoid VL_S000003_Report(void);\r\n\r\n#endif\r\n");
  // main.c holds the entry point and the two globals that the header declares extern. It stores
  // the arguments before calling the root stub, so stubs without parameters can read them.
  EXPECT_EQ(Source("main.c"),
            "/* Generated MinGW32 root source */\r\n#include <stdio.h>\r\n#include <stdint.h>\r\n"
            "#include \"project_stubs.h\"\r\n\r\nint g_vl_argc = 0;\r\nchar **g_vl_argv = 0;\r\n\r\n"
            "int main(int argc, char **argv) {\r\n    g_vl_argc = argc;\r\n    g_vl_argv = argv;\r\n"
            "    return VL_S000001_MAIN_Program(argc, argv);\r\n}\r\n");
  // The row of the root names main.c as its owner, yet its body is expected in coordinator.c,
  // which keeps main.c down to the fixed entry code.
  EXPECT_NE(Source("coordinator.c").find("int VL_S000001_MAIN_Program(int argc, char **argv) {\r\n    (void)argc;"),
            std::string::npos);
  EXPECT_EQ(Source("features.c"),
            "/* Feature stubs */\r\n#include <stdio.h>\r\n#include <stdint.h>\r\n#include \"project_stubs.h\"\r\n\r\n"
            "void VL_S000003_Report(void) {\r\n    /*\r\n     * Stub ID: S000003\r\n     * Role: Leaf\r\n"
            "     * Parent: S000001\r\n     * Coverage: GRAPH\r\n     * Purpose: Purpose of Report\r\n"
            "     * Interface:\r\n     * Leaf stub. No implementation code yet.\r\n     */\r\n}\r\n");
  EXPECT_NE(Source("infrastructure.c").find("void VL_S000002_Parser(void) {"), std::string::npos);
  // No row leads to commands.c or flow.c, so neither may be created, not even with a bare
  // preamble.
  EXPECT_FALSE(Exists("commands.c"));
  EXPECT_FALSE(Exists("flow.c"));
}

// An interface summary is taken over as the declaration only when it reads as a plain prototype of
// this very procedure. Surrounding blanks are trimmed; a backtick, another procedure's name, a
// leading static or ordinary prose leads to the void name(void) form instead.
TEST_F(CStubRendererTest, DeclarationsFromTheInterfaceSummary) {
  struct Case {
    const char* interface;
    const char* declaration;
  } cases[] = {
      {"int VL_S000004_Parse(const char *s)", "int VL_S000004_Parse(const char *s)"},
      {"  void VL_S000004_Parse(int n)  ", "void VL_S000004_Parse(int n)"},
      {"int VL_S000004_Parse(const char *`s`)", "void VL_S000004_Parse(void)"},
      {"int VL_S000009_Other(const char *s)", "void VL_S000004_Parse(void)"},
      {"static int VL_S000004_Parse(void)", "void VL_S000004_Parse(void)"},
      {"Parses the input.", "void VL_S000004_Parse(void)"},
  };
  for (const Case& c : cases) {
    StubRegistryRow row = StubRow("S000004", "Parse", "infrastructure.c");
    row.InterfaceSummary = c.interface;
    std::string text;
    // The row goes through its CSV form because CStubDeclaration takes registry text, not the
    // parsed struct.
    AppendStubRegistryRow(text, row);
    EXPECT_EQ(CStubDeclaration(text, "VL_S000004_Parse"), c.declaration) << c.interface;
  }
}

TEST_F(CStubRendererTest, CommentTextsStayInsideTheComment) {
  // Both comment marks are split by a blank, as an unsplit end mark would close the surrounding C
  // comment early. Backticks vanish, and the run of CR, LF and tab shrinks to one blank.
  EXPECT_EQ(CommentSafeText("a */ b /* c ```d\r\n\te   f"), "a * / b / * c d e f");
  // 300 characters are cut to the first 260 and three dots are added, so the result is 263 long.
  const std::string safe = CommentSafeText(std::string(300, 'x'));
  EXPECT_EQ(safe, std::string(260, 'x') + "...");
}

// An existing body survives a re-render only if it does real work. The Parser body holds just a
// comment and an empty block, and the Guard body only checks its arguments and returns, so both
// become stub comments again; the single puts call in Report is enough to keep that body.
TEST_F(CStubRendererTest, BodiesAreKeptOnlyWhenTheyHoldCode) {
  WriteSource("infrastructure.c",
              "void VL_S000002_Parser(void) {\r\n    /* cleared */\r\n    {\r\n    }\r\n}\r\n"
              "void VL_S000004_Guard(void) {\r\n    int i;\r\n    if (g_vl_argc < 1 || g_vl_argv == NULL) return;\r\n"
              "    for (i = 1; i < g_vl_argc; ++i) {\r\n"
              "        if (g_vl_argv[i] == NULL || g_vl_argv[i][0] == 0) return;\r\n    }\r\n}\r\n");
  WriteSource("features.c", "void VL_S000003_Report(void) {\r\n    puts(\"report\");\r\n}\r\n");
  std::vector<StubRegistryRow> rows = Generic();
  // The empty owner file sends this stub to infrastructure.c, where its old body was written
  // above.
  rows.push_back(StubRow("S000004", "Guard", ""));
  RenderOk(rows);
  const std::string infrastructure = Source("infrastructure.c");
  EXPECT_NE(infrastructure.find("void VL_S000002_Parser(void) {\r\n    /*\r\n     * Stub ID: S000002"),
            std::string::npos);
  EXPECT_NE(infrastructure.find("void VL_S000004_Guard(void) {\r\n    /*\r\n     * Stub ID: S000004"),
            std::string::npos);
  EXPECT_NE(Source("features.c").find("void VL_S000003_Report(void) {\r\n    puts(\"report\");\r\n}"),
            std::string::npos);
}

// A ProjectCoordinator row gets a prototype but no body, and a second row with the same ID and
// name adds no second definition.
TEST_F(CStubRendererTest, ProjectCoordinatorRowsAndRepeatedNames) {
  std::vector<StubRegistryRow> rows = Generic();
  rows.push_back(StubRow("S000004", "ProjectCoordinator", "infrastructure.c"));
  rows.push_back(StubRow("S000002", "Parser", ""));
  std::string message;
  project.Write(kRegistry, BuildStubRegistryText(rows));
  // The result is left unchecked here since the tree is expected to fail validation; the message
  // is compared at the end.
  RenderStubSourceTree(message);
  EXPECT_NE(Source("project_stubs.h").find("void VL_S000004_ProjectCoordinator(void);"), std::string::npos);
  const std::string infrastructure = Source("infrastructure.c");
  EXPECT_EQ(infrastructure.find("VL_S000004_ProjectCoordinator"), std::string::npos);
  const size_t first = infrastructure.find("void VL_S000002_Parser(void) {");
  ASSERT_NE(first, std::string::npos);
  // Searching from one character past the first hit can only find another copy.
  EXPECT_EQ(infrastructure.find("void VL_S000002_Parser(void) {", first + 1), std::string::npos);
  // The declared coordinator has no definition, so the tree fails validation.
  EXPECT_EQ(message,
            "Generated source validation failed:\r\n- Missing implementation for VL_S000004_ProjectCoordinator.\r\n"
            "- Implementation/prototype count mismatch.");
}

// 199 stubs share one owner file, and their purposes alone come to 199 * 250 = 49750 characters.
// With the rest of each comment block the text outgrows one file, so numbered parts replace
// infrastructure.c.
TEST_F(CStubRendererTest, LargeFilesAreSplitIntoPartsWithThePreamble) {
  std::vector<StubRegistryRow> rows = {StubRow("S000001", "MAIN_Program", "main.c", "Coordinator", "S000002")};
  for (int i = 2; i <= 200; ++i) {
    StubRegistryRow row = StubRow(FormatStubId(i), "Unit", "infrastructure.c");
    // 250 stays under the 260 characters at which CommentSafeText starts to cut.
    row.PurposeSummary = std::string(250, 'p');
    rows.push_back(row);
  }
  RenderOk(rows);
  EXPECT_FALSE(Exists("infrastructure.c"));
  const std::string first = Source("infrastructure_01.c");
  const std::string second = Source("infrastructure_02.c");
  const std::string preamble =
      "/* Infrastructure stubs */\r\n#include <stdio.h>\r\n#include <stdint.h>\r\n#include \"project_stubs.h\"\r\n\r\n";
  // Each part is compiled by itself, so the includes must be repeated at its top.
  EXPECT_EQ(first.substr(0, preamble.size()), preamble);
  EXPECT_EQ(second.substr(0, preamble.size()), preamble);
  // 61440 is 60 * 1024, the largest size accepted for a part. The sum checked next is above that,
  // which shows that the split was really needed.
  EXPECT_LE(first.size(), 61440u);
  EXPECT_GT(first.size() + second.size(), 70000u);
}

// The parts of a split file must be read back as one source, or bodies written into a later part
// would be lost on the next render. The name infrastructure_parser.c begins like a part name but
// belongs to a stub of its own, so it must neither be merged nor removed.
TEST_F(CStubRendererTest, ReRenderKeepsBodiesOfPartsAndSiblingOwnerFiles) {
  std::vector<StubRegistryRow> rows = {StubRow("S000001", "MAIN_Program", "main.c", "Coordinator", "S000002")};
  for (int i = 2; i <= 200; ++i) {
    StubRegistryRow row = StubRow(FormatStubId(i), "Unit", "infrastructure.c");
    row.PurposeSummary = std::string(250, 'p');
    rows.push_back(row);
  }
  rows.push_back(StubRow("S000201", "Tokens", "infrastructure_parser.c"));
  RenderOk(rows);
  ASSERT_TRUE(Exists("infrastructure_02.c"));
  EXPECT_NE(Source("infrastructure_parser.c").find("void VL_S000201_Tokens(void) {"), std::string::npos);

  // Implement the last stub inside the second part, then render again.
  std::string second = Source("infrastructure_02.c");
  const std::string stubStart = "void VL_S000200_Unit(void) {\r\n";
  // S000200 is the last stub of the split file, so everything from its start to the end of the
  // part can be replaced without losing another stub.
  const size_t at = second.find(stubStart);
  ASSERT_NE(at, std::string::npos);
  second = second.substr(0, at) + stubStart + "    puts(\"unit 200\");\r\n}\r\n";
  WriteSource("infrastructure_02.c", second);
  RenderOk(rows);
  // A shorter body may move the part borders, so the kept body is looked for in all parts together
  // instead of in the second one.
  std::string all = Source("infrastructure_01.c") + Source("infrastructure_02.c") + Source("infrastructure_03.c");
  EXPECT_NE(all.find(stubStart + "    puts(\"unit 200\");\r\n}"), std::string::npos);
  // Starting at 10 skips a preamble at position 0; a hit after that would mean that the preamble
  // of a later part was left inside the joined text.
  EXPECT_EQ(ReadCSourceText("infrastructure.c").find("/* Infrastructure stubs */", 10), std::string::npos);
  EXPECT_TRUE(Exists("infrastructure_parser.c"));
}

// A file with its own name keeps what it holds. Its call of VL_S000002_Lexer counts as a mention
// in code, so no stub is added for that name, while the unmentioned Scanner is appended.
TEST_F(CStubRendererTest, OwnOwnerFilesKeepTheirTextAndMentions) {
  WriteSource("lexer.c", "#include \"project_stubs.h\"\r\nstatic void helper(void) { VL_S000002_Lexer(); }\r\n");
  std::vector<StubRegistryRow> rows = {StubRow("S000001", "MAIN_Program", "main.c", "Coordinator", "S000002;S000003"),
                                       StubRow("S000002", "Lexer", "lexer.c"), StubRow("S000003", "Scanner", "lexer.c"),
                                       StubRow("S000004", "Escape", "../escape.c")};
  std::string message;
  project.Write(kRegistry, BuildStubRegistryText(rows));
  RenderStubSourceTree(message);
  const std::string lexer = Source("lexer.c");
  EXPECT_EQ(lexer.find("void VL_S000002_Lexer(void) {"), std::string::npos);
  EXPECT_NE(lexer.find("void VL_S000003_Scanner(void) {"), std::string::npos);
  EXPECT_NE(Source("infrastructure.c").find("void VL_S000004_Escape(void) {"), std::string::npos);
  // From 40_Source the path ../escape.c would lead to the project root, so that is where a stray
  // file would appear.
  EXPECT_FALSE(project.Exists("escape.c"));
  // The redirect is reported on a line of its own after the main message, so the find does not
  // depend on how the render ended.
  EXPECT_NE(message.find("\r\nOwner file ../escape.c of S000004 is not a plain file name inside 40_Source; rendered "
                         "into infrastructure.c."),
            std::string::npos);
}

// Both stubs live in parser.c, so the text for Parse already contains the name of Token before
// Token gets its turn.
TEST_F(CStubRendererTest, ACoordinatorSharingAnOwnerFileWithItsChildrenLeavesThemTheirDefinitions) {
  // The coordinator's comment block lists "CALL VL_S000003_Token();": a mention inside a comment defines nothing.
  StubRegistryRow parse = StubRow("S000002", "Parse", "parser.c", "Coordinator", "S000003");
  StubRegistryRow token = StubRow("S000003", "Token", "parser.c");
  token.ParentID = "S000002";
  RenderOk({StubRow("S000001", "MAIN_Program", "main.c", "Coordinator", "S000002"), parse, token});
  const std::string parser = Source("parser.c");
  EXPECT_NE(parser.find("CALL VL_S000003_Token();"), std::string::npos);
  EXPECT_NE(parser.find("void VL_S000002_Parse(void) {"), std::string::npos);
  EXPECT_NE(parser.find("void VL_S000003_Token(void) {"), std::string::npos);
  std::string message;
  EXPECT_TRUE(ValidateGeneratedCSource(message)) << message;
}

TEST_F(CStubRendererTest, ProductiveCoordinatorFoldsNumberedFiles) {
  WriteSource("coordinator.c",
              "#include \"project_stubs.h\"\r\nint VL_S000001_MAIN_Program(int argc, char **argv) {\r\n"
              "    VL_S000002_Lexer();\r\n    return argc > 5;\r\n}\r\n");
  WriteSource("20_Lexer.c", "#include <stdio.h>\r\nvoid VL_S000002_Lexer(void) {\r\n    puts(\"lex\");\r\n}\r\n");
  WriteSource("s000009_stray.c", "void VL_S000009_Stray(void) {\r\n}\r\n");
  RenderOk({StubRow("S000001", "MAIN_Program", "main.c", "Coordinator", "S000002"),
            StubRow("S000002", "Lexer", "20_Lexer.c")});
  EXPECT_FALSE(Exists("20_Lexer.c"));
  EXPECT_FALSE(Exists("s000009_stray.c"));
  EXPECT_NE(Source("infrastructure.c").find("void VL_S000002_Lexer(void) {\r\n    puts(\"lex\");"), std::string::npos);
  // The statement after the call shows that the hand-written coordinator body came through
  // unchanged.
  EXPECT_NE(Source("coordinator.c").find("VL_S000002_Lexer();\r\n    return argc > 5;"), std::string::npos);
}

// Validation compares the definitions found in the tree with the prototypes in the header.
TEST_F(CStubRendererTest, ValidationCountsDefinitions) {
  RenderOk(Generic());
  std::string message;
  ASSERT_TRUE(ValidateGeneratedCSource(message));
  EXPECT_EQ(message, "Generated MinGW source validation passed.");
  // No registry row names extra.c, but its definition still counts. Parser is now defined twice,
  // giving four definitions for three prototypes, hence both lines in the message.
  WriteSource("extra.c", "void VL_S000002_Parser(void) {\r\n    puts(\"twice\");\r\n}\r\n");
  EXPECT_FALSE(ValidateGeneratedCSource(message));
  EXPECT_EQ(message,
            "Generated source validation failed:\r\n- Duplicate implementation for VL_S000002_Parser.\r\n"
            "- Implementation/prototype count mismatch.");
  // An empty header ends the check with its own message; the duplicate in extra.c is no longer
  // listed.
  WriteSource("project_stubs.h", "");
  EXPECT_FALSE(ValidateGeneratedCSource(message));
  EXPECT_EQ(message, "Generated source validation failed: project_stubs.h is missing or empty.");
}

// With the linker description in place, child names take the vl_child_ form: lower case, with the
// number group dropped, so Lexer_01_Tokenize gives lexer_tokenize. A name of one word gets
// _process appended. The root keeps its ID-based name.
TEST_F(CStubRendererTest, Linker32ChildrenAndLongNames) {
  project.Write(kApproved, "A 32-bit linker for COFF objects.");
  std::vector<StubRegistryRow> rows = {StubRow("S000001", "MAIN_Linker32", "main.c", "Coordinator", "S000002;S000003"),
                                       StubRow("S000002", "Lexer_01_Tokenize", ""),
                                       StubRow("S000003", "CommandLine", "")};
  RenderOk(rows);
  const std::string header = Source("project_stubs.h");
  EXPECT_NE(header.find("void vl_child_lexer_tokenize(void);"), std::string::npos);
  EXPECT_NE(header.find("void vl_child_commandline_process(void);"), std::string::npos);
  EXPECT_NE(Source("coordinator.c").find("int VL_S000001_MAIN_Linker32(int argc"), std::string::npos);

  // After the description changes, the name is built from ID and stub name again, and all 60
  // characters are kept.
  project.Write(kApproved, "A calculator.");
  std::string row;
  AppendStubRegistryRow(row, StubRow("S000004", std::string(60, 'n'), ""));
  EXPECT_EQ(CStubProcedureName(row), "VL_S000004_" + std::string(60, 'n'));
}

TEST_F(CStubRendererTest, NormalizedTextAndNameClasses) {
  // Four blank lines in a row shrink to two, blanks at line ends go, bare LF becomes CRLF and the
  // text ends with a single line end.
  EXPECT_EQ(NormalizeCSourceText("a\t \r\n\r\n\r\n\r\n\r\nb\n\n"), "a\r\n\r\n\r\nb\r\n");
  EXPECT_EQ(NormalizeCSourceText("\r\n\r\n"), "");
  // The prefix is an S in either case, six digits and an underscore with something after it. The
  // two rejected names have five digits and nothing after the underscore.
  EXPECT_TRUE(HasStubIdFilePrefix("S000012_parser.c"));
  EXPECT_FALSE(HasStubIdFilePrefix("s00001_parser.c"));
  EXPECT_FALSE(HasStubIdFilePrefix("s000012_"));
  EXPECT_TRUE(IsNumberedCFileName("20_Lexer.c"));
  EXPECT_FALSE(IsNumberedCFileName("20_L.h"));
  EXPECT_FALSE(IsNumberedCFileName("lexer.c"));
  // The return type matches in any case and after leading blanks, and definitions and prototypes
  // both yield the name. A static function yields none.
  EXPECT_EQ(CProcedureNameOfLine("  VOID VL_S1_A (void) {"), "VL_S1_A");
  EXPECT_EQ(CProcedureNameOfLine("int vl_child_x_process(void);"), "vl_child_x_process");
  EXPECT_EQ(CProcedureNameOfLine("static void vl_x(void)"), "");
}

}  // namespace
}  // namespace velmaris
