/*
 * Pins the text repairs made to C and PowerBASIC bodies by comparing whole output strings, so
 * blanks and CRLF line ends count as much as the code. Most tests pass a string through one
 * function and need no set-up. Those that depend on the project's declared stubs or on files on
 * disk first create a FrozenCompletionProject, which has to stay alive while they run.
 */
#include "completion/source_normalization.h"

#include <gtest/gtest.h>

#include "completion/completion_fixture.h"

namespace velmaris {
namespace {

TEST(SourceNormalization, CBodyCases) {
  FrozenCompletionProject project;  // project_stubs.h declares VL_S000004_Parse
  struct Case {
    const char* name;
    const char* input;
    const char* output;
  };
  // Removing an undeclared call takes the text from the end of the previous statement: after "a =
  // 1;" only the call goes, but as the first statement it takes "if (x) {" with it. The closing
  // brace then left over stays, as the surplus brace case also shows. Missing braces are added at
  // the end, one line each: three open blocks give three.
  const Case cases[] = {
      {"return value dropped", "    return 0;", "    return;"},
      {"plain return kept", "  return;", "  return;"},
      {"undeclared middle call removed", "a = 1; VL_S000009_X(); b = 2;", "a = 1; b = 2;"},
      {"undeclared first call removed with its if", "if (x) { VL_S000009_X(); b = 2; }", " b = 2; }"},
      {"declared bare call prefixed", "S000004_Parse();", "VL_S000004_Parse();"},
      {"assignment with blank not prefixed", "x = S000004_Parse();", "x = VL_S000004_Parse();"},
      {"argv externs dropped", "extern int g_vl_argc;\r\nf();", "f();"},
      {"message box constants", "MessageBox(0, t, t, MB_OK | MB_ICONERROR);", "MessageBox(0, t, t, 0 | 16);"},
      {"unclosed braces closed", "if (a) {\r\nwhile (b) {\r\nfor (;;) {", "if (a) {\r\nwhile (b) {\r\nfor (;;) {\r\n}\r\n}\r\n}"},
      {"surplus brace kept", "x();\r\n}", "x();\r\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeCBody(c.input), c.output) << c.name;
}

// Declarations go in front of the body in a fixed order, count before offset even though offset is
// used first. A body that already declares count comes back unchanged, as a second declaration
// would not compile.
TEST(SourceNormalization, CommonLocalsCountFirst) {
  EXPECT_EQ(DeclareCommonLocals("offset += count;"), "int count = 0;\r\nint offset = 0;\r\noffset += count;");
  EXPECT_EQ(DeclareCommonLocals("n = sizeof(x);"), "int size = 0;\r\nn = sizeof(x);");
  EXPECT_EQ(DeclareCommonLocals("int count = 2; count++;"), "int count = 2; count++;");
}

// The second pass must find the declaration the first one added, or the body would grow with each
// pass. A static variable is kept, while a static function prototype is dropped.
TEST(SourceNormalization, GlobalAssignmentSurvivesTwoPasses) {
  const std::string once = NormalizeCBody("g_total = compute();");
  EXPECT_EQ(once, "static int g_total = 0; g_total = compute();");
  EXPECT_EQ(NormalizeCBody(once), once);
  EXPECT_EQ(NormalizeCBody("static int g_total = 0;"), "static int g_total = 0;");
  EXPECT_EQ(NormalizeCBody("static void helper(int a);\r\nx();"), "x();");
}

TEST(SourceNormalization, StringsAndBraces) {
  // CRLF and a lone LF inside the literal both become the two characters \n; the CRLF between the
  // statements stays.
  EXPECT_EQ(EscapeNewlinesInStrings("puts(\"a\r\nb\nc\");\r\nx();"), "puts(\"a\\nb\\nc\");\r\nx();");
  // The escaped quote does not end the literal, so the brace after it is still text.
  EXPECT_EQ(EscapeNewlinesInStrings("s = \"\\\"{\";"), "s = \"\\\"{\";");
  // Two opening braces count and the closing one inside the string does not, hence 2 and not 1.
  EXPECT_EQ(CodeBraceBalance("{ \"}\" {"), 2);
  // The wrapper ends at its matching brace, not at the one closing the if; what follows it, here
  // int z, is dropped.
  EXPECT_EQ(StripCFunctionWrapper("void VL_S1(void) {\r\n  a();\r\n  if (b) { c(); }\r\n}\r\nint z;"),
            "\r\n  a();\r\n  if (b) { c(); }");
  // With the opening brace on its own line the wrapper is not taken off and the text comes back
  // whole.
  const std::string nextLineBrace = "void VL_S1(void)\r\n{\r\n  a();\r\n}";
  EXPECT_EQ(StripCFunctionWrapper(nextLineBrace), nextLineBrace);
  EXPECT_EQ(StripPbProcedureWrapper("SUB VL_S1()\r\n  x = 1\r\nEND SUB\r\nrest", "vl_s1"), "  x = 1");
}

TEST(SourceNormalization, PowerBasicBodyCases) {
  struct Case {
    const char* name;
    const char* input;
    const char* output;
  };
  // Letter case decides the status cases: the capital form is rewritten in place, the mixed one
  // loses its whole line.
  const Case cases[] = {
      {"file handle in PRINT", "PRINT #H, total", "PRINT #1, total"},
      {"file handle in OPEN and CLOSE", "OPEN f FOR OUTPUT AS #H\r\nCLOSE #H", "OPEN f FOR OUTPUT AS #1\r\nCLOSE #1"},
      {"a word after # is not a handle", "PRINT #HELLO", "PRINT #HELLO"},
      {"AS HANDLE is not a handle", "LOCAL h AS HANDLE", "LOCAL h AS HANDLE"},
      {"register becomes local", "REGISTER i AS LONG", "LOCAL i AS LONG"},
      {"capital STATUS_SUCCESS kept as STATUS_0", "r = STATUS_SUCCESS", "r = STATUS_0"},
      {"mixed-case Status_Success dropped", "r = Status_Success\r\nx = 1", "x = 1"},
      {"command result reset", "cmd = COMMAND$", "cmd = 0"},
      {"foreign call dropped", "CALL Helper()\r\nCALL VL_S000002()", "CALL VL_S000002()"},
      {"marker quoted once", "PRINT \"VELMARIS_MINIBASIC_OK\"", "PRINT \"VELMARIS_MINIBASIC_OK\""},
      {"section words dropped", "CODE\r\nx = 1", "x = 1"},
      {"no statements, no filler", "LOCAL a AS LONG\r\n' note", "LOCAL a AS LONG\r\n' note"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePbBody(c.input), c.output) << c.name;
}

TEST(SourceNormalization, MissingIncludesAreAdded) {
  FrozenCompletionProject project;
  project.Write("40_Source/node.c", "void f(void) { char *p = malloc(strlen(\"x\")); }");
  EXPECT_TRUE(AddMissingCIncludes(project.Workspace() + "/40_Source/node.c"));
  // Both headers go above the existing text, with CRLF after each.
  EXPECT_EQ(project.Read("40_Source/node.c"),
            "#include <string.h>\r\n#include <stdlib.h>\r\nvoid f(void) { char *p = malloc(strlen(\"x\")); }");
  project.Write("40_Source/clean.c", "int x;\n");
  // True is also the answer when nothing has to be added; the file then keeps its bytes, lone LF
  // included.
  EXPECT_TRUE(AddMissingCIncludes(project.Workspace() + "/40_Source/clean.c"));
  EXPECT_EQ(project.Read("40_Source/clean.c"), "int x;\n");
}

}  // namespace
}  // namespace velmaris
