/*
 * Checks the gate that decides whether a generated target project counts as complete.
 * SurfaceProved is tested alone on small source texts. The gate itself is tested against
 * TargetProject, whose constructor writes a workspace that passes, so that each table row can
 * break one thing and expect the message of the check it trips. The last test covers projects that
 * have no target manifest. Files, registry rows and settings all go through the project fixture,
 * which CheckTargetCompletion then reads without being handed the project.
 */
#include "readiness/target_certification.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "readiness/readiness_fixture.h"
#include "readiness/requirement_evidence.h"

namespace velmaris {
namespace {

// Matching ignores case and the separators in the surface name, and it accepts a longer word, so
// "code-gen" is proved by "codegen.c" and by "code generator". The order of the words still
// counts: "generator of code" proves nothing. A blank surface asks for nothing and is proved by
// any source.
TEST(TargetCertification, SurfaceProved) {
  struct Case {
    const char* source;
    const char* surface;
    bool proved;
  };
  const Case cases[] = {
      {"the code generator emits PE", "code-gen", true},
      {"codegen.c", "CODE_GEN", true},
      {"struct SymbolTable table;", "symbol_table", true},
      {"struct SymbolTable table;", "Symbol Table", true},
      {"lexer only", "parser", false},
      {"anything", "  ", true},
      {"generator of code", "code-gen", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SurfaceProved(c.source, c.surface), c.proved) << c.surface;
}

/// A target project that passes the completion gate: the surfaces proved by its C source and a Modula-2 file,
/// its own build and test commands, provider-origin oracle evidence, the requirement map, passed native receipts
/// and two completed, implementation-ready stubs with clean sources.
class TargetProject : public ReadinessProject {
 public:
  TargetProject() {
    // The list mixes case, stray blanks and an empty entry between the two semicolons. The passing
    // row shows that the empty entry adds no requirement, and the surface row shows that names are
    // reported in normalised form, as SYMBOL_TABLE.
    UseTargetManifest("[Target]\r\nTargetId=ISO-M2\r\n[Toolchain]\r\nRequiredImplementationSurface=Lexer; code-gen ;;"
                      "symbol_table\r\n");
    Write("40_Source/main.c", "/* lexer, code generator and SymbolTable */ int main(void){return 0;}");
    Write("40_Source/Hello.mod", "MODULE Hello; END Hello.");
    Write("build/build_toolchain.cmd", "gcc");
    Write("tests/run_all.ps1", "run");
    Write("README.txt", "ISO Modula-2 tool chain");
    UseVerifiedLedger(1);
    std::string message;
    // The result isn't checked here. If the evidence file were not written, the "complete" row
    // would fail with the missing evidence message.
    WriteRequirementEvidence(message);
    Write("31_ProgramGraph/31_07_Requirement_Map.csv", "TargetRequirementId");
    Write("37_Readiness/Readiness/build_exitcode.txt", "0");
    // One receipt ends with a line break and the other doesn't, so the passing row covers both
    // forms of a zero exit code.
    Write("37_Readiness/Readiness/test_exitcode.txt", "0\r\n");
    // The rows are changed in place and reach the registry file only through WriteRows. The owner
    // main.c has to exist under 40_Source, as the "owner missing" row shows.
    for (StubRegistryRow& row : Rows()) {
      row.ImplementationReady = "Yes";
      row.OwnerFile = "main.c";
    }
    WriteRows();
  }
};

TEST(TargetCertification, CompletionGateRules) {
  struct Case {
    const char* name;
    std::function<void(TargetProject&)> change;
    std::string message;
  };
  // Some rows depend on what the others leave intact. Without Hello.mod, the lower-case "lexer"
  // and "code generator" in main.c still prove the surfaces but don't count as stage evidence. A
  // missing receipt is reported as missing, while one holding "", "ok" or "-1" is reported as a
  // build or test that did not pass. The subset marker is appended to the old text so that the
  // surface check still passes first.
  const std::vector<Case> cases = {
      {"complete", [](TargetProject&) {}, "Target source, native receipts, and independent evidence are complete."},
      {"fixture", [](TargetProject& p) { p.UseTestProviders(true); },
       "Offline target fixture is workflow-only and cannot certify the ISO Modula-2 implementation."},
      {"surface", [](TargetProject& p) { p.Write("40_Source/main.c", "/* lexer, code generator */"); },
       "Target implementation source does not prove the required surface: SYMBOL_TABLE."},
      {"build command", [](TargetProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), "build/build_toolchain.cmd")); },
       "Target implementation build command is missing: %W/build/build_toolchain.cmd."},
      {"test command", [](TargetProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), "tests/run_all.ps1")); },
       "Target implementation test command is missing: tests\\run_all.ps1."},
      {"lower-case stage names",
       [](TargetProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), "40_Source/Hello.mod")); },
       "Target implementation has neither Modula-2 source artifacts nor lexer/parser/codegen implementation "
       "evidence."},
      {"readme", [](TargetProject& p) { p.Write("README.txt", "This is a workflow-only fixture."); },
       "Target implementation README still identifies the generated source as a stub or workflow-only fixture."},
      {"oracle origin", [](TargetProject& p) { p.Write(kOracle, ReplaceAll(p.Read(kOracle), "=Provider", "=TestFixture")); },
       "Target completion is blocked because independent evidence is not provider-origin."},
      {"requirement map",
       [](TargetProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), "31_ProgramGraph/31_07_Requirement_Map.csv")); },
       "Target completion is blocked because the ProgramGraph requirement map is missing."},
      {"evidence", [](TargetProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), kEvidence)); },
       "Target completion is blocked because independent evidence is missing: RequirementEvidence.csv is missing."},
      {"receipt missing",
       [](TargetProject& p) { DeleteFileIfAny(JoinPath(p.Workspace(), "37_Readiness/Readiness/test_exitcode.txt")); },
       "Target completion is blocked because native build/test receipts are missing."},
      {"runner failure", [](TargetProject& p) { p.Write("37_Readiness/Readiness/test_exitcode.txt", "-1"); },
       "Target completion is blocked because native build/test did not pass."},
      {"empty receipt", [](TargetProject& p) { p.Write("37_Readiness/Readiness/build_exitcode.txt", ""); },
       "Target completion is blocked because native build/test did not pass."},
      {"non-numeric receipt", [](TargetProject& p) { p.Write("37_Readiness/Readiness/build_exitcode.txt", "ok"); },
       "Target completion is blocked because native build/test did not pass."},
      {"not ready", [](TargetProject& p) {
         // Index 1 is the row that the messages call S000002. The first row stays ready, so the
         // gate has to look beyond it.
         p.Rows()[1].ImplementationReady = "No";
         p.WriteRows();
       },
       "Target completion is blocked because source target S000002 has no completed implementation and "
       "independent test evidence."},
      {"owner missing", [](TargetProject& p) {
         p.Rows()[1].OwnerFile = "gone.c";
         p.WriteRows();
       },
       "Target completion source is missing for S000002."},
      {"subset marker", [](TargetProject& p) { p.Write("40_Source/main.c", p.Read("40_Source/main.c") + " /* a Subset */"); },
       "Target completion source contains a placeholder or subset marker: %W/40_Source/main.c"},
  };
  for (const Case& c : cases) {
    // A new project for each row keeps one row's damage from reaching the next.
    TargetProject project;
    c.change(project);
    std::string message;
    // The std::string makes this a comparison of text, not of two char pointers.
    const bool passes = c.name == std::string("complete");
    EXPECT_EQ(CheckTargetCompletion(message), passes) << c.name;
    // %W stands for the workspace path, which is known only once the project exists.
    EXPECT_EQ(message, ReplaceAll(c.message, "%W", project.Workspace())) << c.name;
  }
}

TEST(TargetCertification, ProjectsWithoutATargetPassAtOnce) {
  ReadinessProject project;
  // The starting text shows that a pass clears the message instead of leaving the old one.
  std::string message = "x";
  EXPECT_TRUE(CheckTargetCompletion(message));
  EXPECT_EQ(message, "");
  EXPECT_TRUE(CheckTargetImplementationSurface(message));
}

}  // namespace
}  // namespace velmaris
