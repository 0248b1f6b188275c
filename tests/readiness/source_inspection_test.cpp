/*
 * These tests check how generated source is told apart from source that only looks finished. Small
 * texts go through the file rules, the statement counters, the comment stripper and the function
 * index, and then whole C projects go through the registry coverage check, which builds on such
 * results. That check does more than report: a completed stub with a hollow body is set back to
 * NotStarted and the project version rises, so the tests read registry and version again after
 * each call.
 */
#include "readiness/source_inspection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "completion/generated_source.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_helpers.h"
#include "readiness/readiness_fixture.h"
#include "stubs/stub_procedure_names.h"

namespace velmaris {
namespace {

TEST(SourceInspection, PowerBasicFileRules) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;  // prefix; empty: the file passes
  };
  // Several rows come in pairs that mark the edge of a rule. A lone EXIT SUB is trivial, but with
  // x = 1 before it the procedure passes. Three dots on their own line are a placeholder, while
  // dots at the end of a comment are not. The leaked phrases are found inside comments, so the
  // file text is searched before comments are dropped.
  const Case cases[] = {
      {"real work", "SUB Work()\r\n  x = 1\r\n  y = 2\r\nEND SUB", ""},
      {"placeholder", "' No implementation code yet\r\nSUB A()\r\n x = 1\r\nEND SUB", "Stub-only placeholder remains in "},
      {"fallback", "' provider returned no marked code section\r\nSUB A()\r\n x = 1\r\nEND SUB",
       "Completion fallback code remains in "},
      {"prompt text", "' PowerBASIC statements only\r\nSUB A()\r\n x = 1\r\nEND SUB",
       "Prompt instruction text leaked into generated source in "},
      {"template", "' procedure/function name for ReplaceProcedureBody\r\nSUB A()\r\n x = 1\r\nEND SUB",
       "Mutation template text leaked into generated source in "},
      {"fence", "```\r\nSUB A()\r\n x = 1\r\nEND SUB", "Markdown code fence remains in generated source in "},
      {"msgbox", "SUB A()\r\n MsgBox \"x\"\r\nEND SUB",
       "PowerBASIC acceptance source still uses MSGBOX instead of deterministic file output in "},
      {"ready literal", "SUB A()\r\n PRINT \"Ready\"\r\nEND SUB",
       "PowerBASIC acceptance source still contains generic ready/completed output in "},
      {"completed literal", "SUB A()\r\n PRINT \" completed.\"\r\nEND SUB",
       "PowerBASIC acceptance source still contains generic ready/completed output in "},
      {"exit sub only", "SUB A()\r\n  EXIT SUB\r\nEND SUB", "Trivial one-line implementation remains in "},
      {"local only", "FUNCTION A() AS LONG\r\n  LOCAL x AS LONG\r\nEND FUNCTION",
       "Trivial one-line implementation remains in "},
      {"exit sub and more", "SUB A()\r\n  x = 1\r\n  EXIT SUB\r\nEND SUB", ""},
      {"statements placeholder", "SUB A()\r\n  x = 1\r\n[statements]\r\nEND SUB",
       "Template placeholder [statements] remains in "},
      {"ellipsis", "SUB A()\r\n  x = 1\r\n  ...\r\nEND SUB", "Ellipsis placeholder remains in "},
      {"text around ellipsis", "SUB A()\r\n  x = 1 ' and so on...\r\nEND SUB", ""},
      {"no procedure", "x = 1", "Generated source file contains no procedures: "},
      {"comments only", "SUB A()\r\n  ' later\r\nEND SUB\r\nSUB B()\r\nEND SUB",
       "Generated source file contains no executable statements: "},
  };
  ReadinessProject project;
  const std::string path = JoinPath(project.Workspace(), "40_Source/20_Core.inc");
  for (const Case& c : cases) {
    project.Write("40_Source/20_Core.inc", c.text);
    // A passing file must leave the message as it was; this start value makes an overwrite
    // visible.
    std::string message = "before";
    const bool passes = std::string(c.message).empty();
    EXPECT_EQ(InspectGeneratedSourceFile(path, message), passes) << c.name;
    // The table holds only the start of each message. The path and a full stop complete it.
    EXPECT_EQ(message, passes ? std::string("before") : c.message + path + ".") << c.name;
  }
}

TEST(SourceInspection, CStatusRuleAppliesToTheCFamilyOnly) {
  ReadinessProject project;
  project.SetProfile("C", "MINGW64", "");
  const std::string path = JoinPath(project.Workspace(), "40_Source/extra.inc");
  // The file ends in .inc, like the PowerBASIC one above. The project's profile decides that the C
  // rule applies, not the extension.
  project.Write("40_Source/extra.inc", "int f(void) { printf(\"Ready\"); return 0; }");
  std::string message;
  EXPECT_FALSE(InspectGeneratedSourceFile(path, message));
  EXPECT_EQ(message, "Generated C source still contains generic Ready/status implementation in " + path + ".");
}

TEST(SourceInspection, CounterTables) {
  struct Count {
    const char* text;
    int32_t statements;
  };
  // Includes, prototypes, braces and conditions are not counted. In the fourth row only the two
  // calls inside f count, giving 2, and the third gives 0 because its comments span lines.
  const Count counts[] = {
      {"int f(void) {\r\n  return 1;\r\n}", 1},
      {"int f(void) { return 1; }", 1},
      {"int f(void) {\r\n  /* nothing\r\n  here */\r\n  // yet\r\n}", 0},
      {"#include <stdio.h>\r\nstatic int g(void);\r\nvoid h(int);\r\nint f(void) {\r\n  g();\r\n  h(2);\r\n}", 2},
      {"if (x) {\r\n  y = 1; /* set */\r\n} else {\r\n}", 1},
  };
  for (const Count& c : counts) EXPECT_EQ(CountMeaningfulCStatements(c.text), c.statements) << c.text;
  bool inComment = false;
  EXPECT_EQ(StripCComments("a /* b", inComment), "a");
  EXPECT_TRUE(inComment);
  EXPECT_EQ(StripCComments("c */ d // e", inComment), "d");
  EXPECT_FALSE(inComment);

  ReadinessProject project;
  // Of six lines only x = 1 counts. Declarations, comments, the frame of the procedure and a bare
  // EXIT SUB do no work.
  EXPECT_EQ(CountMeaningfulLines("SUB A()\r\n  LOCAL x\r\n  ' note\r\n  x = 1\r\n  EXIT SUB\r\nEND SUB"), 1);

  // The word Ready is not enough by itself: puts passes, while printf and a status variable do
  // not. A leaf stub comment is generic even with no code around it.
  const std::pair<const char*, bool> generic[] = {
      {"printf(\"Ready\");", true},
      {"const char *status = \"Ready\";", true},
      {"puts(\"Ready\");", false},
      {"/* Leaf stub. */", true},
      {"return compute(x);", false},
  };
  for (const auto& [text, expected] : generic) EXPECT_EQ(IsGenericStatusImplementation(text), expected) << text;
}

TEST(SourceInspection, CSourceIndexFindsTheDefinitionAsExtractCFunctionTextDoes) {
  // A coordinator's comment lists its children's calls before their definitions, a header declares them, and
  // callers call them: only the NAME( whose "{" comes before any ";" is the function.
  const std::string text =
      "void VL_A(void) {\r\n  VL_B(1);\r\n}\r\nint VL_B(int x) {\r\n  return x;\r\n}\r\nint MYVL_C(void) { return 0; }\r\n"
      "void VL_P(void) {\r\n    /*\r\n     * CALL VL_E();\r\n     */\r\n}\r\nvoid VL_E(void);\r\n"
      "void VL_E(void) {\r\nint sum = 2 + 3;\r\n}\r\nvoid VL_F(void);";
  const CSourceIndex index(text);
  struct NameCase {
    const char* name;
    const char* expected;
    bool sameForOneText;  // ExtractCFunctionText does not check where an identifier starts
  };
  // Lookup ignores case, but the text returned keeps its own. VL_E appears first in a comment and
  // then as a prototype, both ended by a semicolon before any brace, so the third place is taken.
  const NameCase cases[] = {
      {"vl_b", "int VL_B(int x) {\r\n  return x;\r\n}", true},
      {"VL_A", "void VL_A(void) {\r\n  VL_B(1);\r\n}", true},
      {"VL_E", "void VL_E(void) {\r\nint sum = 2 + 3;\r\n}", true},
      {"VL_C", "", false},  // only as part of a longer identifier
      {"VL_D", "", true},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(index.FunctionText(c.name), c.expected) << c.name;
    if (c.sameForOneText) {
      EXPECT_EQ(ExtractCFunctionText(text, c.name), c.expected) << c.name;
    }
  }
  // Declared only, never defined: the first NAME( stands, as before.
  EXPECT_EQ(CFunctionDefinitionAt(UpperText(text), "VL_F"), UpperText(text).find("VL_F("));
}

/// A C project whose registry names two completed leaves in 40_Source/features.c.
class CCoverageProject : public ReadinessProject {
 public:
  CCoverageProject() {
    SetProfile("C", "MINGW64", "");
    Rows()[1].OwnerFile = "features.c";
    // A copy of the second row, so the new stub shares its owner file and its completed state and
    // differs only in id and name.
    StubRegistryRow third = Rows()[1];
    third.StubID = "S000003";
    third.StubName = "Demo_Writer";
    Rows().push_back(third);
    WriteRows();
  }
  // Gives the function name the coverage check will look for, or an empty text for an id the
  // registry does not hold.
  std::string Procedure(const std::string& id) {
    for (const StubRegistryRow& row : Rows()) {
      if (row.StubID == id) return StubProcedureName(row.StubID, row.StubName);
    }
    return {};
  }
  // Gives the first stub a real body, so only the two bodies passed in can make the check fail.
  void Source(const std::string& secondBody, const std::string& thirdBody) {
    Write("40_Source/main.c", "int " + Procedure("S000001") + "(void) {\r\n  return run();\r\n}");
    Write("40_Source/features.c", "int " + Procedure("S000002") + "(void) {\r\n" + secondBody + "\r\n}\r\nint " +
                                      Procedure("S000003") + "(void) {\r\n" + thirdBody + "\r\n}");
  }
};

TEST(SourceInspection, RegistryCoverageReopensTheFirstHollowCompletedStub) {
  struct Case {
    const char* name;
    const char* second;
    const char* third;
    const char* message;  // "" passes; otherwise the message with %2/%3 for the procedure names
    const char* reopened;
  };
  const Case cases[] = {
      {"real work", "  return parse();", "  return write();", "", ""},
      {"comment only", "  /* parse later */", "  return write();",
       "Completed C stub S000002 Demo_Parser has no executable implementation in generated source.", "S000002"},
      {"generic status", "  return parse();", "  printf(\"Ready\");",
       "Completed C stub S000003 Demo_Writer still contains a generic Ready/status implementation.", "S000003"},
  };
  for (const Case& c : cases) {
    CCoverageProject project;
    project.Source(c.second, c.third);
    std::string message;
    EXPECT_EQ(CheckRegistryProcedureCoverage(message), std::string(c.message).empty()) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    for (const std::string& row : ReadStubRegistryDataRows()) {
      const bool reopened = StubRegistryField(row, kStubIdColumn) == c.reopened;
      // Only the stub named in the message changes state. When the case passes, reopened is empty
      // and matches no id, so every row must still be Completed.
      EXPECT_EQ(StubRegistryField(row, kCompletionStateColumn), reopened ? "NotStarted" : "Completed") << c.name;
    }
    // Reopening raises the version from 3 to 4, which makes older evidence stale. A passing check
    // must not touch it.
    EXPECT_EQ(ReadProjectVersion(), std::string(c.reopened).empty() ? 3 : 4) << c.name;
  }
}

TEST(SourceInspection, MissingProcedureIsNamedAndANotStartedRowIsNotReopened) {
  CCoverageProject project;
  project.SetRow("S000003", "CompletionState", "NotStarted");
  project.Write("40_Source/main.c", "int " + project.Procedure("S000001") + "(void) {\r\n  return 0;\r\n}");
  project.Write("40_Source/features.c", "int " + project.Procedure("S000002") + "(void) {\r\n  return 1;\r\n}");
  std::string message;
  EXPECT_FALSE(CheckRegistryProcedureCoverage(message));
  EXPECT_EQ(message, "Registry procedure " + project.Procedure("S000003") + " for S000003 is missing from generated source.");
  // The version stays at 3 because a row that was never completed has nothing to reopen.
  EXPECT_EQ(ReadProjectVersion(), 3);
  // The owner file is optional: the family files and every *.c are searched.
  project.Write("40_Source/writer.c", "int " + project.Procedure("S000003") + "(void) {\r\n  return 2;\r\n}");
  EXPECT_TRUE(CheckRegistryProcedureCoverage(message)) << message;
  // With no registry there are no procedures to demand, so the check passes.
  DeleteFileIfAny(JoinPath(project.Workspace(), kRegistry));
  EXPECT_TRUE(CheckRegistryProcedureCoverage(message));
}

}  // namespace
}  // namespace velmaris
