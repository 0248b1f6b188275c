/*
 * Checks what the project calls its target, its root procedure and its files. Normally the
 * approved description decides: detectors look for words in it, and the name follows from what
 * they find. A target manifest takes precedence over the description, and a description set for a
 * render pass stands in for the approved one. All of this is read from the current project at the
 * time of the call, so each case prepares a StageProject before asking.
 */
#include "stubs/target_derivation.h"

#include <gtest/gtest.h>

#include "definition/target_scope.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";

TEST(TargetDerivation, DetectorsAndNamesFollowTheDescription) {
  struct DerivationCase {
    const char* description;
    const char* detected;  // letters of the detectors that answer 1: c mini compiler, b MiniBasic, f forms,
                           // x CompilerX32, l Linker32, o MiniBasic or forms
    const char* name;
    const char* root;
  };
  // Several detectors may answer at once, but one name results: forms wins over MiniBasic, and
  // Linker32 over the compiler. "a small linker" sets off no detector and is still named Linker,
  // while COFF and PE32 count together even across a line break.
  const DerivationCase cases[] = {
      {"", "", "Program", "MAIN_Program"},
      {"A mini compiler for the VL10 command set", "c", "MiniCompiler", "MAIN_MiniCompiler"},
      {"Emit PE64 from 10 commands given on the Command line", "c", "MiniCompiler", "MAIN_MiniCompiler"},
      {"A CompilerX32 proof", "x", "Compiler", "MAIN_Compiler"},
      {"a minibasic interpreter with a forms library", "bfo", "Forms", "MAIN_Forms"},
      {"Mini-Basic single file", "bo", "MiniBasic", "MAIN_MiniBasic"},
      {"Read COFF objects.\r\nLater write PE32 images.", "l", "Linker32", "MAIN_Linker32"},
      {"Writes PE32 only", "", "Program", "MAIN_Program"},
      {"LINKER32 with a COMPILER front", "xl", "Linker32", "MAIN_Linker32"},
      {"a small linker", "", "Linker", "MAIN_Linker"},
      {"Pocket calculator", "", "Calculator", "MAIN_Calculator"},
      {"Audit trail", "", "Audit", "MAIN_Audit"},
  };
  for (const DerivationCase& c : cases) {
    StageProject project;
    if (*c.description != '\0') project.Write(kApproved, c.description);
    // The letters are joined in the fixed order c, b, f, x, l, o, which the expected strings must
    // follow. The first operand is a std::string because two plain literals cannot be added.
    const std::string detected = std::string(IsMiniCompilerTarget() ? "c" : "") + (IsMiniBasicTarget() ? "b" : "") +
                                 (IsFormsLibraryTarget() ? "f" : "") + (IsCompilerX32Target() ? "x" : "") +
                                 (IsLinker32Target() ? "l" : "") + (IsMiniBasicOrFormsTarget() ? "o" : "");
    EXPECT_EQ(detected, c.detected) << c.description;
    EXPECT_EQ(ProgramTargetName(), c.name) << c.description;
    EXPECT_EQ(RootProcedureName(), c.root) << c.description;
  }
}

TEST(TargetDerivation, TargetScopedProjectsTakeTheManifestName) {
  struct NameCase {
    const char* targetName;
    const char* name;
    const char* root;
  };
  const std::string longName(60, 'N');
  // MAIN_ takes 5 of the 48 bytes allowed for a procedure name, so 43 letters remain; the target
  // name itself keeps all 60.
  const std::string longRoot = "MAIN_" + std::string(43, 'N');
  // The hyphen of Modula-2 stays in the name but becomes an underscore in the root procedure. The
  // last row points into longName and longRoot, which must outlive the table.
  const NameCase cases[] = {
      {"ISO Modula-2 Toolchain", "ISO_Modula-2_Toolchain", "MAIN_ISO_Modula_2_Toolchain"},
      {"", "Project", "MAIN_Project"},
      {"***", "Project", "MAIN_Project"},
      {longName.c_str(), longName.c_str(), longRoot.c_str()},
  };
  for (const NameCase& c : cases) {
    StageProject project;
    // Without a manifest this text would give MiniBasic, so the expected names show that the
    // manifest is what counts.
    project.Write(kApproved, "A MiniBasic interpreter");
    project.Write("30_Requirements/TargetScope.manifest.cfg", std::string("[Target]\r\nTargetName=") + c.targetName);
    // Writing the manifest is not enough here; the project must also be told its path.
    CurrentProject().TargetSpecPath = project.Workspace() + "/30_Requirements/TargetScope.manifest.cfg";
    EXPECT_EQ(ProgramTargetName(), c.name);
    EXPECT_EQ(RootProcedureName(), c.root);
    EXPECT_LE(RootProcedureName().size(), 48u);
  }
}

TEST(TargetDerivation, RootOwnerAndIncludeNames) {
  StageProject project;
  EXPECT_EQ(RootOwnerFileName(), "00_PBMAIN.bas");
  project.SetProfile("MinGW64", "MINGW64", "");
  EXPECT_EQ(RootOwnerFileName(), "main.c");
  EXPECT_EQ(NodeIncludeFileName("Lexer"), "20_Lexer.inc");
  EXPECT_EQ(NodeIncludeFileName(""), "20_Project.inc");
  // The limit of 32 letters applies to the node name alone, without the 20_ in front and the
  // extension.
  EXPECT_EQ(NodeIncludeFileName(std::string(40, 'a')), "20_" + std::string(32, 'a') + ".inc");
}

TEST(TargetDerivation, RenderPassDescriptionAnswersTheLinkerQuestion) {
  StageProject project;
  project.Write(kApproved, "A calculator");
  // The approved text names no linker, so a true answer can come only from the text set here.
  SetRenderPassDescription("a pe32 linker");
  EXPECT_TRUE(IsLinker32Target());
  EXPECT_FALSE(IsMiniBasicTarget());
  // Once the pass text is cleared, the answer is again the one the calculator description gives.
  SetRenderPassDescription("");
  EXPECT_FALSE(IsLinker32Target());
}

}  // namespace
}  // namespace velmaris
