#pragma once
// A MinGW C project of one definition, for the oracle-level tables: the definition, the structure a careful model
// gives it, the acceptance ledger of its rows and the expected runs obtained from one answer, velmaris-probe beside
// the executable, provider mode for the oracle.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "definition/expected_runs_stage.h"
#include "foundation/project_paths.h"
#include "foundation/provider_table.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "providers/provider_dispatch.h"
#include "providers/test_provider.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/productive_evidence.h"
#include "support/mingw_program.h"
#include "support/stage_project.h"
#include "support/worded_definitions.h"

namespace velmaris {

/// A MinGW C project of one definition, the structure a careful model gives it (one item per list and its
/// commands), its acceptance ledger and expected runs, velmaris-probe beside the executable.
class WordedProject : public StageProject {
 public:
  /// The definition's project with `runs` as the one answer to its expected-runs request (fitted to the rows the
  /// request lists); `runsRequests` counts the requests.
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
inline std::string StoredRuns() { return ReadTextFile(ExpectedRunsPath()) + ReadTextFile(HeldBackRunsPath()); }

}  // namespace velmaris
