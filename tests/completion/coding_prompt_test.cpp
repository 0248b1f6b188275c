/*
 * Checks the prompts that ask a model for the code of one completion target, and the checks that
 * judge whether a target may write result.txt and how. Each test sets up a frozen project, writes
 * the files the prompt draws on, and then passes a stub row, with registry text where callees
 * matter, to the full or the compact builder. Project files and profile are read on each build, so
 * some tests change them between two builds and compare the prompts. Expectations are literal text
 * with CRLF line ends, so a change of wording in a builder must be matched here.
 */
#include "completion/coding_prompt.h"

#include <gtest/gtest.h>

#include "completion/completion_fixture.h"
#include "completion/target_refusal.h"
#include "definition/expected_runs.h"
#include "stubs/completion_metadata.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

// The defaults give a target without callees. `callees` is a list of stub ids separated by
// semicolons, such as "S000002;S000003"; their names and interfaces come from the registry text,
// not from the row.
std::string Row(std::string_view id, std::string_view name, std::string_view owner, std::string_view role,
                std::string_view purpose = "Purpose", std::string_view callees = "") {
  return CompletionRow(id, name, owner, role, purpose, callees);
}

// A missing part is reported without ending the test, and the return value is then `npos`. As that
// is the largest `size_t`, an `EXPECT_LT` with it on the left fails too, while one with it on the
// right passes; the miss itself has been reported by then. Some callers drop the result and use
// this only as a presence check.
size_t At(const std::string& text, std::string_view part) {
  const size_t at = text.find(part);
  EXPECT_NE(at, std::string::npos) << "missing: " << part;
  return at;
}

TEST(CodingPrompt, CRootCoordinatorPrompt) {
  FrozenCompletionProject project;
  project.Write("40_Source/coordinator.c", "int VL_S000001_Root(int argc, char **argv) { return 0; }");
  // Written so that its absence from the prompt means something: the coordinator prompt leaves out
  // the ledger even when the project has one.
  project.Write("30_Requirements/AcceptanceLedger.csv", "ledger");
  project.Write("10_Definition/12_Approved_Description.txt", "Build a tool.");
  // The row names main.c as owner, yet the prompt targets coordinator.c: for the C root the
  // Coordinator role decides the file, not the owner column.
  const std::string row = Row("S000001", "Root", "main.c", "Coordinator");
  // The guidance is two spaces. Blank guidance counts as none, so no "Board or retry guidance:"
  // heading may appear.
  const std::string prompt = BuildCompletionCodingPrompt("", row, "PACKAGE TEXT", "  ");
  const std::string symbol = "VL_S000001_Root";
  EXPECT_EQ(prompt.rfind("/no_think\r\nYou are implementing the active Velmaris completion target.\r\n", 0), 0u);
  const size_t layout = At(prompt, "=TARGETFILE\r\n40_Source\\coordinator.c\r\n=MODE\r\nReplaceFile\r\n=SYMBOL\r\n" +
                                       symbol + "\r\n=CODE\r\n<the complete code starts on the next line>\r\n"
                                                "=BUILD_NOTES\r\n<one short sentence>\r\n\r\n");
  const size_t callable = At(prompt, "Actual callable interface: int " + symbol + "(int argc, char **argv)\r\n");
  const size_t definition = At(prompt, "Definition:\r\nBuild a tool.\r\n");
  const size_t callees = At(prompt, "Direct lower-level stubs this target may call:\r\n- (none)\r\n");
  const size_t rule = At(prompt, "Coordinator context rule: the approved definition");
  const size_t contract = At(prompt, "Coordinator contract: define exactly int " + symbol + "(int argc, char **argv).");
  const size_t current = At(prompt, "Current source file to replace:\r\nint VL_S000001_Root(int argc");
  // These comparisons fix the order of the sections: answer layout, interface, definition,
  // callees, the two coordinator rules, and last the current source.
  EXPECT_LT(layout, callable);
  EXPECT_LT(callable, definition);
  EXPECT_LT(definition, callees);
  EXPECT_LT(callees, rule);
  EXPECT_LT(rule, contract);
  EXPECT_LT(contract, current);
  EXPECT_EQ(prompt.find("AcceptanceLedgerPath: "), std::string::npos);
  // The package text is passed in but left out for the C coordinator; the PowerBASIC leaf prompt
  // further down does carry it.
  EXPECT_EQ(prompt.find("PACKAGE TEXT"), std::string::npos);
  EXPECT_EQ(prompt.find("Board or retry guidance:"), std::string::npos);
  EXPECT_NE(prompt.find("MODE must be exactly: ReplaceFile\r\n"), std::string::npos);
  const std::string reminderEnd = "do not leave a skeleton or status-only dispatcher.";
  // The reminder must be the very end of the prompt. With a prompt shorter than the reminder the
  // subtraction would wrap round and `substr` would throw.
  EXPECT_EQ(prompt.substr(prompt.size() - reminderEnd.size()), reminderEnd);
  EXPECT_NE(prompt.find("\r\n\r\nC coordinator file reminder: CODE is the complete source file"), std::string::npos);
}

TEST(CodingPrompt, ACRootIsToldToCallItsCalleesAndWhatTheProgramRunChecks) {
  FrozenCompletionProject project;
  project.Write("40_Source/coordinator.c", "int VL_S000001_Root(int argc, char **argv) { return 0; }");
  project.Write("10_Definition/12_Approved_Description.txt",
                "Running it with --self-test prints the greeting line \"Hello\", SUM=5 and PASS.");
  // Only the id is set; the fixture supplies the rest, so S000002 appears in the prompt as Name002
  // with the symbol VL_S000002_Name002.
  FixtureStub first;
  first.id = "S000002";
  FixtureStub second;
  second.id = "S000003";
  const std::string registry = FixtureRegistryText({first, second});
  const std::string row = Row("S000001", "Root", "main.c", "Coordinator", "Purpose", "S000002;S000003");
  const std::string prompt = BuildCompletionCodingPrompt(registry, row, "PACKAGE TEXT", "");
  const size_t list = At(prompt, "Direct lower-level stubs this target may call:\r\n- S000002 Name002 -> void "
                                 "VL_S000002_Name002(void)\r\n- S000003 Name003 -> void VL_S000003_Name003(void)\r\n"
                                 "This target must call every stub listed above; a target that leaves one uncalled "
                                 "is not marked complete.\r\n");
  const size_t checks = At(prompt, "Program checks: the built program is run for each expected run with exactly "
                                   "its arguments and input, and must give its exit code and its lines");
  // The root reads which stubs it must call before it reads how the built program is checked.
  EXPECT_LT(list, checks);
  // The definition's sentences are no orders: none of its texts is asked of the program.
  EXPECT_EQ(prompt.find("Hello | SUM=5"), std::string::npos);
  EXPECT_EQ(prompt.find("each of these texts"), std::string::npos);
  // No refusal is on file yet, so the prompt must not speak of one. `prompt` keeps this first
  // state and is searched again at the end of the test.
  EXPECT_EQ(prompt.find("The last check of the program refused it"), std::string::npos);
  // After a refusal the run it names is shown, as written, with what the program printed, while the run stands.
  const std::string run = "RUN 1: greets\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n"
                          "| Hello\r\nEND RUN\r\n";
  project.Write("20_Structure/26_Expected_Runs.txt", run);
  ExpectedRunsParse parsed;
  // The run is loaded back so that the refusal file below can quote it through
  // `FormatExpectedRun`, in the form that is matched against the project's runs.
  ASSERT_TRUE(LoadProjectExpectedRuns(parsed)) << parsed.error;
  // The refusal file has three parts in this order: the reason naming the run, the run as it stood
  // at that time, and what the program did.
  project.Write("70_Readiness/IndependentBehavior/refused_run.txt",
                "Expected run 1 (\"greets\"): line 1 of standard output is \"Hi\" where the expected runs allow "
                "only \"Hello\".\r\n" + FormatExpectedRun(parsed.runs[0]) +
                "What the program did: exit code 0.\r\nStandard output:\r\n| Hi\r\nStandard error (nothing)\r\n");
  At(BuildCompletionCodingPrompt(registry, row, "PACKAGE TEXT", ""),
     "The last check of the program refused it on this expected run; make the program give it:\r\nExpected run 1 "
     "(\"greets\"): line 1 of standard output is \"Hi\"");
  // A run corrected since is no longer asked of the program by its old refusal.
  project.Write("20_Structure/26_Expected_Runs.txt", ReplaceAll(run, "| Hello", "| Hello!"));
  EXPECT_EQ(BuildCompletionCodingPrompt(registry, row, "PACKAGE TEXT", "").find("The last check of the program refused"),
            std::string::npos);
  // The wrong arguments the check tries are never named before it.
  EXPECT_EQ(prompt.find("--self-testx"), std::string::npos);
  EXPECT_EQ(prompt.find("unknown-option"), std::string::npos);
}

// Where the project has expected runs, the root's prompt repeats them word for word in place of the texts read from
// the definition's sentences.
TEST(CodingPrompt, ACRootIsGivenTheExpectedRunsWordForWord) {
  FrozenCompletionProject project;
  project.Write("40_Source/coordinator.c", "int VL_S000001_Root(int argc, char **argv) { return 0; }");
  // The definition quotes "FAIL" for a failing check. A prompt built from quoted texts would ask
  // the root to print it; with expected runs present that request must not appear.
  project.Write("10_Definition/12_Approved_Description.txt",
                "Running it with --self-test prints \"Hello\". If a check fails it prints \"FAIL\" and exits with 1.");
  const std::string runs =
      "FILES: none\r\n\r\nRUN 1: the self-test passes\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nINPUT: none\r\n"
      "EXIT: 0\r\nSTDOUT EXACTLY:\r\n| Hello\r\nEND RUN\r\n";
  project.Write("20_Structure/26_Expected_Runs.txt", runs);
  // The runs held back from the coding model stay back.
  project.Write("20_Structure/26_Held_Back_Runs.txt",
                "HELD-BACK RUNS:\r\nRUN 2: the held-back greeting\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\n"
                "INPUT: none\r\nEXIT: 0\r\nSTDOUT EXACTLY:\r\n| Hello\r\nEND RUN\r\n");
  const std::string row = Row("S000001", "Root", "main.c", "Coordinator", "Purpose", "");
  const std::string prompt = BuildCompletionCodingPrompt(FixtureRegistryText({}), row, "PACKAGE TEXT", "");
  EXPECT_EQ(prompt.find("held-back greeting"), std::string::npos);
  EXPECT_EQ(prompt.find("HELD-BACK"), std::string::npos);
  At(prompt, "## Expected runs\r\nThe built program is judged by these runs");
  // The runs must stand between the two markers exactly as the file has them, line ends included.
  At(prompt, "----- expected runs -----\r\n" + runs + "----- end of expected runs -----\r\n");
  // The checks besides the runs are said once.
  const size_t checks = prompt.find("Program checks:");
  // Without this stop a missing heading would make `checks` equal to `npos`, and `checks + 1`
  // would wrap to 0; the search below would then find nothing and pass.
  ASSERT_NE(checks, std::string::npos);
  EXPECT_EQ(prompt.find("Program checks:", checks + 1), std::string::npos);
  EXPECT_EQ(prompt.find("print each of these texts"), std::string::npos);
}

// Every coding prompt of a C project says which streams the whole program's runs fix and what the procedure may
// print on them: the root prints what they fix, a procedure below it prints nothing there. The held-back runs never
// reach a prompt.
TEST(CodingPrompt, LeafAndRootPromptsSayWhichStreamsTheRunsFix) {
  // Ends in the middle of a line on purpose: each case completes "STDOUT " with "EXACTLY:", which
  // fixes the stream whole, or "CONTAINS:", which does not. "STDERR EXACTLY:" with no lines after
  // it fixes standard error as empty.
  const std::string selfTest = "RUN 1: the self-test passes\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nINPUT: none\r\n"
                               "EXIT: 0\r\nSTDOUT ";
  const struct {
    const char* name;
    std::string runs;  // empty: the project has none
    // Texts that the leaf's and the root's prompt must hold. The first leaf text is also looked
    // for in the compact leaf prompt, so it must be one that both forms share.
    std::vector<std::string> leafHolds, rootHolds;
    // True only where standard output is left open: with no expected runs, or with runs that only
    // say what it contains.
    bool printfAdvised;  // the C guidance still speaks of printf lines
    bool heldBack = false;  // a held-back runs' file: the test argument's run then keeps standard error empty too
  } cases[] = {
      {"standard output fixed",
       selfTest + "EXACTLY:\r\n| Hello\r\nEND RUN\r\n",
       {"Output streams: The expected runs fix standard output whole: Expected run 1 (\"the self-test passes\") gives "
        "every line of it, and no other line may appear there. Only the root's output code prints on standard output. "
        "This procedure is below the root: it computes and keeps or returns its values and prints nothing on standard "
        "output (no printf, puts, putchar or fprintf to stdout)",
        "Its probe runs it alone and does not ask it to print anything.",
        "Use only local variables declared in CODE; print nothing on standard output"},
       {"Output streams: The expected runs fix standard output whole: Expected run 1 (\"the self-test passes\")",
        "Only this root's output code prints on standard output: the procedures below it print nothing there"},
       false},
      {"both streams fixed",
       selfTest + "EXACTLY:\r\n| Hello\r\nSTDERR EXACTLY:\r\nEND RUN\r\n",
       {"prints nothing on standard output and standard error (no printf, puts, putchar or fprintf to stdout; no "
        "fprintf to stderr)"},
       {"Only this root's output code prints on standard output and standard error"},
       false},
      {"held-back runs written with the runs",
       selfTest + "EXACTLY:\r\n| Hello\r\nEND RUN\r\n",
       {"prints nothing on standard output and standard error"},
       {"Only this root's output code prints on standard output and standard error"},
       false,
       true},
      {"no stream fixed",
       selfTest + "CONTAINS:\r\n| Hello\r\nEND RUN\r\n",
       {"Output streams: the expected runs of the whole program fix no stream whole. This procedure is below the root"},
       {"Output streams: the expected runs of the whole program fix no stream whole. This root's output code prints"},
       true},
      {"no expected runs", "", {}, {}, true},
  };
  for (const auto& c : cases) {
    // A new project for each case, so the runs or held-back file of one case cannot reach the
    // next.
    FrozenCompletionProject project;
    project.Write("40_Source/coordinator.c", "int VL_S000001_Root(int argc, char **argv) { return 0; }");
    project.Write("10_Definition/12_Approved_Description.txt", "Running it with --self-test prints \"Hello\".");
    if (!c.runs.empty()) project.Write("20_Structure/26_Expected_Runs.txt", c.runs);
    if (c.heldBack) {
      project.Write("20_Structure/26_Held_Back_Runs.txt",
                    "HELD-BACK RUNS:\r\n\r\nRUN 2: a run held back from the coder\r\nSHOWS: REQ-000001\r\nARGS: "
                    "--bogus\r\nINPUT: none\r\nREFUSED ARGUMENT\r\nEXIT: 2\r\nEND RUN\r\n");
    }
    // Leaf and root prompts are built from the same project files, so a difference in what they
    // say about output comes from the row alone.
    const std::string leaf = BuildCompletionCodingPrompt(
        FixtureRegistryText({}), Row("S000004", "Parse", "node.c", "Leaf", "Parse input"), "PACKAGE TEXT", "");
    const std::string root = BuildCompletionCodingPrompt(
        FixtureRegistryText({}), Row("S000001", "Root", "main.c", "Coordinator"), "PACKAGE TEXT", "");
    const std::string compactLeaf = BuildCompactCodingPrompt(Row("S000004", "Parse", "node.c", "Leaf", "Parse input"));
    for (const std::string& part : c.leafHolds) {
      EXPECT_NE(leaf.find(part), std::string::npos) << c.name << ": " << part << "\n" << leaf;
    }
    // `front()` on an empty vector is undefined, and the case without expected runs has no texts.
    if (!c.leafHolds.empty()) {
      EXPECT_NE(compactLeaf.find(c.leafHolds.front()), std::string::npos) << c.name;
    }
    for (const std::string& part : c.rootHolds) {
      EXPECT_NE(root.find(part), std::string::npos) << c.name << ": " << part << "\n" << root;
    }
    // Compares two truth values, so it checks both directions: the sentence is there when the
    // project has runs and absent when it has none.
    EXPECT_EQ(leaf.find("Output streams:") != std::string::npos, !c.runs.empty()) << c.name;
    // Advice to print would contradict a fixed stream, so both printf hints must disappear
    // together with the permission to print.
    EXPECT_EQ(leaf.find("prefer printf(") != std::string::npos, c.printfAdvised) << c.name;
    EXPECT_EQ(leaf.find("compile-clean printf statements") != std::string::npos, c.printfAdvised) << c.name;
    // The title of the held-back run serves as the marker. Its effect may show in a prompt, as the
    // wider ban on standard error does, but its text may not.
    for (const std::string& prompt : {leaf, root, compactLeaf}) {
      EXPECT_EQ(prompt.find("held back from the coder"), std::string::npos) << c.name;
    }
  }
}

// A procedure refused on its last attempt (by its probe or a gate) is told why in its next prompt; a refusal of
// another target is not its own.
TEST(CodingPrompt, ALeafIsToldWhyItsLastAttemptWasRefused) {
  FrozenCompletionProject project;
  const std::string row = Row("S000004", "Parse", "node.c", "Leaf", "Parse input");
  const std::string reason = "Test command failed for S000004. The procedure prints on standard output, which "
                             "Expected run 1 (\"the self-test passes\") fixes whole.";
  // The other target's refusal is recorded while S000004 has none, so the clean prompt that
  // follows shows that refusals are picked by target id.
  ASSERT_TRUE(RecordTargetRefusal("S000005", "Another target's reason.", "", false));
  EXPECT_EQ(BuildCompletionCodingPrompt("", row, "", "").find("was refused"), std::string::npos);
  ASSERT_TRUE(RecordTargetRefusal("S000004", reason, "", false));
  // The reason is repeated in full and ends its line, so the model sees which run and which stream
  // were at fault.
  EXPECT_NE(BuildCompletionCodingPrompt("", row, "", "")
                .find("The last attempt of this target was refused; change what was refused: " + reason + "\r\n"),
            std::string::npos);
}

TEST(CodingPrompt, PowerBasicLeafPrompt) {
  FrozenCompletionProject project;
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  // The file holds a comment line and a second procedure around the target. The expected prompt
  // goes straight from the target's END SUB to the next instruction, so neither of them may be
  // quoted with it.
  project.Write("40_Source/Worker.inc",
                "' top\r\nSUB VL_S000002()\r\n  x = 1\r\nEND SUB\r\nSUB Other()\r\nEND SUB\r\n");
  // Sets up the cut at 18000 characters. The "E" at index 17999 is the last character kept, so the
  // prompt must show it directly before the line end; a cut one character earlier would lose it,
  // and one later would put an "L" in between.
  std::string ledger(20000, 'L');
  ledger.replace(17999, 1, "E");
  project.Write("30_Requirements/AcceptanceLedger.csv", ledger);
  FixtureStub callee;
  callee.id = "S000003";
  const std::string registry = FixtureRegistryText({callee});
  // The callee list is untidy on purpose: a space after the separator, the id S000099 that the
  // registry does not have, and a trailing semicolon. The known S000003 must still be found and
  // described.
  const std::string row = Row("S000002", "Work", "Worker.inc", "Leaf", "Count items", "S000003; S000099;");
  const std::string prompt = BuildCompletionCodingPrompt(registry, row, "PACKAGE TEXT", "Retry with care.");
  // In PowerBASIC the symbol is built from the id alone, VL_S000002, where the C prompts append
  // the name, as in VL_S000001_Root.
  EXPECT_NE(prompt.find("TARGETFILE must be exactly: 40_Source\\Worker.inc\r\nMODE must be exactly: "
                        "ReplaceProcedureBody\r\nSYMBOL must be exactly: VL_S000002\r\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("CODE must contain real replacement body statements only.\r\n"), std::string::npos);
  EXPECT_NE(prompt.find("Acceptance ledger is canonical evidence context:\r\n" + ledger.substr(0, 18000) + "\r\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("- S000003 Name003 -> SUB VL_S000003()\r\nDossier interface note: Takes nothing"),
            std::string::npos);
  EXPECT_NE(prompt.find("Completion package context:\r\nPACKAGE TEXT\r\n"), std::string::npos);
  EXPECT_NE(prompt.find("return only replacement body statements in CODE:\r\nSUB VL_S000002()\r\n  x = 1\r\n"
                        "END SUB\r\nUse only the information above."),
            std::string::npos);
  EXPECT_NE(prompt.find("Language guidance: target PowerBASIC."), std::string::npos);
  EXPECT_NE(prompt.find("Editable language syntax context for completion phase:\r\n"), std::string::npos);
  const std::string tail = "including unchanged support code.\r\n\r\nBoard or retry guidance:\r\nRetry with care.";
  // Guidance that is not blank goes last, after the language context, and nothing may follow it.
  EXPECT_EQ(prompt.substr(prompt.size() - tail.size()), tail);
}

TEST(CodingPrompt, Linker32ModeByOwnerFile) {
  FrozenCompletionProject project;
  project.Write("10_Definition/12_Approved_Description.txt", "Build the Linker32 target linker.");
  // The wording of the approved description alone makes this a Linker32 project. The prompts below
  // depend on that, so the test stops if it is not recognised.
  ASSERT_TRUE(IsLinker32Target());
  // Both rows are leaves, so the owner file decides the mode: a procedure in infrastructure.c is
  // replaced by its body, while pewriter.c is replaced as a whole file.
  const std::string infra = BuildCompletionCodingPrompt("", Row("S000005", "Emit", "infrastructure.c", "Leaf"), "", "");
  const std::string other = BuildCompletionCodingPrompt("", Row("S000006", "Write", "pewriter.c", "Leaf"), "", "");
  EXPECT_NE(infra.find("MODE must be exactly: ReplaceProcedureBody"), std::string::npos);
  EXPECT_NE(other.find("MODE must be exactly: ReplaceFile"), std::string::npos);
  EXPECT_NE(other.find("Preserve the existing main(...) entry point"), std::string::npos);
  EXPECT_NE(other.find("For Linker32 implementation owner files other than infrastructure.c"), std::string::npos);
  // The compact prompt asks for a body all the same.
  EXPECT_NE(BuildCompactCodingPrompt(Row("S000006", "Write", "pewriter.c", "Leaf")).find("MODE ReplaceProcedureBody"),
            std::string::npos);
}

TEST(CodingPrompt, CompactForms) {
  FrozenCompletionProject project;
  // The compact coordinator text is compared whole, so an added or missing line fails here; the
  // leaf forms below are checked only in part.
  EXPECT_EQ(BuildCompactCodingPrompt(Row("S000001", "Root", "main.c", "Coordinator")),
            "/no_think\r\nReturn exactly TARGETFILE, MODE, SYMBOL, CODE, BUILD_NOTES.\r\nTARGETFILE "
            "40_Source\\coordinator.c\r\nMODE ReplaceFile\r\nSYMBOL VL_S000001_Root\r\nCODE must be a complete C "
            "source file defining int VL_S000001_Root(int argc, char **argv); do not define main().\r\nImplement the "
            "approved command behavior, not a placeholder or status-only stub.\r\nBUILD_NOTES one short sentence.");
  const std::string leaf = BuildCompactCodingPrompt(Row("S000004", "Parse", "node.c", "Leaf", "Parse input"));
  EXPECT_NE(leaf.find("TARGETFILE 40_Source\\node.c\r\nMODE ReplaceProcedureBody\r\nSYMBOL VL_S000004_Parse\r\nCODE\r\n"
                      "Write 2 to 8 real C statements for this purpose: Parse input\r\nInterface note: void "
                      "VL_S000004_Parse(void)\r\n"),
            std::string::npos);
  // Switching the profile in the same project is enough to change the next prompt from a C
  // interface note to a SUB line.
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  const std::string pb = BuildCompactCodingPrompt(Row("S000004", "Parse", "Parse.inc", "Leaf", "Parse input"));
  EXPECT_NE(pb.find("Interface: SUB VL_S000004()\r\nDo not use INPUT"), std::string::npos);
  // 31 is the length of the expected closing sentence; the two must be changed together.
  EXPECT_EQ(pb.substr(pb.size() - 31), "BUILD_NOTES one short sentence.");
}

TEST(CodingPrompt, CurrentProcedureText) {
  FrozenCompletionProject project;
  // VL_X is complete, while VL_Y runs to the end of the file without an END SUB.
  project.Write("40_Source/a.inc", "SUB VL_X()\r\n  a\r\nEND SUB\r\nSUB VL_Y()\r\n  b\r\n");
  const std::string file = project.Workspace() + "/40_Source/a.inc";
  // The name is matched without regard to case, and the text stops at END SUB without its line
  // end.
  EXPECT_EQ(CurrentProcedureText(file, "vl_x"), "SUB VL_X()\r\n  a\r\nEND SUB");
  // An unfinished procedure gives an empty text, not the rest of the file.
  EXPECT_EQ(CurrentProcedureText(file, "VL_Y"), "");  // no END line
  EXPECT_EQ(CurrentProcedureText(file, " "), "");
}

TEST(CodingPrompt, OutputOwnerClassification) {
  FrozenCompletionProject project;
  struct Case {
    const char* owner;
    const char* name;
    const char* purpose;
    bool isOwner;
  };
  // Either the owner file or the purpose can make a target the output owner. ResultWriter.inc is
  // enough with an empty purpose, but ConfigWriter.inc is not, so "Writer" alone does not count.
  // In Main.inc a purpose of writing the summary file counts, loading a file does not, and neither
  // does a stub merely named "Result".
  const Case cases[] = {
      {"ResultWriter.inc", "Stub", "", true},  {"ConfigWriter.inc", "Stub", "", false},
      {"Main.inc", "Stub", "Writes the summary file", true}, {"Main.inc", "Stub", "Load config file", false},
      {"Main.inc", "Result", "Holds values", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyOutputOwner(Row("S000002", c.name, c.owner, "Leaf", c.purpose)), c.isOwner) << c.owner << c.purpose;
  }
}

TEST(CodingPrompt, RootedResultPaths) {
  struct Case {
    const char* text;
    bool rooted;
  };
  // Two things must meet: the path names result.txt, and it leads away from the execution folder.
  // "C:\out\x.txt" is absolute but another file, and plain "result.txt" is relative, so both are
  // false. A drive, a leading slash or backslash, a network share, an environment folder, "TEMP\"
  // and a climb through ".." all count as leading away.
  const Case cases[] = {
      {"OPEN \"C:\\out\\x.txt\" FOR OUTPUT AS #1", false},
      {"OPEN \"C:\\out\\result.txt\" FOR OUTPUT AS #1", true},
      {"OPEN \"result.txt\" FOR OUTPUT AS #1", false},
      {"OPEN \"\\result.txt\" FOR OUTPUT AS #1", true},
      {"OPEN \"\\\\server\\share\\result.txt\" FOR OUTPUT AS #1", true},
      {"OPEN ENVIRON$(\"APPDATA\") + \"result.txt\"", true},
      {"OPEN \"TEMP\\result.txt\"", true},
      {"fopen(\"/tmp/result.txt\", \"w\")", true},
      {"OPEN \"..\\result.txt\" FOR OUTPUT AS #1", true},
      {"fopen(\"../result.txt\", \"w\")", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasRootedResultPath(c.text), c.rooted) << c.text;
}

TEST(CodingPrompt, ContractTextsAndOwnershipCheck) {
  FrozenCompletionProject project;
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  // Each marker in the description brings in its own output contract, so the prompt must carry
  // both, the MINIBASIC one first.
  project.Write("10_Definition/12_Approved_Description.txt", "VELMARIS_MINIBASIC_OK and VELMARIS_TABLE_OK");
  const std::string writer = Row("S000002", "Writer", "ResultWriter.inc", "Leaf");
  const std::string leaf = Row("S000003", "Compute", "Calc.inc", "Leaf");
  const std::string prompt = BuildCompletionCodingPrompt("", writer, "", "");
  const size_t mini = At(prompt, "Exact runtime output contract: result.txt must contain four separate lines with no "
                                 "semicolons and no leading spaces: VELMARIS_MINIBASIC_OK");
  const size_t table = At(prompt, "spaces: VELMARIS_TABLE_OK, ROWS=4");
  const size_t block = At(prompt, "Exact result contract lines:\r\n");
  EXPECT_LT(mini, table);
  EXPECT_LT(table, block);
  EXPECT_NE(prompt.find("then \"SUM=\" & LTRIM$(FORMAT$(V_SUM))"), std::string::npos);

  struct Case {
    const std::string* row;
    const char* code;
    const char* message;
  };
  // An empty message marks a row that must pass. The leaf may not touch result.txt at all. The
  // writer is held to three things, each with its own message: it really opens, prints to and
  // closes the file, it uses a relative path, and it prints the contract lines. The last row meets
  // the first two and is told of VELMARIS_MINIBASIC_OK.
  const Case cases[] = {
      {&leaf, "x = 1\r\ny = 2", ""},
      {&leaf, "OPEN \"result.txt\" FOR OUTPUT AS #1",
       "Non-output leaf must not contain result.txt, OPEN, PRINT #, WRITE #, or CLOSE #."},
      {&writer, "s = \"result.txt\"",
       "Output owner must really create result.txt with OPEN, PRINT #, and CLOSE; building a string is not enough."},
      {&writer, "OPEN \"C:\\result.txt\" FOR OUTPUT AS #1\r\nPRINT #1, \"VELMARIS_MINIBASIC_OK\"\r\nCLOSE #1",
       "Output owner must write result.txt in the execution folder using a relative result.txt path; absolute or "
       "rooted result paths are not allowed."},
      {&writer, "OPEN \"result.txt\" FOR OUTPUT AS #1\r\nPRINT #1, \"SUM=\" & LTRIM$(FORMAT$(s))\r\nCLOSE #1",
       "Missing required result contract line: VELMARIS_MINIBASIC_OK"},
  };
  for (const Case& c : cases) {
    std::string message;
    // The check takes a whole model answer, so the code is wrapped in its CODE and BUILD_NOTES
    // sections.
    const std::string answer = std::string("=CODE\r\n") + c.code + "\r\n=BUILD_NOTES\r\nok";
    EXPECT_EQ(CheckOutputOwnershipContract(*c.row, answer, message), std::string(c.message).empty()) << c.code;
    // Also compared for the passing row, where the check must leave the message empty.
    EXPECT_EQ(message, c.message);
  }
  // C projects and descriptions without a contract pass whatever the code.
  project.SetProfile("C", "MINGW64", "");
  std::string message;
  // The same leaf was refused for opening result.txt under PowerBASIC; with the C profile the
  // contract no longer applies, although the description still holds both markers.
  EXPECT_TRUE(CheckOutputOwnershipContract(leaf, "=CODE\r\nOPEN result.txt", message));
}

}  // namespace
}  // namespace velmaris
