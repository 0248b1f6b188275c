/*
 * Pins the canned answers that stand in for a provider when a project runs on the offline target
 * fixture: the child list, the parent and child contracts, the generated C source and the marker
 * of one injected failure. The expected texts are compared literally, CRLF line ends included,
 * because later stages parse the section marks and field names in them. The answers depend on
 * state in the stage project: its target manifest, the stub registry row whose state is InWork,
 * and whether test providers are on. A test therefore sets the registry before it asks for code,
 * and turns the test providers off last to show that the fixture then stops answering.
 */
#include "readiness/offline_fixture_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text_helpers.h"
#include "stubs/stub_registry.h"
#include "support/fixed_clock.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kMarker = "35_Completion/ProviderFixtureFailureInjected.cfg";

class OfflineFixtureTest : public ::testing::Test {
 protected:
  OfflineFixtureTest() {
    project.SetProfile("MinGW32", "MINGW32", "");
    // Module002 is left blank on purpose: the generated module table must skip it and go on to
    // Module003, giving {"InOut", "Strings"} rather than ending at the gap or holding an empty
    // name.
    project.UseTargetManifest(
        "[Target]\r\nTargetName=ISO Modula-2 x86 PE32 Toolchain\r\n[StandardModules]\r\nModule001=InOut\r\n"
        "Module002=\r\nModule003=Strings\r\n");
  }

  // Replaces the whole registry, so a second call leaves no earlier stub InWork. The root row is
  // always present; for any other id a second row follows it, and only the last row gets the
  // InWork state. With id S000001 there is just the root, and `name` and `owner` are ignored.
  void InWork(const std::string& id, const std::string& name, const std::string& owner) {
    std::vector<StubRegistryRow> rows(1);
    rows[0].StubID = "S000001";
    rows[0].StubName = "MAIN_ISO_Modula_2_x86_PE32_Toolchain";
    if (id != "S000001") {
      StubRegistryRow row;
      row.StubID = id;
      row.StubName = name;
      row.OwnerFile = owner;
      rows.push_back(row);
    }
    rows.back().CompletionState = "InWork";
    project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText(rows));
  }

  StageProject project;
};

// The child names keep the hyphen of "Modula-2", while the C prototype in the parent contract
// needs an identifier and so has "Modula_2".
TEST_F(OfflineFixtureTest, ChildListAndParentContract) {
  const std::vector<std::string> lines = SplitLines(FixtureChildListAnswer());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0],
            "MAIN_ISO_Modula-2_x86_PE32_Toolchain_01_ISOLanguage | Implement the ISOLanguage responsibility for the "
            "ISO Modula-2 x86 PE32 toolchain.");
  // Fifty characters end one short of the full name, at "Publicatio"; the check covers the ordinal
  // and the name but not the sentence after the bar.
  EXPECT_EQ(lines[6].substr(0, 50), "MAIN_ISO_Modula-2_x86_PE32_Toolchain_07_Publicatio");
  EXPECT_EQ(FixtureResponsibilityName(4), "Linker");
  // Responsibilities count from 1, so 4 is Linker and 7 is Publication; index 0 has no entry of
  // its own and also yields Publication.
  EXPECT_EQ(FixtureResponsibilityName(0), "Publication");
  EXPECT_EQ(FixtureParentContractAnswer(),
            "===PARENT_PURPOSE===\r\nCoordinate ISO language, standard modules, assembler, linker, runtime, "
            "diagnostics, and publication in deterministic dependency order.\r\n===PARENT_INTERFACE===\r\n"
            "int VL_S000001_MAIN_ISO_Modula_2_x86_PE32_Toolchain(int argc, char **argv);\r\n"
            "===PARENT_SPLITNOTES===\r\nThe root is a coordinator; each child owns one manifest-defined toolchain "
            "responsibility.\r\n===PARENT_GUIDANCE===\r\nValidate command-line input, invoke children in manifest "
            "order, preserve deterministic diagnostics, and return nonzero for invalid syntax or unresolved "
            "symbols.");
}

TEST_F(OfflineFixtureTest, ChildContractOwnerFileFollowsTheName) {
  // The name is trimmed before use, then lowered with its space turned into an underscore for both
  // the procedure and the owner file: "Standard Modules" gives standard_modules.c.
  EXPECT_EQ(FixtureChildContractAnswer("===NAME===\r\n  Standard Modules  \r\n===ESTIMATEDSIZE===\r\n"),
            "===NAME===\r\nStandard Modules\r\n===ESTIMATEDSIZE===\r\n128\r\n===PURPOSE===\r\nImplement the "
            "manifest-defined Standard Modules responsibility with native deterministic behavior.\r\n"
            "===INTERFACE===\r\nvoid vl_child_standard_modules_process(void);\r\n===DEPENDENCIES===\r\nOnly the "
            "generated project headers and the authoritative target manifest.\r\n===CALLERS===\r\nCalled by the "
            "generated ISO Modula-2 toolchain coordinator.\r\n===GUIDANCE===\r\nValidate inputs, perform the "
            "concrete target-domain operation, emit stable diagnostics, and return explicit status.\r\n"
            "===OWNERFILE===\r\nstandard_modules.c\r\n===UPSTREAM_TODOS===\r\n");
  // A name taken from the child list carries the root's MAIN_ prefix, and it is given the
  // coordinator's file even though it ends in Linker.
  const std::string listed =
      FixtureChildContractAnswer("===NAME===\r\nMAIN_ISO_Modula-2_x86_PE32_Toolchain_04_Linker\r\n");
  EXPECT_NE(listed.find("===OWNERFILE===\r\ncoordinator.c\r\n"), std::string::npos);
  // Without a NAME section the answer falls back to the name TargetUnit instead of coming back
  // empty.
  EXPECT_NE(FixtureChildContractAnswer("no sections").find("===NAME===\r\nTargetUnit\r\n"), std::string::npos);
}

TEST_F(OfflineFixtureTest, FailureIsRecordedOnceAndOnlyInFixtureMode) {
  EXPECT_FALSE(IsProviderFixtureFailureInjected());
  {
    // The clock is fixed only while the marker is written, which makes its timestamp predictable:
    // month, day, year, so 4 March 2026 reads 03-04-2026.
    const FixedClock clock(2026, 3, 4, 5, 6, 7);
    EXPECT_TRUE(InjectProviderFixtureFailure());
  }
  EXPECT_EQ(project.Read(kMarker),
            "[ProviderFixtureFailure]\r\nFailureKind=EmptyProviderResponse\r\nRecovery=CompletionRetry\r\n"
            "InjectedBy=VelmarisOfflineFixture\r\nTimestamp=03-04-2026 05:06:07\r\n");
  EXPECT_TRUE(IsProviderFixtureFailureInjected());
  // Different content shows that a second injection reports success but leaves an existing marker
  // as it is; a rewrite would bring the full text back.
  project.Write(kMarker, "kept");
  EXPECT_TRUE(InjectProviderFixtureFailure());
  EXPECT_EQ(project.Read(kMarker), "kept");
  // The marker file is still there, so the false result comes from the provider mode alone.
  project.UseTestProviders(false);
  EXPECT_FALSE(IsProviderFixtureFailureInjected());
}

TEST_F(OfflineFixtureTest, CodeAnswerForTheInWorkStub) {
  EXPECT_EQ(FixtureCodeAnswer(), "");  // no registry
  InWork("S000001", "", "");
  const std::string root = FixtureCodeAnswer();
  // Compares just the header fields, cutting at the first #include; the loop below samples the
  // body, and the byte-for-byte test covers the rest.
  EXPECT_EQ(root.substr(0, root.find("#include")),
            "TARGETFILE:40_Source\\coordinator.c\r\nMODE:ReplaceFile\r\n"
            "SYMBOL:VL_S000001_MAIN_ISO_Modula_2_x86_PE32_Toolchain\r\nCODE:");
  for (const char* line :
       {"int VL_S000001_MAIN_ISO_Modula_2_x86_PE32_Toolchain(int argc, char **argv) {\r\n    int i;\r\n",
        "    if (argc > 1 && strcmp(argv[1], \"--invalid\") == 0) { fputs(\"diagnostic: invalid syntax\\n\", stderr); "
        "return 2; }\r\n",
        "    vl_child_isolanguage_process();\r\n", "    vl_child_publication_process();\r\n",
        "    puts(\"ISO_MODULA2_SELF_TEST=PASS\");\r\n    return 0;\r\n}\r\n\r\nBUILD_NOTES:Offline target fixture "
        "generated native source from the authoritative ISO Modula-2 manifest."}) {
    EXPECT_NE(root.find(line), std::string::npos) << line;
  }

  // The owner is written with capitals, yet the target file comes back in lower case.
  InWork("S000003", "StandardModules", "Standard_Modules.c");
  const std::string modules = FixtureCodeAnswer();
  EXPECT_NE(modules.find("TARGETFILE:40_Source\\standard_modules.c\r\n"), std::string::npos);
  EXPECT_NE(modules.find("    static const char *modules[] = {\"InOut\", \"Strings\"};\r\n"), std::string::npos);

  InWork("S000005", "Linker", "Linker.c");
  EXPECT_EQ(FixtureCodeAnswer(),
            "TARGETFILE:40_Source\\linker.c\r\nMODE:ReplaceFile\r\nSYMBOL:VL_S000005_Linker\r\nCODE:#include "
            "<stdio.h>\r\n#include \"project_stubs.h\"\r\n\r\nvoid VL_S000005_Linker(void) {\r\n"
            "    puts(\"ISO_MODULA2_LINKER_PASS\");\r\n}\r\n\r\nBUILD_NOTES:Offline target fixture generated native "
            "source from the authoritative ISO Modula-2 manifest.");

  // The path in the owner column is not carried into TARGETFILE: a Runtime stub is still sent to
  // infrastructure.c under 40_Source.
  InWork("S000006", "Runtime", "../../outside.c");
  EXPECT_NE(FixtureCodeAnswer().find("TARGETFILE:40_Source\\infrastructure.c\r\n"), std::string::npos);

  // The Runtime row is still InWork here, so the empty answer is due to the providers being
  // switched off, not to a missing stub.
  project.UseTestProviders(false);
  EXPECT_EQ(FixtureCodeAnswer(), "");
}

TEST_F(OfflineFixtureTest, CoordinatorAndModulesAnswersByteForByte) {
  // Begins with its own line break, so after a body ending in "}\r\n" it produces the blank line
  // that stands before BUILD_NOTES.
  const std::string notes =
      "\r\nBUILD_NOTES:Offline target fixture generated native source from the authoritative ISO Modula-2 manifest.";
  InWork("S000001", "", "");
  const std::string symbol = "VL_S000001_MAIN_ISO_Modula_2_x86_PE32_Toolchain";
  // The option checks come before the child calls, so --help returns 0, --invalid 2 and
  // --unresolved 3 without running a child.
  std::string coordinator =
      "TARGETFILE:40_Source\\coordinator.c\r\nMODE:ReplaceFile\r\nSYMBOL:" + symbol +
      "\r\nCODE:#include <stdio.h>\r\n#include <string.h>\r\n#include \"project_stubs.h\"\r\n\r\n"
      "int " + symbol + "(int argc, char **argv) {\r\n    int i;\r\n"
      "    if (argc > 1 && strcmp(argv[1], \"--help\") == 0) { puts(\"ISO_MODULA2_X86_PE32_TOOLCHAIN\"); return 0; }\r\n"
      "    if (argc > 1 && strcmp(argv[1], \"--invalid\") == 0) { fputs(\"diagnostic: invalid syntax\\n\", stderr); "
      "return 2; }\r\n"
      "    if (argc > 1 && strcmp(argv[1], \"--unresolved\") == 0) { fputs(\"diagnostic: unresolved symbol\\n\", "
      "stderr); return 3; }\r\n";
  // Order matters, since the answer is compared as one string. These names are the responsibility
  // names in lower case with no separator, so "standardmodules" here differs from the
  // "standard_modules" that a spaced name gives in a child contract.
  for (const char* child : {"isolanguage", "standardmodules", "assembler", "linker", "runtime", "diagnostics",
                            "publication"}) {
    coordinator += "    vl_child_" + std::string(child) + "_process();\r\n";
  }
  coordinator += "    for (i = 1; i < argc; ++i) { if (argv[i] == NULL) return 4; }\r\n"
                 "    puts(\"ISO_STANDARD_MODULES=PASS\");\r\n    puts(\"ISO_MODULA2_SELF_TEST=PASS\");\r\n"
                 "    return 0;\r\n}\r\n" + notes;
  EXPECT_EQ(FixtureCodeAnswer(), coordinator);

  // The owner is empty this time and the target file is still standard_modules.c, so the answer
  // does not need that column to be filled.
  InWork("S000003", "StandardModules", "");
  EXPECT_EQ(FixtureCodeAnswer(),
            "TARGETFILE:40_Source\\standard_modules.c\r\nMODE:ReplaceFile\r\nSYMBOL:VL_S000003_StandardModules\r\n"
            "CODE:#include <stdio.h>\r\n#include \"project_stubs.h\"\r\n\r\nvoid VL_S000003_StandardModules(void) {\r\n"
            "    static const char *modules[] = {\"InOut\", \"Strings\"};\r\n    unsigned int i;\r\n"
            "    for (i = 0; i < sizeof(modules) / sizeof(modules[0]); ++i) printf(\"MODULE_%s=PASS\\n\", "
            "modules[i]);\r\n    puts(\"ISO_STANDARD_MODULES=PASS\");\r\n}\r\n" + notes);
}

}  // namespace
}  // namespace velmaris
