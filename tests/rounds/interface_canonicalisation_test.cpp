/*
 * Checks how child contract lines are rewritten into one fixed form: signature, purpose,
 * dependencies, callers, guidance and owner file. The signature depends on the preset of the
 * current project, on patterns found in the parent's interface and guidance, and on the child's
 * name, so each test sets the profile before it calls the code. The lines are changed in place and
 * the return value counts the rewritten ones. The last tests take the helper functions one by one,
 * which makes it easier to find the cause when a whole line differs.
 */
#include "rounds/interface_canonicalisation.h"

#include <gtest/gtest.h>

#include "foundation/text_helpers.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// The id and the name of this row come back in the results: in the "Called only by" text and, for
// C presets, as the prefix of the owner file.
constexpr std::string_view kParentRow =
    "S000004,CalcMain,FEATURE,S000001,20_CalcMain.inc,Leaf,Frontier,Incomplete,Pending,Yes,1,2,0,No,REQ1,900,"
    "Sums,SUB VL_S000004(),,,0,,,NotStarted,,0,,No,,No";

// The full guidance expected for ParseInput. It repeats the signature, so guidance and interface
// field must change together.
constexpr std::string_view kPowerBasicGuidance =
    "Implement this child as a stateless PowerBASIC unit that exports exactly FUNCTION "
    "CmdExecuteParseinput(BYVAL StateRef AS LONG) AS LONG. Use only the opaque StateRef and parent-delegated "
    "helpers for state access. StateRef is a parent-owned LONG handle; child code treats it as opaque and never "
    "dereferences it directly. Return zero for success and negative status codes for failure without translation "
    "or suppression. This child does not use direct file IO, console streams, static mutable state, sibling calls, "
    "callbacks, raw arrays, pointers, OS handles, or child-owned diagnostics policy.";

// The two parent texts are searched for a naming family; the child name fills the gap in the
// pattern, and signature is the expected fourth field.
struct SignatureCase {
  std::string_view preset;
  std::string_view parentInterface;
  std::string_view parentGuidance;
  std::string_view child;
  std::string_view signature;
};

TEST(Canonicalisation, SignaturesByPresetAndParentFamily) {
  // With no family in the parent texts, PowerBASIC names use CmdExecute plus the child name with
  // only its first letter in upper case: ParseInput gives Parseinput. A pattern such as
  // CmdDirective_X_Process takes the child in place of X, or its verb when that is a known
  // instruction, so LoadRegister gives LOAD. C signatures reuse the parent's parameter list, as in
  // "Ctx *c", but a BYVAL list is not C and falls back to "void *ctx".
  const SignatureCase cases[] = {
      {"POWERBASIC", "", "", "ParseInput", "FUNCTION CmdExecuteParseinput(BYVAL StateRef AS LONG) AS LONG"},
      {"POWERBASIC", "", "Use CmdDirective_X_Process.", "ParseInput",
       "FUNCTION CmdDirective_Parseinput_Process(BYVAL StateRef AS LONG) AS LONG"},
      {"POWERBASIC", "", "Use CmdDirective_X_Process.", "LoadRegister",
       "FUNCTION CmdDirective_LOAD_Process(BYVAL StateRef AS LONG) AS LONG"},
      {"POWERBASIC", "FUNCTION CmdDirectiveProcess(BYVAL StateRef AS LONG) AS LONG", "", "Adder",
       "FUNCTION CmdDirectiveProcess(BYVAL StateRef AS LONG) AS LONG"},
      {"MINGW32", "int VL_CHILD_ParseInput(ParserCtx *ctx)", "", "Parse_Input",
       "int VL_CHILD_ParseInput(ParserCtx *ctx)"},
      {"MINGW32", "exports vl_child_lexer_scan", "no parentheses here", "Lexer_Scan",
       "int vl_child_scan_process(void *ctx)"},
      {"MINGW64", "int run(Ctx *c)", "", "Calc_01_Parse_Args", "int vl_child_01_parse(Ctx *c)"},
      {"MINGW64", "int run(BYVAL x AS LONG)", "", "Calc_Lexer_01_Scan", "int vl_child_lexer_scan(void *ctx)"},
      {"MINGW64", "", "", "Emitter", "int vl_child_process(void *ctx)"},
      {"FREEBASICX64", "", "", "ParseInput", "FUNCTION CmdExecuteParseinput(BYVAL StateRef AS LONG) AS LONG"},
      {"POWERBASIC", "FUNCTION Main(BYVAL StateRef AS LONG, BYVAL TokenStream AS STRING) AS INTEGER", "", "Emitter",
       "FUNCTION CmdExecuteEmitter(BYVAL StateRef AS LONG, BYVAL TokenStream AS STRING) AS INTEGER"},
      {"POWERBASIC", "PipelineValidateKeywords", "", "KeywordCheck",
       "FUNCTION PipelineValidateKeywords(BYVAL StateRef AS LONG, BYVAL TokenStream AS STRING) AS LONG"},
      {"POWERBASIC", "ModuleName_StageAction", "", "Calc_Optimizer",
       "FUNCTION Optimizer_Optimize(BYVAL StateRef AS LONG) AS LONG"},
      {"POWERBASIC", "ModuleName_StageAction", "", "Lexical_Pass",
       "FUNCTION LexicalAnalyzerModule_LexicalScan(BYVAL StateRef AS LONG) AS LONG"},
      {"POWERBASIC", "Unit[ChildId]Process", "", "S000014 Lexer",
       "FUNCTION UnitS000014Process(BYVAL StateRef AS LONG) AS LONG"},
      {"POWERBASIC", "CmdSyntax_Validate", "", "SyntaxCheck",
       "FUNCTION CmdSyntax_Validate(BYVAL StateRef AS LONG) AS LONG"},
  };
  for (const SignatureCase& c : cases) {
    StageProject project;
    project.SetProfile("", c.preset, "");
    // Every field is filled with an old value, so the check below can tell a rewritten signature
    // from one that was merely left in place.
    std::string lines = std::string(c.child) + "|120|old purpose|old interface|deps|callers|old guidance|x.inc";
    // Requires that the one line was really rewritten before its signature is compared. A failure
    // here ends the whole test, including the rows that follow.
    ASSERT_EQ(CanonicalizeChildContracts(lines, c.parentInterface, c.parentGuidance, kParentRow), 1);
    // Fields are counted from 1, so 4 is the interface.
    EXPECT_EQ(ParseField(lines, 4, '|'), c.signature) << c.preset << " " << c.child;
  }
}

TEST(Canonicalisation, WholeLineInPowerBasicMode) {
  StageProject project;
  project.SetProfile("", "POWERBASIC", "");
  // Name and size survive, and the other six fields are replaced. The owner file "../x.inc"
  // contains a path, so it gives way to a name made from the child.
  std::string lines = "ParseInput|120|reads|SUB ParseInput()|none|parent|reads the file|../x.inc";
  EXPECT_EQ(CanonicalizeChildContracts(lines, "", "", kParentRow), 1);
  EXPECT_EQ(lines,
            "ParseInput|120|Implements ParseInput as one parent-orchestrated stateless unit that exposes "
            "CmdExecuteParseinput and returns only the parent-approved status convention.|FUNCTION "
            "CmdExecuteParseinput(BYVAL StateRef AS LONG) AS LONG|Depends only on parent-owned state handles, shared "
            "constants, and active language preset types.|Called only by S000004 CalcMain.|" +
                std::string(kPowerBasicGuidance) + "|parseinput.inc");
}

TEST(Canonicalisation, CanonicalPackageStaysTheSame) {
  StageProject project;
  project.SetProfile("", "POWERBASIC", "");
  // Parse stands before ParseInput because its name is contained in the other; lines must be
  // matched by the exact name. The third child meets the conditions of a result writer and gets
  // other guidance.
  std::string lines =
      "Parse|100|p|i|d|c|g|\r\nParseInput|120|p|i|d|c|g|\r\n"
      "WriteResult|300|writes result.txt|OPEN and PRINT # it|d|c|g|";
  ASSERT_EQ(CanonicalizeChildContracts(lines, "", "Use CmdDirective_X_Process.", kParentRow), 3);
  const std::string once = lines;
  EXPECT_EQ(CountLines(once), 3);
  EXPECT_EQ(ParseField(LineAt(once, 1), 1, '|'), "Parse");  // Parse did not take over ParseInput's line
  EXPECT_EQ(ParseField(LineAt(once, 2), 1, '|'), "ParseInput");
  EXPECT_NE(ParseField(LineAt(once, 3), 7, '|').find("designated stateless PowerBASIC result writer"),
            std::string::npos);
  // A second pass over its own output must change nothing. For the writer this means it is still
  // recognised after its purpose and interface have been rewritten.
  ASSERT_EQ(CanonicalizeChildContracts(lines, "", "Use CmdDirective_X_Process.", kParentRow), 3);
  EXPECT_EQ(lines, once);
}

TEST(Canonicalisation, LinesAfterABlankLineAreRewrittenToo) {
  StageProject project;
  project.SetProfile("", "MINGW64", "");
  std::string lines = "\r\nLexer|100|p|i|d|c|g|\r\nParser|100|p|i|d|c|g|";
  EXPECT_EQ(CanonicalizeChildContracts(lines, "", "", kParentRow), 2);
  EXPECT_EQ(ParseField(LineAt(lines, 1), 4, '|'), "int vl_child_process(void *ctx)");
  EXPECT_EQ(ParseField(LineAt(lines, 2), 4, '|'), "int vl_child_process(void *ctx)");
  EXPECT_EQ(ParseField(LineAt(lines, 2), 8, '|'), "s000004_parser.c");
}

TEST(Canonicalisation, ResultWriterNeedsFileWordsAndAWriteAction) {
  // Both halves are required. "Report" counts as a write action and VELMARIS_TABLE_OK as a sign of
  // file work. "through the parent" lacks any file word, and "Saver" with "keeps" lacks the write
  // action even though OPEN is present.
  EXPECT_TRUE(IsResultWriterChild("WriteResult", "writes result.txt", "", "OPEN the file and PRINT # lines"));
  EXPECT_TRUE(IsResultWriterChild("Report", "result.txt", "VELMARIS_TABLE_OK", ""));
  EXPECT_FALSE(IsResultWriterChild("WriteResult", "writes result.txt", "", "through the parent"));
  EXPECT_FALSE(IsResultWriterChild("Saver", "keeps result.txt", "", "OPEN"));
}

TEST(Canonicalisation, BuildingBlocks) {
  StageProject project;
  // Needed for the last check below, where the C export name has to be empty because the project
  // is in PowerBASIC mode.
  project.SetProfile("", "POWERBASIC", "");
  // The id is found inside other text and returned in upper case; without one the result is empty.
  EXPECT_EQ(StubIdToken("Child s000014_lexer"), "S000014");
  EXPECT_EQ(StubIdToken("Lexer"), "");
  // The part before the underscore is dropped, and a word in the rest selects the action: Lexer
  // leads to Tokenize, Test to Validate.
  EXPECT_EQ(ModuleActionName("Calc_LexerPass"), "Lexerpass_Tokenize");
  EXPECT_EQ(ModuleActionName("Calc_TestRunner"), "Testrunner_Validate");
  // A known instruction at the start is returned alone in upper case. Other names are joined word
  // by word, so "emit code" becomes "EmitCode".
  EXPECT_EQ(InstructionVerb("StoreWord"), "STORE");
  EXPECT_EQ(InstructionVerb("emit code"), "EmitCode");
  // Only the first pair of parentheses counts. It is empty here, so the default list is used and
  // the parameters of g are not looked at.
  EXPECT_EQ(CParameterList("int f() and g(int a)"), "void *ctx");
  EXPECT_EQ(CParameterList("int f( const char *s )"), "const char *s");
  // The family prefix may come from either of the two texts.
  EXPECT_EQ(CommandDirectiveFamily("ExecuteCmd_Run", ""), "ExecuteCmd_");
  EXPECT_EQ(CommandDirectiveFamily("", "CommandExec_Run"), "CommandExec_");
  EXPECT_EQ(ChildStatusType("FUNCTION X() -> INTEGER", ""), "INTEGER");
  // StateRef comes first, then the parameters named in the text. ErrorCode is added although none
  // of the arguments spells it out.
  EXPECT_EQ(ChildParameterListForAction("uses SourceContext and LineNumber", "", "DiagnosticSink"),
            "BYVAL StateRef AS LONG, BYVAL SourceContext AS LONG, BYVAL LineNumber AS LONG, BYVAL ErrorCode AS LONG");
  EXPECT_EQ(KnownChildExportName("ChildReportDiagnostics", "", "ErrorReport"), "ChildReportDiagnostics");
  // Group 2 is not tried for a validator, even when group 1 finds nothing.
  EXPECT_EQ(KnownChildExportName("ChildReportDiagnostics", "", "ValidateReport"), "");
  EXPECT_EQ(CChildExportName("int VL_CHILD_Scan(Ctx *c)", "", "Lexer_Scan"), "");  // PowerBASIC mode
}

}  // namespace
}  // namespace velmaris
