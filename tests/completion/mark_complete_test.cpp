/*
 * Checks the last step of a completion attempt: marking the in-work stub complete, refusing to, or
 * reopening it. The fixture builds a project in which everything marking asks for holds, so a test
 * spoils one condition, calls the function and compares its message with the registry's state.
 * Attempt files, runtime file and registry are separate inputs that must agree on S000004, and
 * tests change them through the fixture's helpers. The GeneratedSource tests exercise the text
 * scanners by themselves: finding an unfinished line and cutting one procedure out of a source.
 */
#include "completion/mark_complete.h"

#include <gtest/gtest.h>

#include "completion/attempt_evidence.h"
#include "completion/completion_fixture.h"
#include "completion/completion_workspace.h"
#include "completion/generated_source.h"
#include "completion/target_refusal.h"
#include "foundation/supervisor_runtime.h"

namespace velmaris {
namespace {

// A body that computes and prints, with no remark about unfinished work, so the placeholder check
// lets it through. Tests that spoil the source write this text back before they go on to a later
// check.
constexpr const char* kImplemented =
    "#include \"project_stubs.h\"\r\n/* Stub ID: S000004 */\r\nvoid VL_S000004_Name004(void) {\r\n"
    "  int rows = 3;\r\n  rows = rows * 2;\r\n  printf(\"%d\\n\", rows);\r\n}\r\n";

/// An offline fixture project whose in-work stub S000004 has an approved, built and tested attempt.
class MarkComplete : public ::testing::Test {
 protected:
  // The attempt folder's path must be known before SetRuntime and File run, since both use
  // folder_. The registry, the runtime and the evidence all name S000004; a mismatch between them
  // is itself a reason for refusal.
  MarkComplete() {
    project_.UseTargetManifest("[TargetScope]\r\nTargetKey=demo\r\n");
    FixtureStub caller;
    caller.id = "S000003";
    caller.state = "DeferredByCaller";
    FixtureStub stub;
    stub.id = "S000004";
    stub.state = "InWork";
    project_.SetRegistry({caller, stub});
    project_.Write("40_Source/node.c", kImplemented);
    BumpProjectVersion("test");
    folder_ = CompletionAttemptFolder("run", 0);
    MakeFolderTree(folder_);
    // The decision is in lower case here and "Approve" in other tests; marking succeeds with this
    // one, so its case does not matter.
    SetRuntime("S000004", "Inspected", "approve");
    File("build_exitcode.txt", "0");
    File("test_exitcode.txt", "0");
    // Both marker lines are needed: with the second one left out, marking is refused even though
    // the exit codes are 0.
    File("test_stdout.txt", "ISO_MODULA2_X86_ACCEPTANCE=PASS\r\nOFFLINE_BUILD_REPAIR=PASS");
    WriteAttemptEvidence(folder_, "S000004", "40_Source\\node.c", "Approve", "ok");
  }
  // Build and test are written as passed whatever the arguments, so a test varies just the active
  // target, the state and the inspector's decision.
  void SetRuntime(std::string_view target, std::string_view state, std::string_view inspect) const {
    WriteTextFile(ExecutionRuntimePath(), ExecutionRuntimeText("run", 1, target, state, "", "Passed", "Passed", inspect,
                                                               "", "ok", folder_, "", "now"));
  }
  void File(std::string_view name, std::string_view text) const { WriteTextFile(JoinPath(folder_, name), text); }

  FrozenCompletionProject project_;
  std::string folder_;
  std::string message_;
};

TEST_F(MarkComplete, MarksAndThenFindsNothingInWork) {
  ASSERT_TRUE(MarkCompletionTargetComplete(message_)) << message_;
  EXPECT_EQ(message_, "Marked S000004 complete.");
  EXPECT_EQ(project_.StateOf("S000004"), "Completed");
  // Completing S000004 also moves the deferred S000003 back to NotStarted, which makes it
  // available for work again.
  EXPECT_EQ(project_.StateOf("S000003"), "NotStarted");
  EXPECT_FALSE(project_.FieldOf("S000004", kLastCompletedAtColumn).empty());
  EXPECT_EQ(ReadProjectVersion(), 2);
  // The first call left no stub in work, so a repeat is refused instead of completing S000004
  // twice.
  EXPECT_FALSE(MarkCompletionTargetComplete(message_));
  EXPECT_EQ(message_, "No active completion item is currently in work. Prepare the next package first.");
}

// The causes are taken one at a time, and each is put right before the next is set up; otherwise
// the earlier refusal would hide the later one.
TEST_F(MarkComplete, Refusals) {
  SetRuntime("", "Inspected", "Approve");
  EXPECT_FALSE(MarkCompletionTargetComplete(message_));
  // Taken after the first refused call, because that call may itself rewrite the registry. The
  // comparison at the end then shows that the three later refusals changed nothing.
  const std::string before = project_.Registry();  // as the workspace sync left it
  EXPECT_EQ(message_, "Completion cannot be marked complete because the runtime active target is '' but the registry "
                      "in-work target is 'S000004'.");
  SetRuntime("S000004", "Tested", "");
  EXPECT_FALSE(MarkCompletionTargetComplete(message_));
  EXPECT_EQ(message_, "Completion cannot be marked complete until coding, build, test, and inspector approval all pass. "
                      "State=TESTED, Build=PASSED, Test=PASSED, Inspect=.");
  SetRuntime("S000004", "Inspected", "Approve");
  // A body holding just a comment counts as a placeholder although runtime, build and test all say
  // passed. The message is compared by its start, as its ending gives details not fixed here.
  project_.Write("40_Source/node.c", "void VL_S000004_Name004(void) {\r\n  /* no implementation code yet */\r\n}\r\n");
  EXPECT_FALSE(MarkCompletionTargetComplete(message_));
  EXPECT_EQ(message_.rfind("Completion cannot be marked complete; generated body is a placeholder: ", 0), 0u) << message_;
  project_.Write("40_Source/node.c", kImplemented);
  File("test_stdout.txt", "ISO_MODULA2_X86_ACCEPTANCE=PASS");
  EXPECT_FALSE(MarkCompletionTargetComplete(message_));
  EXPECT_EQ(message_, "Offline target fixture deliberate build failure and repair marker is missing.");
  EXPECT_EQ(project_.Registry(), before);
}

TEST_F(MarkComplete, ACCoordinatorMustCallItsRegisteredCallees) {
  FixtureStub caller;
  caller.id = "S000003";
  caller.state = "DeferredByCaller";
  FixtureStub coordinator;
  coordinator.id = "S000004";
  coordinator.children = "S000005;S000006";
  coordinator.callees = "S000005;S000006";
  coordinator.state = "InWork";
  FixtureStub first;
  first.id = "S000005";
  first.state = "Completed";
  // Copied after the state is set, so both callees are Completed and the missing calls are the one
  // thing left to refuse.
  FixtureStub second = first;
  second.id = "S000006";
  project_.SetRegistry({caller, coordinator, first, second});
  // Both callees are defined in the same file with real bodies, and the given text lands inside
  // the coordinator. Their definitions therefore must not count as calls either.
  const auto source = [](std::string_view calls) {
    return "#include \"project_stubs.h\"\r\nvoid VL_S000005_Name005(void) {\r\n  int a = 2;\r\n  a = a + 3;\r\n}\r\n"
           "void VL_S000006_Name006(void) {\r\n  int b = 5;\r\n  b = b * 2;\r\n}\r\n"
           "void VL_S000004_Name004(void) {\r\n  int rows = 3;\r\n" +
           std::string(calls) + "  printf(\"%d\\n\", rows);\r\n}\r\n";
  };
  // Neither callee called (a name in a comment or a text is no call), then one of two.
  for (std::string_view calls : {std::string_view("  /* VL_S000005_Name005 */ puts(\"VL_S000006_Name006\");\r\n"),
                                 std::string_view("  VL_S000006_Name006 ();\r\n")}) {
    project_.Write("40_Source/node.c", source(calls));
    EXPECT_FALSE(MarkCompletionTargetComplete(message_));
    // The first text has no "();", so both names are expected as missing. The second calls S000006
    // with a space before the parenthesis, which still counts, leaving VL_S000005_Name005 alone.
    const bool none = calls.find("();") == std::string_view::npos;
    EXPECT_EQ(message_, std::string("Completion cannot be marked complete; S000004 does not call its registered "
                                    "callee(s): ") +
                            (none ? "VL_S000005_Name005, VL_S000006_Name006." : "VL_S000005_Name005."));
    EXPECT_EQ(project_.StateOf("S000004"), "InWork");
    // The refusal is recorded for the supervisor with the attempt's test output.
    const TargetRefusal refusal = ReadTargetRefusal();
    EXPECT_EQ(refusal.target, "S000004");
    EXPECT_EQ(refusal.reason, message_);
    EXPECT_EQ(refusal.outputFile, JoinPath(folder_, "test_stdout.txt"));
  }
  project_.Write("40_Source/node.c", source("  VL_S000005_Name005();\r\n  VL_S000006_Name006();\r\n"));
  ASSERT_TRUE(MarkCompletionTargetComplete(message_)) << message_;
  // The two refused rounds gave the record sequence 2; the successful call adds no refusal.
  EXPECT_EQ(ReadTargetRefusal().sequence, 2);
}

TEST(GeneratedSource, FindsTheFirstLineThatSaysTheWorkIsUnfinished) {
  struct Remark {
    const char* text;
    size_t line;  // 0: no such remark
  };
  // Case is ignored, and a remark may stand in a comment or in printed text. The number is that of
  // the line holding the word, not of the line where its comment opens.
  const Remark remarks[] = {
      {"int x = 1;\r\n/* TODO: compute the real value here; fixed for now */\r\nreturn x;", 2},
      {"rows = 5; // FIXME wrong for leap years", 1},
      {"a();\nb();\n// todo - handle the empty list", 3},
      {"puts(\"Not implemented yet\");", 1},
      {"x = 4; /* the value is fixed for now */", 1},
      {"printf(\"%s\\n\", \"placeholder\");", 1},
      {"/* a remark over two lines\r\n   that says Placeholder */", 2},
      {"puts(\"a \\\"quoted\\\" placeholder\");", 1},
      // Code, words that only contain a remark's word, and remarks that say something else.
      {"int placeholder_count = 0; (void)placeholder_count;", 0},
      {"/* counts the todos of the list */", 0},
      {"puts(\"TODO list printed\"); /* fixed-width output */", 0},
      {"c = '\"'; d = 1; /* quote char */ e = \"not // a comment\";", 0},
      {"/* done: the value is computed */ x = 2;", 0},
  };
  for (const Remark& remark : remarks) {
    SCOPED_TRACE(remark.text);
    const UnfinishedLine found = FindUnfinishedLine(remark.text);
    EXPECT_EQ(found.number, remark.line);
    if (remark.line > 0) {
      EXPECT_EQ(found.text, Trim(SplitLines(remark.text)[remark.line - 1]));
    }
  }
}

TEST_F(MarkComplete, ACBodyThatSaysItIsUnfinishedIsRefusedNamingItsLine) {
  project_.Write("40_Source/node.c",
                 "#include \"project_stubs.h\"\r\n/* Stub ID: S000004 */\r\nvoid VL_S000004_Name004(void) {\r\n"
                 "  int rows = 3;\r\n  /* TODO: compute the real value here; fixed for now */\r\n"
                 "  printf(\"%d\\n\", rows);\r\n}\r\n");
  EXPECT_FALSE(MarkCompletionTargetComplete(message_));
  const std::string path = JoinPath(project_.Workspace(), "40_Source/node.c");
  EXPECT_EQ(message_, "Completion cannot be marked complete; generated body is a placeholder: VL_S000004_Name004 "
                      "still says it is unfinished at line 5 of " + path +
                      ": \"/* TODO: compute the real value here; fixed for now */\"");
  // The supervisor's last word points at the source line.
  EXPECT_EQ(ReadTargetRefusal().outputFile, path);
  EXPECT_EQ(project_.StateOf("S000004"), "InWork");
}

TEST_F(MarkComplete, ReopensTheActiveTarget) {
  ASSERT_TRUE(ReopenExhaustedCompletionTarget(message_));
  EXPECT_EQ(message_, "Reopened exhausted completion target S000004 for the next sweep.");
  EXPECT_EQ(project_.StateOf("S000004"), "NotStarted");
  EXPECT_EQ(project_.FieldOf("S000004", kNeedsRevisitColumn), "Yes");
  // Nothing in work any more: the runtime's target is reopened again, whatever its state.
  message_.clear();
  EXPECT_TRUE(ReopenExhaustedCompletionTarget(message_));
  SetRuntime("", "Inspected", "Approve");
  // Emptied so that the final comparison shows the failing call wrote no message: with no stub in
  // work and no runtime target, there is nothing to reopen.
  message_.clear();
  EXPECT_FALSE(ReopenExhaustedCompletionTarget(message_));
  EXPECT_EQ(message_, "");
}

TEST(GeneratedSource, ExtractsFunctions) {
  // The name matches whatever its case, and the inner braces are counted, so the text ends at the
  // function's own closing brace and leaves out "int b;".
  EXPECT_EQ(ExtractCFunctionText("int a;\r\nvoid f(void) {\r\n  if (x) { y(); }\r\n}\r\nint b;", "F"),
            "void f(void) {\r\n  if (x) { y(); }\r\n}");
  // Without a closing brace the text runs to the end of the source, less its trailing line break.
  EXPECT_EQ(ExtractCFunctionText("void f(void) {\r\n  g();\r\n", "f"), "void f(void) {\r\n  g();");
  EXPECT_EQ(ExtractCFunctionText("void f(void) {}", " "), "");
  FrozenCompletionProject project;
  // The profile decides how a procedure is recognised: here it runs from SUB to END SUB, and it is
  // found in the source folder by name alone. An unknown name gives empty text.
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  project.Write("40_Source/a.inc", "SUB VL_S000002()\r\n  x = 1\r\nEND SUB\r\n");
  EXPECT_EQ(ReadGeneratedProcedureText("VL_S000002"), "SUB VL_S000002()\r\n  x = 1\r\nEND SUB");
  EXPECT_EQ(ReadGeneratedProcedureText("VL_S000009"), "");
}

}  // namespace
}  // namespace velmaris
