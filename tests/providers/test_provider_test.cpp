/*
 * Tests of FixtureProviderAnswer, which turns a prompt into a fixed reply by looking for certain
 * wording in it. The rules have an order, so a prompt that fits several gets the answer of the
 * earliest, and one that fits none gets a general approval. Some answers also read the project:
 * the user's description, the language profile, a preset document and the registry's InWork stub.
 * A coding prompt in a PowerBASIC project with a stub in work gets a patch for that stub;
 * otherwise it gets the Linker32 answer, built from the names in the prompt.
 */
#include "providers/test_provider.h"

#include <gtest/gtest.h>

#include "providers/tagged_sections.h"
#include "stubs/deterministic_patches.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// The rule is a label for failure messages. The answer is compared as a whole, line breaks
// included.
struct RuleCase {
  const char* rule;
  const char* prompt;
  const char* answer;
};

TEST(FixtureProviderAnswer, AnswersEachKindOfPromptInRuleOrder) {
  StageProject project;
  // The rows that win over review also hold "Return exactly these sections", which shows that the
  // leaf rules come first. Board and single reviews differ in verdict and last section: Approve
  // with IMPROVEMENTS against PASS with ISSUES. The lower-case "===verdict===" shows that the
  // section name matches in any case.
  const RuleCase cases[] = {
      {"child count", "How many child units should this stub have?",
       "===CHILD_COUNT===\r\n4\r\n===RATIONALE===\r\nSeparate command parsing, COFF processing, image writing, and "
       "diagnostics into bounded implementation units."},
      {"child count by section", "Answer with ===CHILD_COUNT=== only.",
       "===CHILD_COUNT===\r\n4\r\n===RATIONALE===\r\nSeparate command parsing, COFF processing, image writing, and "
       "diagnostics into bounded implementation units."},
      {"child list", "===CHILDREN===\nChildProcedureName | task",
       "===CHILDREN===\r\nCommandLine | Parse options and validate linker inputs.\r\nCoffReader | Read COFF headers, "
       "sections, symbols, and relocations.\r\nPEWriter | Plan and write a valid PE32 image and map output.\r\n"
       "Diagnostics | Report duplicate, unresolved, invalid, and missing-input errors."},
      {"parent contract", "===PARENT_PURPOSE===\n===PARENT_INTERFACE===",
       "===PARENT_PURPOSE===\r\nCoordinate the approved linker stages, preserve one deterministic status policy, "
       "and return one validated PE32 result.\r\n===PARENT_INTERFACE===\r\nint VL_S000001_MAIN_Linker32(int argc, "
       "char **argv); parent owns input validation, child call order, result status, and diagnostics.\r\n"
       "===PARENT_SPLITNOTES===\r\nThe parent delegates bounded parsing, COFF processing, image writing, and "
       "diagnostics to children and remains the only coordinator.\r\n===PARENT_GUIDANCE===\r\nValidate arguments "
       "first, call children in dependency order, translate failures to the documented exit codes, and keep "
       "children independent of siblings."},
      {"leaf decision wins over review", "Decide whether this stub stays a leaf.\nReturn exactly these sections:",
       "===NODE_ROLE===\r\nLeaf\r\n===NEEDS_SPLIT===\r\nNo\r\n===PURPOSE===\r\nOwn one bounded implementation "
       "responsibility.\r\n===INTERFACE===\r\nConsumes its declared inputs and returns its declared output.\r\n"
       "===CHILDREN===\r\n"},
      {"leaf contract wins over review",
       "Write a complete implementation-ready contract. Return exactly these sections: ===VERDICT===",
       "===PURPOSE===\r\nImplement the single assigned responsibility deterministically.\r\n===INTERFACE===\r\nUse "
       "the generated callable contract without hidden state.\r\n===DEPENDENCIES===\r\nOnly the approved project "
       "inputs and shared interfaces.\r\n===CALLERS===\r\nThe approved parent coordinator.\r\n===SPLITNOTES===\r\n"
       "This is a bounded leaf.\r\n===GUIDANCE===\r\nImplement the contract and return explicit errors.\r\n"
       "===UPSTREAM_TODOS===\r\n"},
      {"board of experts review", "You are a board of experts. Return exactly these sections: ===VERDICT===",
       "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nDeterministic test review passed.\r\n===IMPROVEMENTS===\r\nPASS"},
      {"single review", "Return exactly these sections:\n===verdict===",
       "===VERDICT===\r\nPASS\r\n===SUMMARY===\r\nDeterministic test review passed.\r\n===ISSUES===\r\nPASS"},
      {"detail package review", "Review this Velmaris detail package.",
       "===VERDICT===\r\nPASS\r\n===SUMMARY===\r\nContract is implementation-ready.\r\n===ISSUES===\r\nPASS"},
      {"implementation inspection",
       "Review this Velmaris implementation attempt. Return marked sections VERDICT, SUMMARY, IMPROVEMENTS.",
       "===VERDICT===\r\nAPPROVE\r\n===SUMMARY===\r\nThe generated source builds successfully and the bounded "
       "implementation evidence is consistent with the active target contract.\r\n===IMPROVEMENTS===\r\nPASS"},
      {"anything else", "Tell me a story.",
       "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nDeterministic test provider response.\r\n===IMPROVEMENTS===\r\n"
       "PASS"},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(FixtureProviderAnswer(c.prompt), c.answer) << c.rule;
  }
}

TEST(FixtureProviderAnswer, DefinitionRequestReturnsTheUserDescription) {
  StageProject project;
  const char* prompt = "rewrite the following project description so it becomes shorter";
  EXPECT_EQ(FixtureProviderAnswer(prompt), "Deterministic Velmaris test project.");
  // A description of blanks counts as none: the answer stays the same text as before and does not
  // become empty.
  project.Write("10_Definition/10_User_Description.txt", "   ");
  EXPECT_EQ(FixtureProviderAnswer(prompt), "Deterministic Velmaris test project.");
  project.Write("10_Definition/10_User_Description.txt", "A tiny calculator.\r\nIt adds.\r\n\r\n");
  EXPECT_EQ(FixtureProviderAnswer(prompt), "A tiny calculator.\r\nIt adds.");
}

// The Quick Start's refinement gets the user's brief back and its suggestion a goal, never a board verdict; words of
// other requests inside the user's text do not change that.
TEST(FixtureProviderAnswer, QuickStartRequestsGetABriefAndAGoal) {
  StageProject project;
  // What follows the "USER PROJECT BRIEF:" line is the user's own text and comes back as given;
  // when it is empty, the project's description is the answer.
  const std::string head = "You are the requirements editor for Velmaris Quick Start.\r\nSelected task: SCRATCH\r\n"
                           "Return only the refined project brief.\r\n\r\nUSER PROJECT BRIEF:\r\n";
  const RuleCase cases[] = {
      {"refinement", "", "Deterministic Velmaris test project."},
      {"refinement", "A word counter.\r\nIt counts lines too.", "A word counter.\r\nIt counts lines too."},
      {"refinement", "Return exactly these sections: ===VERDICT=== please",
       "Return exactly these sections: ===VERDICT=== please"},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(FixtureProviderAnswer(head + c.prompt), c.answer) << c.prompt;
  }
  // The ===VERDICT=== line stands in the project text above the task, and the answer has to follow
  // the task's wording instead.
  const std::string suggestion = FixtureProviderAnswer(
      "Project folder: /p\r\n\r\n===VERDICT===\r\n=== Task ===\r\nSuggest the single most useful next improvement "
      "or feature.\r\nBe specific, actionable, and short. Return only the suggestion text.\r\n");
  EXPECT_EQ(suggestion, "Add a --self-test command that runs the main behaviour once and prints PASS when it works.");
}

TEST(FixtureProviderAnswer, StructureRequestNamesThePrimaryLanguage) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  // Two section names are enough to select the structure rule; the answer holds five sections.
  const std::string answer = FixtureProviderAnswer("===FEATURES===\n===LANGUAGES===");
  EXPECT_EQ(ExtractMarkerSection(answer, "FEATURES"), "Core productive behavior");
  EXPECT_EQ(ExtractMarkerSection(answer, "FLOW"), "Parse input\r\nValidate state\r\nExecute operation");
  EXPECT_EQ(ExtractMarkerSection(answer, "SUBSYSTEMS"), "Core engine\r\nDiagnostics");
  EXPECT_EQ(ExtractMarkerSection(answer, "COMMANDS"), "--self-test\r\n--help");
  // The language is the first value given to SetProfile, "MinGW64", not the "MINGW64" beside it.
  EXPECT_EQ(ExtractMarkerSection(answer, "LANGUAGES"), "MinGW64");
  // ExtractMarkerSection drops blank lines at the end, so this looks at the raw text: two
  // characters of line break and seven of the name, with nothing after them.
  EXPECT_EQ(answer.substr(answer.size() - 9), "\r\nMinGW64");
}

// The structure answer is the same whatever the approved brief asks for, also for a brief that limits a list to
// one item: the structure guard, not the test provider, judges it.
TEST(FixtureProviderAnswer, StructureListsAreTheSameWhateverTheApprovedBriefAsks) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  const char* briefs[] = {"", "A smoke program with exactly one feature, one command, one flow and one subsystem."};
  for (const char* brief : briefs) {
    // Both briefs go through the same project and the same prompt, so a difference between the
    // answers could come just from this file.
    project.Write("10_Definition/12_Approved_Description.txt", brief);
    const std::string answer = FixtureProviderAnswer("===FEATURES===\n===LANGUAGES===");
    EXPECT_EQ(answer,
              "===FEATURES===\r\nCore productive behavior\r\n===FLOW===\r\nParse input\r\nValidate state\r\n"
              "Execute operation\r\n===SUBSYSTEMS===\r\nCore engine\r\nDiagnostics\r\n===COMMANDS===\r\n"
              "--self-test\r\n--help\r\n===LANGUAGES===\r\nMinGW64")
        << brief;
  }
}

TEST(FixtureProviderAnswer, ChildContractTakesTheNameFromTheUpperCasedPrompt) {
  StageProject project;
  // The name is the text between ===NAME=== and ===ESTIMATEDSIZE=== in the upper-cased prompt, so
  // "Coff Reader" becomes COFF READER. The function name lowers it again, vl_coff_reader_process,
  // and the owner file joins it with an underscore, 20_COFF_READER.c.
  const std::string answer = FixtureProviderAnswer(
      "Write the complete technical contract.\n===NAME===\nCoff Reader\n===ESTIMATEDSIZE===\n");
  EXPECT_EQ(answer,
            "===NAME===\r\nCOFF READER\r\n===ESTIMATEDSIZE===\r\n1024\r\n===PURPOSE===\r\nOwn the bounded COFF READER "
            "behavior required by the approved Linker32 target.\r\n===INTERFACE===\r\nint vl_coff_reader_process("
            "VlLinkContext *context); returns zero on success and a documented negative error on failure.\r\n"
            "===DEPENDENCIES===\r\nUses the parent-owned VlLinkContext and approved input records.\r\n"
            "===CALLERS===\r\nCalled only by VL_S000001_MAIN_Linker32 in dependency order.\r\n===GUIDANCE===\r\n"
            "Validate all inputs, perform the concrete target-domain operation, preserve deterministic diagnostics, "
            "and do not call sibling units.\r\n===OWNERFILE===\r\n20_COFF_READER.c\r\n===UPSTREAM_TODOS===\r\n");
  const std::string unnamed =
      FixtureProviderAnswer("complete technical contract ===NAME=== ===ESTIMATEDSIZE===");
  // With nothing between the two markers the fixed name ChildUnit is used, and it keeps its mixed
  // case because it does not come from the upper-cased prompt.
  EXPECT_EQ(ReplySection(unnamed, "NAME"), "ChildUnit");
  EXPECT_EQ(ReplySection(unnamed, "OWNERFILE"), "20_ChildUnit.c");
}

TEST(FixtureProviderAnswer, CodingPromptGetsTheLinker32Answer) {
  StageProject project;
  project.SetProfile("MinGW32", "MINGW32", "PE32_LINKER");

  const std::string child = FixtureProviderAnswer(
      "Coding attempt 1.\r\nTarget symbol: vl_child_parse_args  \r\nTarget file: 40_Source\\args.c\r\n");
  EXPECT_EQ(ReplySection(child, "TARGETFILE"), "40_Source\\args.c");
  EXPECT_EQ(ReplySection(child, "MODE"), "ReplaceFile");
  EXPECT_EQ(ReplySection(child, "SYMBOL"), "vl_child_parse_args");
  // ReplySection trims what it returns, so it is this line that shows the blanks behind the
  // prompt's symbol do not get into the code.
  EXPECT_NE(ReplySection(child, "CODE").find("void vl_child_parse_args(void) {"), std::string::npos);
  // "=CODE" and its line break are 7 characters; the next 20 are the include line with its own
  // line break, so no blank line comes before the source.
  EXPECT_EQ(child.substr(child.find("=CODE\r\n") + 7, 20), "#include <stdio.h>\r\n");
  // The \n of the message must stay two characters in the generated C source; a real line break
  // there would split the string literal.
  EXPECT_NE(child.find("    if (!valid) fputs(\"linker: invalid command line\\n\", stderr);\r\n}\r\n=BUILD_NOTES\r\n"),
            std::string::npos);
  EXPECT_EQ(ReplySection(child, "BUILD_NOTES"),
            "Deterministic GCC-compatible Linker32 implementation source with native validation and diagnostics.");

  // With neither a file nor a symbol in the prompt the answer falls back to fixed names, so those
  // sections are still filled.
  const std::string defaults = FixtureProviderAnswer("Answer with =TARGETFILE first.");
  EXPECT_EQ(ReplySection(defaults, "TARGETFILE"), "40_Source\\commandline.c");
  EXPECT_EQ(ReplySection(defaults, "SYMBOL"), "vl_child_main_linker32");

  // The "must be exactly:" wording is read as well as "Target file:" and "Target symbol:".
  const std::string exact = FixtureProviderAnswer(
      "TARGETFILE must be exactly: 40_Source\\diag.c\nSYMBOL must be exactly: vl_diag\n=TARGETFILE");
  EXPECT_EQ(ReplySection(exact, "TARGETFILE"), "40_Source\\diag.c");
  EXPECT_EQ(ReplySection(exact, "SYMBOL"), "vl_diag");
}

TEST(FixtureProviderAnswer, CoordinatorCodeComesFromThePresetDocument) {
  StageProject project;
  // The words "coordinator.c" in the prompt select the root unit, whose fixed symbol replaces the
  // one the prompt names.
  const char* prompt = "Coding attempt 2.\nTarget symbol: ignored\nThe file is coordinator.c.";
  const std::string missing = FixtureProviderAnswer(prompt);
  EXPECT_EQ(ReplySection(missing, "SYMBOL"), "VL_S000001_MAIN_Linker32");
  EXPECT_EQ(ReplySection(missing, "TARGETFILE"), "40_Source\\coordinator.c");
  // A missing preset document is no error: the CODE section is present but empty.
  EXPECT_NE(missing.find("=CODE\r\n\r\n=BUILD_NOTES"), std::string::npos);

  project.WriteAppFile("Presets/Languages/MINGW32/Certification_Link32_main.c", "int main(void) {\r\n  return 0;\r\n}\r\n");
  // The same prompt now gets the document's text, so the earlier miss was not remembered. The
  // expected text lacks the last line break because ExtractMarkerSection drops it.
  EXPECT_EQ(ExtractMarkerSection(FixtureProviderAnswer(prompt), "CODE"), "int main(void) {\r\n  return 0;\r\n}");
}

TEST(DeterministicPatches, WriteTheirFixedLines) {
  StageProject project;
  // The root patch is a whole reply in colon form, while the writer comment below consists of
  // BASIC comment lines without a marker.
  EXPECT_EQ(DeterministicRootPatch("40_Source\\00_PBMAIN.bas", "PBMAIN"),
            "TARGETFILE:40_Source\\00_PBMAIN.bas\r\nMODE:ReplaceProcedureBody\r\nSYMBOL:PBMAIN\r\n"
            "CODE:' Deterministic QRZB64 root implementation\r\n");
  EXPECT_EQ(DeterministicWriterComment("40_Source\\20_Out.inc", "S000004_WriteResult"),
            "' Deterministic result writer for S000004_WriteResult\r\n' Owner file: 40_Source\\20_Out.inc\r\n"
            "' Emit the exact result contract and no generic ready/completed text.\r\n");
  project.UseTestProviders(false);
  // Outside test-provider mode the root patch is empty, so its fixed code cannot be taken for a
  // provider's work.
  EXPECT_EQ(DeterministicRootPatch("40_Source\\00_PBMAIN.bas", "PBMAIN"), "");
}

// A registry whose stub `inWork` is InWork; the root coordinator S000001, a result writer S000002 and a parser
// S000003.
void WriteRegistryWithInWork(const StageProject& project, std::string_view inWork) {
  auto row = [&](const char* id, const char* name, const char* role, const char* owner, const char* purpose) {
    StubRegistryRow r;
    r.StubID = id;
    r.StubName = name;
    r.NodeRole = role;
    r.OwnerFile = owner;
    r.PurposeSummary = purpose;
    // An id that matches no row, such as "none" in a test below, leaves the three stubs
    // NotStarted.
    r.CompletionState = r.StubID == inWork ? "InWork" : "NotStarted";
    return r;
  };
  // A call writes the whole registry again, so the stub that was InWork before goes back to
  // NotStarted and no two are in work together.
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                BuildStubRegistryText({row("S000001", "MAIN_Program", "Coordinator", "00_PBMAIN.bas", "Runs it all"),
                                       row("S000002", "EmitResult", "Leaf", "20_ResultWriter.inc", "Writes result.txt"),
                                       row("S000003", "ReadInput", "Leaf", "20_Input.inc", "Parses the input")}));
}

// No registry row has this file or symbol. An answer with vl_main therefore took it from the
// prompt, and one with a stub's owner file took that from the registry.
constexpr const char* kCodingPrompt =
    "Coding attempt 1.\r\nTARGETFILE must be exactly: 40_Source\\main.c\r\nSYMBOL must be exactly: vl_main\r\n";

TEST(FixtureProviderAnswer, BasicProjectsGetDeterministicPatchesForTheInWorkStub) {
  StageProject project;  // no profile: the PowerBASIC family
  WriteRegistryWithInWork(project, "S000001");
  // The root keeps its StubName as the symbol; the other two stubs get VL_ and their id, as in
  // VL_S000003 below.
  EXPECT_EQ(FixtureProviderAnswer(kCodingPrompt),
            "TARGETFILE:40_Source\\00_PBMAIN.bas\r\nMODE:ReplaceProcedureBody\r\nSYMBOL:MAIN_Program\r\n"
            "CODE:' Deterministic QRZB64 root implementation\r\n");

  WriteRegistryWithInWork(project, "S000002");
  // This is the text DeterministicWriterComment gives for the symbol VL_S000002, with the stub's
  // owner file placed under 40_Source.
  EXPECT_EQ(FixtureProviderAnswer(kCodingPrompt),
            "' Deterministic result writer for VL_S000002\r\n' Owner file: 40_Source\\20_ResultWriter.inc\r\n"
            "' Emit the exact result contract and no generic ready/completed text.\r\n");

  WriteRegistryWithInWork(project, "S000003");
  // In the fixed check 2 + 3 + 8 - 1 + 4 * 1 is 16, which differs from 15, so V_OK ends as -1. The
  // code touches a local variable and writes no output.
  EXPECT_EQ(FixtureProviderAnswer(kCodingPrompt),
            "TARGETFILE:40_Source\\20_Input.inc\r\nMODE:ReplaceProcedureBody\r\nSYMBOL:VL_S000003\r\n"
            "CODE:LOCAL V_OK AS LONG\r\nV_OK = 0\r\nIF (2 + 3 + 8 - 1 + 4 * 1) <> 15 THEN V_OK = -1\r\n"
            "BUILD_NOTES:Deterministic non-output fallback uses local validation only and preserves result.txt "
            "ownership.");

  // No stub in work: the Linker32 code answer.
  WriteRegistryWithInWork(project, "none");
  // MODE tells the two kinds of answer apart: the root and parser patches replace a procedure
  // body, the Linker32 answer a whole file.
  EXPECT_EQ(ReplySection(FixtureProviderAnswer(kCodingPrompt), "MODE"), "ReplaceFile");
}

TEST(FixtureProviderAnswer, CProjectsGetTheLinker32AnswerForTheSamePrompt) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  // The root is InWork just as in the first BASIC case, so the profile makes the difference: the
  // registry's names are passed over and the symbol comes from the prompt.
  WriteRegistryWithInWork(project, "S000001");
  const std::string answer = FixtureProviderAnswer(kCodingPrompt);
  EXPECT_EQ(ReplySection(answer, "MODE"), "ReplaceFile");
  EXPECT_EQ(ReplySection(answer, "SYMBOL"), "vl_main");
}

TEST(BuildNonOutputFallbackAnswer, OnlyForNonOutputStubsOfBasicProjects) {
  StageProject project;
  // These are registry rows as text, with the id first, the name second, the owner file fifth and
  // the role sixth. The writer's row ends after the role.
  const std::string parser = "S000003,ReadInput,t,S000001,20_Input.inc,Leaf,Frozen,x,x,x,0,0,0,x,x,0,Parses,,";
  const std::string writer = "S000002,EmitResult,t,S000001,20_ResultWriter.inc,Leaf";
  EXPECT_NE(BuildNonOutputFallbackAnswer(parser).find("SYMBOL:VL_S000003\r\n"), std::string::npos);
  EXPECT_EQ(BuildNonOutputFallbackAnswer(writer), "");
  project.UseTestProviders(false);
  EXPECT_EQ(BuildNonOutputFallbackAnswer(parser), "");
  // The mode goes back on before the profile changes, so the last check is empty because of the
  // language alone.
  project.UseTestProviders(true);
  project.SetProfile("MinGW64", "MINGW64", "");
  EXPECT_EQ(BuildNonOutputFallbackAnswer(parser), "");
}

}  // namespace
}  // namespace velmaris
