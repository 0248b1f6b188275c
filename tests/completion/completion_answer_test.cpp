/*
 * Pins down how a model's text answer is cut into named sections, which code, file text and build
 * notes are accepted, and when a build counts as having produced its output. The checks are
 * table-driven: a row holds an input and the expected text, and a validator has to agree in both
 * its bool result and the message it fills in. The validators and the artifact check take no
 * project argument, so a FrozenCompletionProject is created first in those tests, and its profile
 * and files are set before the calls that depend on them. The parsing tests need no project.
 */
#include "completion/completion_answer.h"

#include <gtest/gtest.h>

#include "completion/completion_fixture.h"

namespace velmaris {
namespace {

// Expected text for the five section names that MarkerForms asks for. An empty string means the
// read must give back nothing for that name.
struct Sections {
  const char* targetFile;
  const char* mode;
  const char* symbol;
  const char* code;
  const char* notes;
};

// Runs one answer through ReadCompletionSection once per section name, so a marker style has to
// work for all five names and not only for CODE.
TEST(CompletionAnswer, MarkerForms) {
  struct Case {
    const char* name;
    const char* answer;
    Sections expected;
  };
  // Line breaks around a value are part of the expectation. In the prompt layout the break before
  // the next marker is dropped, so CODE ends at "b();". In the one-line header CODE keeps its
  // leading "\r\n", while in the compact layout, where CODE stands on its own line, that break is
  // gone. The compact row also opens with prose that mentions TARGETFILE in mid-line, which must
  // not be taken as the value. The last row has no markers: the whole text becomes CODE and the
  // other four sections stay empty.
  const Case cases[] = {
      {"prompt layout", "=TARGETFILE\r\n40_Source\\a.c\r\n=MODE\r\nReplaceProcedureBody\r\n=SYMBOL\r\nVL_S1\r\n=CODE\r\n"
                        "a();\r\nb();\r\n=BUILD_NOTES\r\nFine.\r\n",
       {"40_Source\\a.c", "ReplaceProcedureBody", "VL_S1", "a();\r\nb();", "Fine."}},
      {"triple markers", "===TARGETFILE===\r\nx.c\r\n===MODE===\r\nReplaceFile\r\n===SYMBOL===\r\nf\r\n===CODE===\r\n"
                         "int f(void) { return 1; }\r\n===BUILD_NOTES===\r\nok",
       {"x.c", "ReplaceFile", "f", "int f(void) { return 1; }", "ok"}},
      {"colon headers", "TARGETFILE: 40_Source\\x.c\r\nMODE: ReplaceFile\r\nSYMBOL: f\r\nCODE: int f(void) {}\r\n"
                        "BUILD_NOTES: none",
       {"40_Source\\x.c", "ReplaceFile", "f", "int f(void) {}", "none"}},
      {"one-line header", "TARGETFILE 40_Source\\main.c MODE ReplaceFile SYMBOL main CODE\r\nint main(void) {\r\n}\r\n"
                          "BUILD_NOTES none",
       {"40_Source\\main.c", "ReplaceFile", "main", "\r\nint main(void) {\r\n}", "none"}},
      {"compact layout", "Here it is TARGETFILE mentioned.\r\nTARGETFILE 40_Source\\n.c\r\nMODE ReplaceProcedureBody\r\n"
                         "SYMBOL VL_S4\r\nCODE\r\nint a = 1;\r\nprintf(\"%d\", a);\r\nBUILD_NOTES Simple.",
       {"40_Source\\n.c", "ReplaceProcedureBody", "VL_S4", "int a = 1;\r\nprintf(\"%d\", a);", "Simple."}},
      {"bare select case", "SELECT CASE x\r\n  CASE 1\r\n    y = 2\r\nEND SELECT\r\n",
       {"", "", "", "SELECT CASE x\r\n  CASE 1\r\n    y = 2\r\nEND SELECT", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadCompletionSection(c.answer, "TARGETFILE"), c.expected.targetFile) << c.name;
    EXPECT_EQ(ReadCompletionSection(c.answer, "MODE"), c.expected.mode) << c.name;
    EXPECT_EQ(ReadCompletionSection(c.answer, "SYMBOL"), c.expected.symbol) << c.name;
    EXPECT_EQ(ReadCompletionSection(c.answer, "CODE"), c.expected.code) << c.name;
    EXPECT_EQ(ReadCompletionSection(c.answer, "BUILD_NOTES"), c.expected.notes) << c.name;
  }
}

// Calls the individual parsing helpers directly, because their results differ from the combined
// read. ReadCompletionSection accepts triple markers in MarkerForms, yet ParseCompletionSections
// alone returns nothing for them.
TEST(CompletionAnswer, ParserDetails) {
  // One-line form: CODE keeps the line break that ended the header line.
  const char* oneLine = "TARGETFILE 40_Source\\main.c MODE ReplaceFile SYMBOL main CODE\r\nx();\r\nBUILD_NOTES none";
  EXPECT_EQ(ParseCompletionSections(oneLine, "CODE"), "\r\nx();");
  // A code line starting with "CODE " ends the section in the line scan.
  EXPECT_EQ(ParseCompletionSections("CODE\r\na = 1\r\nCODE = 2\r\nb = 3", "CODE"), "a = 1");
  // "===CODE===" opens nothing in the line scan.
  EXPECT_EQ(ParseCompletionSections("===CODE===\r\na = 1", "CODE"), "");
  // Equals signs left in front of a value after the colon are stripped along with the space.
  EXPECT_EQ(ParseCompletionSections("MODE: ==ReplaceFile", "MODE"), "ReplaceFile");
  // The loose extraction runs on to BUILD_NOTES, so the "SYMBOL y" line stays inside the code
  // instead of ending it. The text before "CODE:" is dropped.
  EXPECT_EQ(ExtractLooseCodeSection("x\r\nCODE: a = 1\r\nSYMBOL y\r\nb = 2\r\nBUILD_NOTES: n"), "a = 1\r\nSYMBOL y\r\nb = 2");
  EXPECT_EQ(BareCodeAnswer("LOCAL a AS LONG\r\na = 1\r\n"), "LOCAL a AS LONG\r\na = 1");
  // A lone unmarked statement is not enough to be taken as code, unlike the two-line body above.
  EXPECT_EQ(BareCodeAnswer("PRINT 1"), "");
  EXPECT_EQ(BareCodeAnswer("IF x THEN\r\nBUILD_NOTES"), "");
  // Fence lines go as a whole, including the language tag and any indentation, and the blank lines
  // left at the end are trimmed too.
  EXPECT_EQ(StripMarkdownFenceLines("```c\r\na();\r\n  ```\r\n\r\n"), "a();");
}

TEST(CompletionAnswer, ProviderCodeRules) {
  FrozenCompletionProject project;  // a C project
  struct Case {
    const char* code;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"  \r\n", "Provider returned an empty CODE section."},
      {"x(); // Provider returned no marked CODE section", "Provider response still contains fallback marker text."},
      {"/* no implementation code yet */", "Provider response still contains stub-only placeholder text."},
      {"printf(\"stub ready\\n\");", "Provider response is a status-only C stub, not domain behavior."},
      {"PowerBASIC statements only", "Provider response copied prompt instruction text instead of code."},
      {"procedure/function name for ReplaceProcedureBody", "Provider response copied mutation template text instead of code."},
      {"```\r\nx();", "Provider response contains markdown code fences."},
      {"x();\r\n  #pragma pack(1)",
       "C ReplaceProcedureBody CODE line 2 is the preprocessor line \"#pragma pack(1)\", which cannot stand inside a "
       "function body. Write CODE without it: only a standard C header may be named, as #include <name.h> on a line "
       "of its own, and it is placed at the top of the file."},
      {"x();\r\n[statements]", "Provider response contains the [statements] placeholder."},
      {"x();\r\n...", "Provider response contains an ellipsis placeholder."},
      {"(void)0;", "Provider response is a trivial body, not an implementation."},
      {"int a = 1;\r\nprintf(\"%d\\n\", a);", ""},
  };
  // The message is declared inside the loop so that an accepted row, which expects it empty,
  // cannot see text from an earlier row.
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(ValidateProviderCode(c.code, message), std::string(c.message).empty()) << c.code;
    EXPECT_EQ(message, c.message) << c.code;
  }
  // From here on the same validator judges BASIC code, so this call has to come after the C rows
  // and before the rows below.
  project.SetProfile("PowerBASIC", "POWERBASIC", "");
  // Comment lines and letter case do not save a body that only exits, and a lone declaration is
  // trivial as well. One more line of substance, such as "a = 1" before EXIT SUB, is enough to
  // pass.
  const Case pbCases[] = {
      {"' first\r\n  Exit Sub\r\n' last", "Provider response is a trivial body, not an implementation."},
      {"LOCAL a AS LONG", "Provider response is a trivial body, not an implementation."},
      {"#IF 0\r\nEXIT SUB", ""},
      {"a = 1\r\nEXIT SUB", ""},
  };
  for (const Case& c : pbCases) {
    std::string message;
    EXPECT_EQ(ValidateProviderCode(c.code, message), std::string(c.message).empty()) << c.code;
    EXPECT_EQ(message, c.message) << c.code;
  }
}

TEST(CompletionAnswer, PeWriterRules) {
  FrozenCompletionProject project;
  // The description has to be on disk before the first validation, since the rules under test
  // concern this target.
  project.Write("10_Definition/12_Approved_Description.txt", "Build the Linker32 target.");
  // A body that keeps every rule; each case below breaks exactly one.
  const std::string good =
      "unsigned char buf[1024]; memset(buf, 0, 1024);\r\n"
      "buf[60]=64; buf[68]=0x4C; buf[69]=0x01; buf[70]=1; buf[71]=0; buf[86]=2; buf[87]=1; buf[88]=0x0B;\r\n"
      "buf[92]=0; buf[93]=2; buf[104]=0; buf[105]=16; buf[108]=0; buf[109]=16; buf[112]=0; buf[113]=32;\r\n"
      "buf[136]=4; buf[137]=0; buf[144]=0; buf[145]=32; buf[148]=0; buf[156]=3;\r\n"
      "buf[312]='.'; buf[313]='t'; buf[316]='t'; buf[317]=0; buf[320]=6; buf[321]=0; buf[324]=0; buf[325]=16;\r\n"
      "buf[328]=0; buf[329]=2; buf[332]=0; buf[333]=2; buf[348]=32; buf[351]=96;\r\n"
      "fread(obj, 1, n, in); if (obj[k] == 0xB8) buf[513]=obj[k+1];\r\n"
      "buf[512]=0xB8; buf[517]=0xC3; fwrite(buf, 1, 1024, out); fclose(out); VL_S000031_Child();";
  std::string message;
  // Stops the test if the unmodified body is refused, because the rejections below would then
  // prove nothing about the single edit made in each row.
  ASSERT_TRUE(ValidateProviderCode(good, message)) << message;
  // One edit to the good body: the text to find, which must occur in it, and its replacement. An
  // empty replacement deletes the text.
  struct Case {
    const char* from;
    const char* to;
    const char* start;  // first words of the expected message
  };
  // Some rows fail although the totals look right. Writing 256 elements of sizeof(int) also gives
  // 1024 bytes with a 4-byte int, but the element size must be 1. The 518-byte write is refused
  // even though the full write still precedes it. Setting buf[93] to 3 makes SizeOfCode 768
  // instead of 512. Other rows only change order, such as calling the child before the file is
  // written and closed.
  const Case cases[] = {
      {"buf[60]=64;", "*(int*)&buf[60]=64;", "Linker32 PEWriter CODE must use explicit byte assignments"},
      {"buf[60]=64;", "*(short*)&buf[60]=64;", "Linker32 PEWriter CODE must use explicit byte assignments"},
      {"memset(buf, 0, 1024);", "memcpy(buf, z, 1);", "Linker32 PEWriter CODE must assign required PE bytes directly"},
      {"buf[60]=64;", "strcpy(buf, x);", "Linker32 PEWriter CODE must assign PE header and section-name"},
      {"buf[60]=64;", "path = \"a.exe\";", "Linker32 PEWriter CODE must not use a default output filename"},
      {"buf[60]=64;", "buf[56]=64;", "Linker32 PEWriter CODE wrote e_lfanew near offset 54"},
      {"buf[517]=0xC3;", "", "Linker32 PEWriter CODE writes entry bytes but omits buf[517]"},
      {"buf[513]=obj[k+1];", "buf[513]=7;", "Linker32 PEWriter CODE hardcodes exit code 7"},
      {"fread(obj, 1, n, in);", "", "Linker32 PEWriter CODE must read the input object with fread"},
      {"buf[60]=64;", "for (i = 0; i < g_vl_argc; i++) input_path = 0;", "Linker32 PEWriter CODE must scan input objects"},
      {"unsigned char buf[1024];", "unsigned char buf[600];", "Linker32 PEWriter CODE writes raw section bytes"},
      {"buf[320]=6;", "", "Linker32 PEWriter CODE writes runnable entry bytes but omits required explicit PE header"},
      {"buf[69]=0x01;", "", "Linker32 PEWriter CODE must set COFF Machine bytes"},
      {"buf[60]=64;", "for (i=0;i<512;i++) x=0;", "Linker32 PEWriter CODE must not zero buf[0..511]"},
      {"fclose(out);", "fclose(out); for (i = 0; i<1024; i++) buf[i]=0;", "Linker32 PEWriter CODE must not zero the PE buffer after"},
      {"fwrite(buf, 1, 1024, out); fclose(out); VL_S000031_Child();", "VL_S000031_Child(); fwrite(buf, 1, 1024, out); fclose(out);",
       "Linker32 PEWriter CODE must write and close the PE output before calling"},
      {"buf[86]=2;", "", "Linker32 PEWriter CODE must set COFF Characteristics bytes"},
      {"buf[70]=1;", "buf[70]=2;", "Linker32 PEWriter CODE must declare one COFF section"},
      {"buf[136]=4;", "", "Linker32 PEWriter CODE must set MajorSubsystemVersion bytes"},
      {"buf[92]=0;", "buf[92] = 6;", "Linker32 PEWriter CODE has wrong little-endian bytes"},
      {"buf[93]=2;", "buf[93]=3;", "Linker32 PEWriter CODE must set SizeOfCode bytes to 0,2,0,0"},
      {"buf[105]=16;", "", "Linker32 PEWriter CODE must set AddressOfEntryPoint bytes"},
      {"buf[109]=16;", "", "Linker32 PEWriter CODE must set BaseOfCode bytes"},
      {"buf[113]=32;", "", "Linker32 PEWriter CODE must set BaseOfData bytes"},
      {"buf[145]=32;", "", "Linker32 PEWriter CODE must set SizeOfImage bytes"},
      {"buf[316]='t';", "", "Linker32 PEWriter CODE must set the full .text section name"},
      {"buf[321]=0;", "", "Linker32 PEWriter CODE must set .text VirtualSize bytes"},
      {"buf[325]=16;", "", "Linker32 PEWriter CODE must set .text VirtualAddress bytes"},
      {"buf[329]=2;", "", "Linker32 PEWriter CODE must set .text SizeOfRawData bytes"},
      {"buf[333]=2;", "", "Linker32 PEWriter CODE must set .text PointerToRawData bytes"},
      {"buf[351]=96;", "", "Linker32 PEWriter CODE must set .text Characteristics bytes"},
      {"fwrite(buf, 1, 1024, out);", "fwrite(buf, 1, 1024, out); fwrite(buf,518,1,out);", "Linker32 PEWriter CODE must write at least 1024 bytes"},
      {"fwrite(buf, 1, 1024, out);", "fwrite(buf, sizeof(int), 256, out);", "Linker32 PEWriter CODE must write PE bytes with fwrite element size 1"},
      {"memset(buf, 0, 1024);", "", "Linker32 PEWriter CODE must zero initialize the full PE buffer"},
      {"buf[317]=0;", "buf[317]=' ';", "Linker32 PEWriter CODE must zero section-name tail bytes"},
  };
  for (const Case& c : cases) {
    // Starts from a fresh copy each time, so edits never pile up across rows.
    std::string code = good;
    const size_t at = code.find(c.from);
    // Must stop here: replace with npos as its position would throw. It also catches rows left
    // stale after an edit to the good body.
    ASSERT_NE(at, std::string::npos) << c.from;
    code.replace(at, std::string(c.from).size(), c.to);
    // The string is shared by all rows, so a message from the previous one must not satisfy the
    // prefix check.
    message.clear();
    EXPECT_FALSE(ValidateProviderCode(code, message)) << c.start;
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test. The rest of the message is left free.
    EXPECT_EQ(message.rfind(c.start, 0), 0u) << "expected: " << c.start << "\n got: " << message;
  }
}

// Covers a body that sets the entry point but writes no entry bytes at buf[512]. The three missing
// size and base fields are then reported together in one message, compared here in full.
TEST(CompletionAnswer, PeWriterHeaderTripletWithoutEntryBytes) {
  FrozenCompletionProject project;
  project.Write("10_Definition/12_Approved_Description.txt", "Build the Linker32 target.");
  std::string message;
  EXPECT_FALSE(ValidateProviderCode("unsigned char buf[1024]; memset(buf, 0, 1024);\r\nbuf[104]=0; buf[105]=16;", message));
  EXPECT_EQ(message, "Linker32 PEWriter CODE must set SizeOfCode at buf[92..95], BaseOfCode at buf[108..111], and "
                     "BaseOfData at buf[112..115].");
}

TEST(CompletionAnswer, FileAndNoteRules) {
  FrozenCompletionProject project;
  struct Case {
    const char* text;
    const char* message;
  };
  // A whole-file replacement has its own wording: [statements] is reported as stub-only text here,
  // but as a named placeholder for a procedure body. An ellipsis line is found despite the spaces
  // around it, and a single declaration is acceptable as a file.
  const Case files[] = {
      {"\r\n", "Provider returned an empty file replacement."},
      {"int x;\r\n[statements]", "Provider file replacement still contains stub-only placeholder text."},
      {"```c\r\nint x;", "Provider file replacement contains markdown code fences."},
      {"int x;\r\n  ...  ", "Provider file replacement contains an ellipsis placeholder."},
      {"int x;", ""},
  };
  for (const Case& c : files) {
    std::string message;
    EXPECT_EQ(ValidateFileReplacement(c.text, message), std::string(c.message).empty()) << c.text;
    EXPECT_EQ(message, c.message);
  }
  // Empty notes are accepted, unlike empty code or an empty file. Wording decides the rest: even
  // "Compiles; local error branch added" is treated as describing a status stub.
  const Case notes[] = {
      {"Will implement this until later.", "Provider build notes describe placeholder work instead of implementation."},
      {"A placeholder.", "Provider build notes describe placeholder work instead of implementation."},
      {"Scaffolding only", "Provider build notes describe scaffolding instead of completed behavior."},
      {"Prints a status line", "Provider build notes describe a status-message stub instead of domain behavior."},
      {"Compiles; local error branch added", "Provider build notes describe a status-message stub instead of domain behavior."},
      {"", ""},
      {"Counts the rows.", ""},
  };
  for (const Case& c : notes) {
    std::string message;
    EXPECT_EQ(ValidateBuildNotes(c.text, message), std::string(c.message).empty()) << c.text;
    EXPECT_EQ(message, c.message);
  }
}

// The steps build on one another: no pattern passes, a pattern without a matching file fails, and
// adding the file makes the same check pass.
TEST(CompletionAnswer, OutputArtifact) {
  FrozenCompletionProject project;
  std::string message;
  EXPECT_TRUE(CheckBuildOutputArtifact(message));  // no pattern configured
  project.WriteAppFile("Presets/Languages/MINGW64/preset.cfg", "[Preset]\r\nOutputPattern=%PROJECT_BUILD_DIR%\\*.exe\r\n");
  EXPECT_FALSE(CheckBuildOutputArtifact(message));
  // Only the fixed opening and the "*.exe" part are checked, leaving the directory in between
  // open.
  EXPECT_EQ(message.rfind("Build returned success but no configured output artifact was found for pattern: ", 0), 0u);
  EXPECT_NE(message.find("*.exe"), std::string::npos);
  // Lies in the project's Build folder, where the pattern's %PROJECT_BUILD_DIR% has to lead. Two
  // bytes of content are enough for the check.
  project.Write("Build/main64.exe", "MZ");
  EXPECT_TRUE(CheckBuildOutputArtifact(message));
}

}  // namespace
}  // namespace velmaris
