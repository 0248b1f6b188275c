/*
 * Checks how a stub's id and name become a procedure name and how the approved description is
 * sorted into target kinds. Without a profile the root goes by its cleaned name and the other
 * stubs by their id; with the MinGW64 profile id and name are joined; if the description also
 * speaks of a 32-bit linker, children take vl_child_ names. Profile and description belong to the
 * current project, so they are set on a StageProject before a name is asked for.
 */
#include "stubs/stub_procedure_names.h"

#include <gtest/gtest.h>

#include "stubs/target_derivation.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";

TEST(StubProcedureName, BasicFamilyNamesTheRootByItsName) {
  StageProject project;  // no profile: the BASIC family
  EXPECT_EQ(StubProcedureName("S000001", "MAIN_Program"), "MAIN_Program");
  // The id is trimmed and compared without regard to case, so this is still the root. The trailing
  // mark leaves no underscore behind.
  EXPECT_EQ(StubProcedureName(" s000001 ", "Main Entry!"), "Main_Entry");
  EXPECT_EQ(StubProcedureName("S000002", "Parser"), "VL_S000002");
  EXPECT_EQ(StubProcedureName("s000017", "Parser"), "VL_S000017");
}

TEST(StubProcedureName, CFamilyJoinsIdAndNameUpTo48Bytes) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  EXPECT_EQ(StubProcedureName("S000001", "MAIN_Program"), "VL_S000001_MAIN_Program");
  EXPECT_EQ(StubProcedureName("S000003", "read-input file"), "VL_S000003_read_input_file");
  // The prefix VL_S000004_ takes 11 of the 48 bytes, which leaves room for 37 of the 60 letters.
  const std::string longName = StubProcedureName("S000004", std::string(60, 'a'));
  EXPECT_EQ(longName.size(), 48u);
  EXPECT_EQ(longName.substr(0, 11), "VL_S000004_");
}

TEST(StubProcedureName, Linker32ChildrenTakeChildNames) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write(kApproved, "A 32-bit linker that turns COFF objects into a PE32 image.");
  EXPECT_EQ(StubProcedureName("S000002", "Lexer_01_Tokenize"), "vl_child_lexer_tokenize");
  EXPECT_EQ(StubProcedureName("S000003", "CommandLine"), "vl_child_commandline_process");
  // The root keeps the joined form even in a linker project; only children are renamed.
  EXPECT_EQ(StubProcedureName("S000001", "MAIN_Linker32"), "VL_S000001_MAIN_Linker32");
}

TEST(ChildProcedureName, SplitsTheTokenIntoTwoParts) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // In these cases a name of one or two pieces ends in process, so Coff_Reader loses its second
  // piece. Longer names keep the rest, apart from the number in Lexer_01_Tokenize, and a name
  // without letters or digits becomes stub_process.
  const Case cases[] = {
      {"Lexer_01_Tokenize", "vl_child_lexer_tokenize"},
      {"CommandLine", "vl_child_commandline_process"},
      {"Coff_Reader", "vl_child_coff_process"},
      {"Image_Writer_Plan", "vl_child_image_writer_plan"},
      {"!!!", "vl_child_stub_process"},
      {"PE-Writer 2", "vl_child_pe_writer_2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChildProcedureName(c.name), c.expected) << c.name;
}

TEST(CIdentifierToken, KeepsLettersAndDigitsOnly) {
  EXPECT_EQ(CIdentifierToken("  read-input..file_ "), "read_input_file");
  EXPECT_EQ(CIdentifierToken("__"), "Stub");
  EXPECT_EQ(CIdentifierToken(""), "Stub");
  // The accented letter is two bytes outside ASCII; both are dropped, and no underscore is left at
  // the end.
  EXPECT_EQ(CIdentifierToken("caf\xc3\xa9"), "caf");
}

TEST(TargetDetectors, ReadTheApprovedDescription) {
  struct Case {
    const char* description;
    bool miniCompiler, miniBasic, forms, compilerX32, linker32;
  };
  // The kinds do not exclude each other, as the last row shows. PE32 alone is not enough for a
  // linker; COFF must appear too, at whatever distance.
  const Case cases[] = {
      {"", false, false, false, false, false},
      {"A mini compiler for the VL10 command set.", true, false, false, false, false},
      {"Command 10 emits a pe64 image.", true, false, false, false, false},
      {"A CompilerX32 proof.", false, false, false, true, false},
      {"A minibasic interpreter with a forms library.", false, true, true, false, false},
      {"COFF objects in, and far later, a PE32 image out.", false, false, false, false, true},
      {"Writes a PE32 image.", false, false, false, false, false},
      {"A Linker32 and a compiler.", false, false, false, true, true},
  };
  for (const Case& c : cases) {
    StageProject project;
    if (*c.description) project.Write(kApproved, c.description);
    EXPECT_EQ(IsMiniCompilerTarget(), c.miniCompiler) << c.description;
    EXPECT_EQ(IsMiniBasicTarget(), c.miniBasic) << c.description;
    EXPECT_EQ(IsFormsLibraryTarget(), c.forms) << c.description;
    EXPECT_EQ(IsCompilerX32Target(), c.compilerX32) << c.description;
    EXPECT_EQ(IsLinker32Target(), c.linker32) << c.description;
    EXPECT_EQ(IsMiniBasicOrFormsTarget(), c.miniBasic || c.forms) << c.description;
  }
}

}  // namespace
}  // namespace velmaris
