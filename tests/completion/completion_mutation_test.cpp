/*
 * Applies provider answers to source files in a temporary project and checks the text that
 * results, the refusal message and the files kept in the attempt folder. Most tests go through the
 * fixture's Apply, which hands a registry row and an answer to ApplyCompletionMutation; the last
 * two call the body replacement and root checks directly. Two rules run through the cases: a write
 * lands in a file inside 40_Source chosen from the registry row, whatever the answer names, and a
 * refused answer leaves the source as it was. Expected texts are compared down to the line ends,
 * so a change in how files are rewritten shows up here.
 */
#include "completion/completion_mutation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "completion/completion_fixture.h"
#include "foundation/text_files.h"
#include "platform/files.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// Two generated functions stand one after the other, so a replacement that runs past the end of
// the first would damage the second. The comment line between them marks the border.
constexpr const char* kWrapperFile =
    "#include \"project_stubs.h\"\r\n"
    "/* Stub ID: S000004 */\r\n"
    "void VL_S000004_Parse(void) {\r\n"
    "  /* no implementation code yet */\r\n"
    "}\r\n"
    "/* next */\r\n"
    "void VL_S000005_Emit(void) {\r\n"
    "}\r\n";

std::string Row(std::string_view id, std::string_view name, std::string_view owner, std::string_view role = "Leaf") {
  return CompletionRow(id, name, owner, role);
}

// Blank fields keep their headings. A blank target leaves the owner file from the row in force,
// and with a blank mode bare statements are applied as a function body.
std::string Answer(std::string_view target, std::string_view mode, std::string_view code,
                   std::string_view notes = "Counts rows.", std::string_view symbol = "") {
  return "=TARGETFILE\r\n" + std::string(target) + "\r\n=MODE\r\n" + std::string(mode) + "\r\n=SYMBOL\r\n" +
         std::string(symbol) + "\r\n" +
         "=CODE\r\n" + std::string(code) + "\r\n=BUILD_NOTES\r\n" + std::string(notes) + "\r\n";
}

class CompletionMutation : public ::testing::Test {
 protected:
  CompletionMutation() {
    project_.Write("40_Source/node.c", kWrapperFile);
    // Writing a file into it creates the attempt folder, where the mutation leaves its result or
    // the rejected answer.
    project_.Write("35_Completion/Attempts/run/attempt_00/.keep", "");
    attempt_ = project_.Workspace() + "/35_Completion/Attempts/run/attempt_00";
  }
  // Both outputs are emptied first, so a text left by an earlier call in the same test cannot
  // satisfy a check.
  bool Apply(std::string_view row, std::string_view answer) {
    touched_.clear();
    message_.clear();
    return ApplyCompletionMutation(row, answer, attempt_, touched_, message_);
  }
  std::string Kept(std::string_view name) const {
    return project_.Read("35_Completion/Attempts/run/attempt_00/" + std::string(name));
  }

  FrozenCompletionProject project_;
  std::string attempt_;
  std::string touched_;
  std::string message_;
};

// The answer gives a whole function where a body is asked for, so the text between its braces is
// used. That text begins with the line break after the opening brace, which is why the expected
// source has a blank line there.
TEST_F(CompletionMutation, ReplacesGeneratedWrapperBody) {
  const std::string row = Row("S000004", "Parse", "node.c");
  // The answer names a missing file and another symbol; both give way to the owner file and the generated name.
  ASSERT_TRUE(Apply(row, Answer("40_Source\\missing.c", "ReplaceProcedureBody",
                                "void VL_S000004_Parse(void) {\r\n  int rows = 3;\r\n  printf(\"%d\\n\", rows);\r\n}",
                                "Counts rows.", "OtherName")))
      << message_;
  EXPECT_EQ(touched_, "40_Source\\node.c");
  const std::string text = project_.Read("40_Source/node.c");
  // The expected text runs on into the next comment, to show that the old body is gone and the
  // following function was not touched.
  EXPECT_NE(text.find("void VL_S000004_Parse(void) {\r\n\r\n  int rows = 3;\r\n  printf(\"%d\\n\", rows);\r\n}\r\n"
                      "/* next */"),
            std::string::npos)
      << text;
  const std::string result = Kept("mutation_result.md");
  // Even the original target reads node.c: the missing file named in the answer does not reach the
  // record.
  EXPECT_EQ(result.rfind("# Mutation Result\r\n\r\n- Original target file: 40_Source\\node.c\r\n"
                         "- Resolved target file: 40_Source\\node.c\r\n",
                         0),
            0u)
      << result;
  EXPECT_NE(result.find("- Mode: ReplaceProcedureBody\r\n- Symbol: VL_S000004_Parse\r\n- Build notes: Counts rows.\r\n"),
            std::string::npos);
  // A successful mutation also refreshes the inventory of generated sources; if that fails, the
  // mutation counts as failed.
  EXPECT_TRUE(project_.Exists("70_Readiness/GeneratedSourceInventory.cfg"));
}

TEST_F(CompletionMutation, PreprocessorLinesOfALeafAreMovedOrRefusedByName) {
  const std::string row = Row("S000004", "Parse", "node.c");
  // Standard headers leave the body for the top of the file, each once, and the record names them.
  ASSERT_TRUE(Apply(row, Answer("", "ReplaceProcedureBody",
                                "#include <math.h>\r\n  # include <ctype.h>\r\ndouble r = sqrt(4.0);\r\n"
                                "#include <math.h>\r\nprintf(\"%d\\n\", toupper('a') + (int)r);")))
      << message_;
  // A message can come with success as well; here it reports the move, so callers cannot take a
  // text in it as a sign of failure.
  EXPECT_EQ(message_, "Moved from CODE to the top of 40_Source\\node.c: #include <math.h>, #include <ctype.h>.");
  const std::string text = project_.Read("40_Source/node.c");
  // The headers go above the file's existing first include, and they are gone from the function
  // body, as the next check shows.
  EXPECT_EQ(text.rfind("#include <math.h>\r\n#include <ctype.h>\r\n#include \"project_stubs.h\"\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("void VL_S000004_Parse(void) {\r\ndouble r = sqrt(4.0);\r\nprintf("), std::string::npos) << text;
  EXPECT_NE(Kept("mutation_result.md").find("- Moved from CODE to the top of 40_Source\\node.c: #include <math.h>, "
                                            "#include <ctype.h>.\r\n"),
            std::string::npos);
  // A header already included is not added twice; a body without one says nothing.
  ASSERT_TRUE(Apply(row, Answer("", "ReplaceProcedureBody", "#include <math.h>\r\nputs(\"x\");"))) << message_;
  // The search starts at offset 1 to pass over the include at the very top, so finding nothing
  // means there is no second copy.
  EXPECT_EQ(project_.Read("40_Source/node.c").find("#include <math.h>", 1), std::string::npos);
  ASSERT_TRUE(Apply(row, Answer("", "ReplaceProcedureBody", "puts(\"y\");"))) << message_;
  EXPECT_EQ(message_, "");

  // Every other preprocessor line is refused by its line, and nothing is written.
  const std::string before = project_.Read("40_Source/node.c");
  const struct {
    const char* code;
    const char* line;
    int number;
  } refused[] = {
      {"#pragma once\r\nputs(\"z\");", "#pragma once", 1},
      {"#include <math.h>\r\nputs(\"z\");\r\n#define LIMIT 3", "#define LIMIT 3", 3},
      {"#include \"helpers.h\"\r\nputs(\"z\");", "#include \"helpers.h\"", 1},
      {"#include <windows.h>\r\nputs(\"z\");", "#include <windows.h>", 1},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(Apply(row, Answer("", "ReplaceProcedureBody", c.code))) << c.code;
    EXPECT_EQ(message_, "C ReplaceProcedureBody CODE line " + std::to_string(c.number) +
                            " is the preprocessor line \"" + c.line +
                            "\", which cannot stand inside a function body. Write CODE without it: only a standard C "
                            "header may be named, as #include <name.h> on a line of its own, and it is placed at the "
                            "top of the file.");
    EXPECT_TRUE(project_.Exists("35_Completion/Attempts/run/attempt_00/mutation_rejected_code.txt"));
  }
  // The second row contains a header that could have been moved. The unchanged file shows that
  // nothing is moved before the whole body has been accepted.
  EXPECT_EQ(project_.Read("40_Source/node.c"), before);
}

TEST_F(CompletionMutation, RefusalsKeepTheirFile) {
  // The root row needs this file: code for a root coordinator goes there and not to main.c.
  project_.Write("40_Source/coordinator.c", "int VL_S000001_Root(int argc, char **argv) { return 0; }\r\n");
  const std::string leaf = Row("S000004", "Parse", "node.c");
  const std::string root = Row("S000001", "Root", "main.c", "Coordinator");
  struct Case {
    const std::string* row;
    std::string answer;
    const char* message;
    const char* keptIn;
  };
  // Each answer trips a different check: placeholder notes, an ellipsis in a body, an ellipsis in
  // a whole file, a missing target function, a coordinator without argc and argv, and a function
  // with nothing between its braces. The last column names the file that keeps the rejected text.
  const Case cases[] = {
      {&leaf, Answer("", "", "x();\r\ny();", "Placeholder for now."),
       "Provider build notes describe placeholder work instead of implementation.", "mutation_rejected_notes.txt"},
      {&leaf, Answer("", "", "x();\r\n..."), "Provider response contains an ellipsis placeholder.",
       "mutation_rejected_code.txt"},
      {&leaf, Answer("40_Source\\node.c", "ReplaceFile", "int x;\r\n..."),
       "Provider file replacement contains an ellipsis placeholder.", "mutation_rejected_file.txt"},
      {&leaf, Answer("40_Source\\node.c", "ReplaceFile", "void other(void) { }"),
       "C replacement must define the exact registry target symbol VL_S000004_Parse.", "mutation_rejected_c_contract.txt"},
      {&root, Answer("40_Source\\main.c", "ReplaceFile", "int VL_S000001_Root(void) { return 0; }", "", "VL_S000001_Root"),
       "C coordinator must accept argc and argv so main.c can pass the command line.",
       "mutation_rejected_coordinator_contract.txt"},
      {&leaf, Answer("", "", "void VL_S000004_Parse(void) {\r\n}"), "Provider returned an empty CODE section.",
       "mutation_rejected_body.txt"},
  };
  const std::string before = project_.Read("40_Source/node.c");
  for (const Case& c : cases) {
    EXPECT_FALSE(Apply(*c.row, c.answer)) << c.keptIn;
    EXPECT_EQ(message_, c.message);
    EXPECT_TRUE(project_.Exists(std::string("35_Completion/Attempts/run/attempt_00/") + c.keptIn)) << c.keptIn;
  }
  EXPECT_EQ(project_.Read("40_Source/node.c"), before);
  // This record is written for an applied mutation, so its absence after all the refusals shows
  // that none of them got that far.
  EXPECT_FALSE(project_.Exists("35_Completion/Attempts/run/attempt_00/mutation_result.md"));
  EXPECT_FALSE(Apply("", "x"));
  EXPECT_EQ(message_, "Active row is empty.");
  // An answer of spaces counts as empty, just like one without any text.
  EXPECT_FALSE(Apply(leaf, "  "));
  EXPECT_EQ(message_, "Response text is empty.");
}

TEST_F(CompletionMutation, RootCoordinatorGoesToCoordinatorFile) {
  project_.Write("40_Source/coordinator.c", "int VL_S000001_Root(int argc, char **argv) { return 0; }\r\n");
  const std::string main = project_.Read("40_Source/main.c");
  const std::string code = "#include <stdio.h>\r\nint VL_S000001_Root(int argc, char **argv) {\r\n  return argc > 1;\r\n}";
  // Both the owner file and the answer name main.c, yet the code goes to coordinator.c, and main.c
  // has to stay as it was.
  ASSERT_TRUE(Apply(Row("S000001", "Root", "main.c", "Coordinator"), Answer("40_Source\\main.c", "ReplaceFile", code, "", "VL_S000001_Root")))
      << message_;
  EXPECT_EQ(touched_, "40_Source\\coordinator.c");
  // The whole file is replaced, and a line end is added after the closing brace, which the
  // answer's code does not have.
  EXPECT_EQ(project_.Read("40_Source/coordinator.c"), code + "\r\n");
  EXPECT_EQ(project_.Read("40_Source/main.c"), main);
}

TEST_F(CompletionMutation, InfrastructureReplaceFileBecomesBody) {
  project_.Write("40_Source/infrastructure.c", "void VL_S000007_Log(void) {\r\n}\r\nvoid keep(void) { x(); }\r\n");
  // The answer asks for the whole file but brings bare statements. Taking it at its word would
  // wipe out the other function, so the code is placed in the body of the row's function instead.
  ASSERT_TRUE(Apply(Row("S000007", "Log", "infrastructure.c"),
                    Answer("40_Source\\infrastructure.c", "ReplaceFile", "int n = 2;\r\nprintf(\"%d\\n\", n);")))
      << message_;
  // The rewritten file has no line break after its last line, although the file written above had
  // one.
  EXPECT_EQ(project_.Read("40_Source/infrastructure.c"),
            "void VL_S000007_Log(void) {\r\nint n = 2;\r\nprintf(\"%d\\n\", n);\r\n}\r\nvoid keep(void) { x(); }");
}

TEST_F(CompletionMutation, TargetsStayInsideSourceFolder) {
  // This file defines the same symbol as the target, so a write that went astray would find its
  // place there and be noticed.
  project_.Write("outside.c", "void VL_S000004_Parse(void) {\r\n}\r\n");
  const std::string row = Row("S000004", "Parse", "node.c");
  const std::string code = "void VL_S000004_Parse(void) {\r\n  int a = 1; a++;\r\n}";
  // The paths leave the folder with backslashes, with slashes and as an absolute path. None of
  // them is refused: the answer's target is dropped and the owner file is used.
  for (const char* target : {"40_Source\\..\\outside.c", "40_Source/../outside.c", "/etc/hostname"}) {
    ASSERT_TRUE(Apply(row, Answer(target, "ReplaceFile", code))) << target << ": " << message_;
    EXPECT_EQ(touched_, "40_Source\\node.c") << target;
  }
  EXPECT_EQ(project_.Read("outside.c"), "void VL_S000004_Parse(void) {\r\n}\r\n");
  // A link inside 40_Source that leads outside counts as outside, as a TARGETFILE and as an owner file.
  const std::string outside = project_.Workspace() + "/outside.c";
  // The name lies inside the folder but the file behind it does not, so a check of the path text
  // alone would let it through.
  ASSERT_EQ(symlink(outside.c_str(), (project_.Workspace() + "/40_Source/link.c").c_str()), 0);
  EXPECT_FALSE(LiesInsideSourceFolder(project_.Workspace() + "/40_Source/link.c"));
  // The folder does not count as lying inside itself; a target has to be something below it.
  EXPECT_FALSE(LiesInsideSourceFolder(project_.Workspace() + "/40_Source"));
  EXPECT_TRUE(LiesInsideSourceFolder(project_.Workspace() + "/40_Source/node.c"));
  // Here the owner file is the link, so there is nothing left to fall back on and the answer is
  // refused.
  EXPECT_FALSE(Apply(Row("S000004", "Parse", "link.c"), Answer("40_Source\\link.c", "ReplaceFile", code)));
  EXPECT_EQ(message_, "Owner file of the target does not lie inside 40_Source: link.c");
  EXPECT_EQ(project_.Read("outside.c"), "void VL_S000004_Parse(void) {\r\n}\r\n");
}

TEST_F(CompletionMutation, UnusableOwnerFilesAreRefusedByTheirReason) {
  const std::string outside = project_.Workspace() + "/outside.c";
  project_.Write("outside.c", "void VL_S000004_Parse(void) {\r\n}\r\n");
  // Opening a named pipe for reading waits for a writer, so its kind has to be found out before
  // its contents are read.
  ASSERT_EQ(mkfifo((project_.Workspace() + "/40_Source/fifo.c").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((project_.Workspace() + "/40_Source/folder.c").c_str(), 0755), 0);
  // An owner outside the folder is quoted just as the registry gives it, while one that lies
  // inside but is not a regular file is shown with the 40_Source prefix.
  const struct {
    const char* owner;
    std::string message;
  } cases[] = {
      {"../../x.c", "Owner file of the target does not lie inside 40_Source: ../../x.c"},
      {"..\\outside.c", "Owner file of the target does not lie inside 40_Source: ..\\outside.c"},
      {"/etc/x.c", "Owner file of the target does not lie inside 40_Source: /etc/x.c"},
      {"fifo.c", "Owner file of the target is not a regular file: 40_Source\\fifo.c"},
      {"folder.c", "Owner file of the target is not a regular file: 40_Source\\folder.c"},
  };
  // The function matches the symbol of the row, so the owner file is the one thing wrong in these
  // cases.
  const std::string code = "void VL_S000009_Emit(void) {\r\n  int a = 1; a++;\r\n}";
  for (const auto& c : cases) {
    // Both modes must give the same message, which shows that the owner is judged regardless of
    // how the code would be put in.
    for (const char* mode : {"ReplaceProcedureBody", "ReplaceFile"}) {
      EXPECT_FALSE(Apply(Row("S000009", "Emit", c.owner), Answer("", mode, code))) << c.owner << " " << mode;
      EXPECT_EQ(message_, c.message) << c.owner << " " << mode;
    }
  }
  EXPECT_EQ(project_.Read("outside.c"), "void VL_S000004_Parse(void) {\r\n}\r\n");
  EXPECT_EQ(project_.Read("40_Source/node.c"), kWrapperFile);
}

TEST_F(CompletionMutation, ASourceFolderLinkedOutsideTheProjectIsRefusedBeforeAnyWrite) {
  TempFolder elsewhere;
  const std::string source = project_.Workspace() + "/40_Source";
  // The folder is moved out and a link takes its place, so every path below the project still
  // works but resolves elsewhere.
  ASSERT_EQ(rename(source.c_str(), (elsewhere.path() + "/40_Source").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere.path() + "/40_Source").c_str(), source.c_str()), 0);
  EXPECT_FALSE(SourceFolderLiesInsideProject());
  // The file is reachable and has the expected name, but it does not count as inside once the
  // folder itself leads out of the project.
  EXPECT_FALSE(LiesInsideSourceFolder(source + "/node.c"));
  EXPECT_FALSE(Apply(Row("S000004", "Parse", "node.c"), Answer("", "", "int a = 1;\r\na++;")));
  EXPECT_EQ(message_.rfind("The source folder ", 0), 0u) << message_;
  EXPECT_NE(message_.find("resolves outside the project"), std::string::npos) << message_;
  // Read at the real location, to show that nothing was written through the link.
  EXPECT_EQ(elsewhere.Read("40_Source/node.c"), kWrapperFile);
  EXPECT_FALSE(project_.Exists("35_Completion/Attempts/run/attempt_00/mutation_result.md"));
}

// A file beside the owner that the inventory cannot list (empty, a pipe, a link out of the folder) makes it refuse,
// naming the file and what it is, and the owner file is put back.
TEST_F(CompletionMutation, FailedInventoryNamesTheFileAndRestoresTheSource) {
  TempFolder elsewhere;
  const std::string outside = elsewhere.Write("other.c", "int vl_other;\n");
  const std::string source = project_.Workspace() + "/40_Source/";
  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {{"empty.h", "is empty."},
                        {"pipe.c", "is a named pipe (FIFO), not a regular file."},
                        {"link.c", "is a symbolic link, not a regular file."}};
  // Each round creates one file that cannot be listed and removes it at the end, so the next round
  // meets its own file alone.
  for (const Case& c : cases) {
    const std::string name = c.name;
    if (name == "empty.h") project_.Write("40_Source/empty.h", "");
    if (name == "pipe.c") {
      ASSERT_EQ(mkfifo((source + name).c_str(), 0644), 0);
    }
    if (name == "link.c") {
      ASSERT_EQ(symlink(outside.c_str(), (source + name).c_str()), 0);
    }
    const std::string before = project_.Read("40_Source/node.c");
    // The answer itself is good and the owner file is changed at first; the inventory is refreshed
    // after that. The call still returns false, and the source must be back to the copy taken
    // before.
    EXPECT_FALSE(Apply(Row("S000004", "Parse", "node.c"), Answer("", "", "int a = 1;\r\na++;")));
    EXPECT_EQ(message_, "Source mutation succeeded, but the generated-source inventory could not be refreshed. "
                        "40_Source\\" + name + " " + c.kind);
    EXPECT_EQ(project_.Read("40_Source/node.c"), before) << name;
    EXPECT_FALSE(project_.Exists("35_Completion/Attempts/run/attempt_00/mutation_result.md")) << name;
    // Removing the link takes away the link and not the file it points to, which the check after
    // the loop confirms.
    ASSERT_TRUE(RemoveFile(source + name));
  }
  EXPECT_EQ(elsewhere.Read("other.c"), "int vl_other;\n");
}

TEST_F(CompletionMutation, WholeFileEntryChecks) {
  // The row keeps the default role Leaf, so the code is not sent to coordinator.c and the check
  // for main.c itself applies. The answer defines the target function but has no main.
  EXPECT_FALSE(Apply(Row("S000001", "Root", "main.c"), Answer("40_Source\\main.c", "ReplaceFile",
                                                                  "void VL_S000001_Root(void) { x(); }")));
  EXPECT_EQ(message_, "Refusing to replace main.c without a main entry point.");
}

TEST(CompletionMutationBodies, CFunctionBodyCases) {
  FrozenCompletionProject project;
  struct Case {
    const char* name;
    const char* file;
    const char* symbol;
    const char* body;
    const char* result;  // empty: refused
  };
  // In the first case the line after the closing brace goes away with the old body, up to the next
  // blank line, while the comment after it stays. A blank body leaves an empty function. A
  // function that opens and closes on one line is reported as not found.
  const Case cases[] = {
      {"wrapper with stray lines", "void VL_A(void) {\r\n}\r\nstray();\r\n\r\n/* c */\r\nint z;", "VL_A", "x();",
       "void VL_A(void) {\r\nx();\r\n}\r\n\r\n/* c */\r\nint z;"},
      {"blank body", "int f(int a) {\r\n  return a;\r\n}\r\nint g;", "f", "  ", "int f(int a) {\r\n}\r\nint g;"},
      {"brace in string shifts the end", "int f(void) {\r\n  puts(\"}\");\r\n  y();\r\n}\r\nint g;", "f", "x();",
       "int f(void) {\r\nx();\r\n  puts(\"}\");\r\n  y();\r\n}\r\nint g;"},
      {"one-line function", "int f(void) { return 1; }\r\n", "f", "x();", ""},
  };
  const std::string path = project.Workspace() + "/40_Source/body.c";
  for (const Case& c : cases) {
    // The file is written anew for each case, as a replacement changes it on disk.
    project.Write("40_Source/body.c", c.file);
    std::string message;
    const bool ok = ReplaceCFunctionBody(path, c.symbol, c.body, message);
    // The comparison goes through std::string because comparing the two pointers would not compare
    // the texts.
    EXPECT_EQ(ok, std::string(c.result) != "") << c.name << ": " << message;
    if (ok) EXPECT_EQ(project.Read("40_Source/body.c"), c.result) << c.name;
    else EXPECT_EQ(message, "Could not locate C target symbol " + std::string(c.symbol) + " in " + path) << c.name;
  }
}

TEST(CompletionMutationBodies, PowerBasicBodyAndRootContract) {
  FrozenCompletionProject project;
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  const std::string path = project.Workspace() + "/40_Source/a.inc";
  // Tail has no END SUB, which makes it the case that cannot be located further down.
  project.Write("40_Source/a.inc", "' x\r\nSUB VL_S2()\r\n  old\r\nEND SUB\r\nSUB Tail()\r\n");
  std::string message;
  // The new body already ends with a line break, and no blank line appears before END SUB.
  ASSERT_TRUE(ReplacePbProcedureBody(path, "VL_S2", "  a = 1\r\n", message));
  EXPECT_EQ(project.Read("40_Source/a.inc"), "' x\r\nSUB VL_S2()\r\n  a = 1\r\nEND SUB\r\nSUB Tail()");
  EXPECT_FALSE(ReplacePbProcedureBody(path, "Tail", "b = 1", message));
  EXPECT_EQ(message, "Could not locate target symbol Tail in " + path);

  // The existing root file declares Helper, so a replacement has to keep it. The check reads this
  // from the file named in the row.
  project.Write("40_Source/00_PBMAIN.bas", "#COMPILE EXE\r\nFUNCTION PBMAIN() AS LONG\r\nEND FUNCTION\r\nSUB Helper(x)\r\n");
  const std::string row = CompletionRow("S000001", "PBMAIN", "00_PBMAIN.bas", "Coordinator");
  struct Case {
    std::string code;
    const char* message;
  };
  // The limit is 60 * 1024 = 61440 characters, so the first code is one too long. The order of the
  // checks shows in the results: that code also lacks #COMPILE EXE, but its size is reported, and
  // the fourth also drops Helper, but its second PBMAIN is reported.
  const Case cases[] = {
      {std::string(61441, 'x'), "PB/QRZB64 root replacement exceeds configured source limit of 60 KB."},
      {"FUNCTION PBMAIN() AS LONG\r\nEND FUNCTION", "PB/QRZB64 root replacement must preserve #COMPILE EXE."},
      {"#COMPILE EXE\r\nFUNCTION PBMAIN() AS LONG\r\nMSGBOX \"x\"\r\nEND FUNCTION",
       "PB/QRZB64 root replacement is placeholder, status-only, or interactive UI scaffolding."},
      {"#COMPILE EXE\r\nFUNCTION PBMAIN() AS LONG\r\nEND FUNCTION\r\nSUB PBMAIN()",
       "PB/QRZB64 root replacement must contain exactly one PBMAIN entry point."},
      {"#COMPILE EXE\r\nFUNCTION PBMAIN() AS LONG\r\nEND FUNCTION", "PB/QRZB64 root replacement dropped existing SUB HELPER."},
      {"#COMPILE EXE\r\nFUNCTION PBMAIN() AS LONG\r\nEND FUNCTION\r\nSUB Helper(x)\r\nEND SUB", ""},
  };
  for (const Case& c : cases) {
    // The accepted replacement at the end is expected to leave the message empty, so the text of
    // the case before it must not remain.
    message.clear();
    EXPECT_EQ(CheckPbRootReplacement(c.code, row, "PBMAIN", "ReplaceFile", message), std::string(c.message).empty());
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
}  // namespace velmaris
