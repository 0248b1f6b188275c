// Definitions worded the way models word them, judged where their verdict is made: each row's definition and
// structure give the requirement rows and the expected-runs request, the row's runs (fitted to the rows the request
// lists, as a careful model assigns them) are the one answer it needs, the row's program is built once with MinGW,
// and the native oracle judges it by those runs under Wine. A correct program passes on its first judgement (its
// coding would not be asked again); a wrong one is refused, the refusal naming the expected run or the check that
// failed. The live rehearsal runs a few rows whole.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "completion/native_c_oracle.h"
#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "definition/expected_runs.h"
#include "definition/expected_runs_stage.h"
#include "foundation/project_paths.h"
#include "foundation/provider_table.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "providers/test_provider.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/productive_evidence.h"
#include "support/mingw_program.h"
#include "support/stage_project.h"
#include "support/worded_definitions.h"

namespace velmaris {
namespace {

using worded::WordedDefinition;
using worded::WrongProgram;

/// A MinGW C project of one definition, the structure a careful model gives it (one item per list and its
/// commands), its acceptance ledger and expected runs, velmaris-probe beside the executable.
class WordedProject : public StageProject {
 public:
  /// The definition's project with `runs` as the one answer to its expected-runs request; `prompts` counts the
  /// requests.
  WordedProject(std::string_view definition, std::string_view feature, std::string_view commands,
                const std::string& runs) {
    EnsureBuiltInLanguagePresets();
    InstallRequirementRows();
    SetProfile("C", "MINGW64", "");
    Write("10_Definition/10_User_Description.txt", definition);
    Write("10_Definition/12_Approved_Description.txt", definition);
    Write("20_Structure/20_Feature_List.txt", feature);
    Write("20_Structure/21_Process_Flow.txt", "Run the self-test checks");
    Write("20_Structure/22_Subsystems.txt", "Core checks");
    Write("20_Structure/23_Commands.txt", commands);
    std::string message;
    // The ledger of the rows the definition and structure give, as the structure's approval writes it.
    std::string ledger = AcceptanceLedgerHeader();
    int line = 0;
    for (const auto& [id, text] : ProjectRequirementRows()) {
      ledger += "\r\n" + BuildAcceptanceLedgerRow(id, "Acceptance", "10_Definition\\12_Approved_Description.txt",
                                                  ++line, text, "E2E test passes when this acceptance condition is "
                                                  "observed.", "E2E", "", "", "Pending", "", "0");
    }
    Write("30_Requirements/AcceptanceLedger.csv", ledger);
    detail::SetScriptedProvider(
        [this, &runs](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
          if (prompt.find("Write the expected runs of the program") == std::string_view::npos) {
            result = FixtureProviderAnswer(prompt);
          } else {
            ++runsRequests;
            result = worded::FittedExpectedRuns(runs, std::string(prompt));
          }
          return 0;
        });
    const int provider = CheckStageProvider("Structure", message);
    EXPECT_NE(provider, 0) << message;
    runsObtained = provider != 0 && ObtainExpectedRuns(provider, message);
    runsMessage = message;
    detail::SetScriptedProvider({});
    WriteSupervisorRuntime(3, "test");
    Write("35_Completion/35_10_Execution_Runtime.cfg", "[Execution]\r\nActiveTargetId=S000001\r\n");
    EXPECT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
    LinkProbeInto(AppRootFolder());
    UseTestProviders(false);
  }
  ~WordedProject() { detail::SetScriptedProvider({}); }

  /// Builds `source` as the whole program; the compiler's messages when it does not build.
  std::string Build(const std::string& source) const {
    Write("40_Source/main.c", source);
    return BuildMinGWProgram(JoinPath(Workspace(), "40_Source"), MinGWProgramPath());
  }

  bool runsObtained = false;
  std::string runsMessage;
  int runsRequests = 0;
};

/// The stored runs, shown and held back, for a failure's message.
std::string StoredRuns() { return ReadTextFile(ExpectedRunsPath()) + ReadTextFile(HeldBackRunsPath()); }

class WordedDefinitionVerdict : public ::testing::TestWithParam<WordedDefinition> {};

// The row's runs are read from its first answer (the definition and structure give the rows they show), and the
// program that does what the definition says passes every case of the oracle at once.
TEST_P(WordedDefinitionVerdict, TheRunsAreReadAtOnceAndTheCorrectProgramPasses) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const WordedDefinition& row = GetParam();
  WordedProject project(row.definition, row.name, row.commands, row.expectedRuns);
  ASSERT_TRUE(project.runsObtained) << row.wording << "\n" << project.runsMessage;
  EXPECT_EQ(project.runsRequests, 1) << "the runs were asked again: " << project.runsMessage;
  ASSERT_EQ(project.Build(worded::WholeProgram(row.body)), "");
  std::string message;
  EXPECT_TRUE(WriteNativeCOracle("S000001", true, message)) << row.wording << "\n" << message << "\n" << StoredRuns();
}

INSTANTIATE_TEST_SUITE_P(Worded, WordedDefinitionVerdict, ::testing::ValuesIn(worded::kWordedDefinitions),
                         [](const ::testing::TestParamInfo<WordedDefinition>& info) {
                           return std::string(info.param.name);
                         });

class WrongProgramVerdict : public ::testing::TestWithParam<WrongProgram> {};

// Against a definition whose runs are exact, each wrong program is refused by the check that catches its fault, and
// the refusal names that run or check.
TEST_P(WrongProgramVerdict, IsRefusedNamingTheFailedRunOrCheck) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const WrongProgram& row = GetParam();
  WordedProject project(worded::kTallyDefinition, "Addition self-test", "--self-test\n--about\n-a",
                        worded::kTallyRuns);
  ASSERT_TRUE(project.runsObtained) << project.runsMessage;
  ASSERT_EQ(project.Build(worded::WholeProgram(worded::WrongBody(row), worded::kWindowsIncludes)), "");
  std::string message;
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message)) << row.fault;
  EXPECT_NE(message.find(row.reason), std::string::npos) << row.fault << "\n" << message;
}

INSTANTIATE_TEST_SUITE_P(Worded, WrongProgramVerdict, ::testing::ValuesIn(worded::kWrongPrograms),
                         [](const ::testing::TestParamInfo<WrongProgram>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmaris
