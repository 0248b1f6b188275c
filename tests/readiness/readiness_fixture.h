#pragma once
// A small C project that is ready for release: definition and structure files, the assignment hash bound in the
// completion runtime, the independent behaviour manifest, a passed oracle, requirement evidence, a registry of a
// completed coordinator and one completed leaf, and two source files at project version 3. Provider mode (test
// providers off).

#include <string>
#include <string_view>
#include <vector>

#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/productive_evidence.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {

inline constexpr const char* kReceipt = "70_Readiness/QualityReceipt.cfg";
inline constexpr const char* kCycle = "70_Readiness/QualityCycle.cfg";
inline constexpr const char* kManifest = "30_Requirements/IndependentBehaviorManifest.json";
inline constexpr const char* kOracle = "70_Readiness/IndependentBehavior/IndependentOracle.cfg";
inline constexpr const char* kEvidence = "70_Readiness/RequirementEvidence.csv";
inline constexpr const char* kExecution = "35_Completion/35_10_Execution_Runtime.cfg";
inline constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";

class ReadinessProject : public StageProject {
 public:
  ReadinessProject() {
    UseTestProviders(false);
    Write("10_Definition/10_User_Description.txt", "A tool");
    Write("10_Definition/12_Approved_Description.txt", "A pocket calculator");
    Write("20_Structure/20_Feature_List.txt", "Parser");
    Write("20_Structure/21_Process_Flow.txt", "Read");
    Write("20_Structure/22_Subsystems.txt", "Core");
    Write("20_Structure/23_Commands.txt", "--run");
    Write(kExecution, "[Execution]\r\nAssignmentManifestHash=" + ComputeDefinitionAssignmentHash());
    Write(kManifest, "{\"immutable\": true}");
    Write(kOracle, "[IndependentOracle]\r\nOracleStatus=Passed");
    Write(kEvidence, "RequirementID,Status\r\nREQ-000001,Verified");
    Write("40_Source/main.c", "int main(void){return 0;}");
    Write("40_Source/helper.c", "int helper(void){return 1;}");
    WriteSupervisorRuntime(3, "test");
    rows_.resize(2);
    rows_[0].StubID = "S000001";
    rows_[0].StubName = "MAIN_Demo";
    rows_[0].NodeRole = "Coordinator";
    rows_[1].StubID = "S000002";
    rows_[1].StubName = "Demo_Parser";
    rows_[1].ParentID = "S000001";
    rows_[1].NodeRole = "Leaf";
    for (StubRegistryRow& row : rows_) {
      row.LifecycleState = "Frozen";
      row.CompletenessState = "Complete";
      row.QaState = "Passed";
      row.CompletionState = "Completed";
    }
    WriteRows();
  }

  /// A ledger of `count` verified requirements REQ-000001... whose evidence files exist at version 3, and an
  /// oracle that passes the independent evidence check for them.
  void UseVerifiedLedger(int count) {
    std::string ledger = AcceptanceLedgerHeader();
    std::string ids;
    for (int n = 1; n <= count; ++n) {
      const std::string id = RequirementIdText(n);
      const std::string evidence = "70_Readiness/Evidence/" + id + ".txt";
      Write(evidence, "passed");
      ledger += "\r\n" + BuildAcceptanceLedgerRow(id, "Functional", "20_Structure\\20_Feature_List.txt", n,
                                                  "Feature " + std::to_string(n), "Exit code equals 0.", "Unit",
                                                  "S000002", "S000002", "Verified", evidence, "3");
      ids += id + ";";
    }
    Write("30_Requirements/AcceptanceLedger.csv", ledger);
    Write(kOracle, "[IndependentOracle]\r\nOracleStatus=Passed\r\nManifestHash=" + Sha256Hex(Read(kManifest)) +
                       "\r\nProjectVersion=3\r\nPositiveTest=Passed\r\nNegativeTest=Passed\r\nEdgeTest=Passed\r\n"
                       "IntegrationTest=Passed\r\nDeterminism=Passed\r\nCandidateOrigin=Provider\r\nRequirements=" + ids);
  }

  std::vector<StubRegistryRow>& Rows() { return rows_; }
  void WriteRows() const { Write(kRegistry, BuildStubRegistryText(rows_)); }

  /// Sets one text column of a row by its column name and rewrites the registry.
  void SetRow(std::string_view id, std::string_view column, std::string_view value) {
    for (StubRegistryRow& row : rows_) {
      if (row.StubID != id) continue;
      std::string* field = column == "CompletenessState" ? &row.CompletenessState
                           : column == "QaState"          ? &row.QaState
                           : column == "NeedsRevisit"     ? &row.NeedsRevisit
                           : column == "CompletionState"  ? &row.CompletionState
                           : column == "StubName"         ? &row.StubName
                           : column == "LastCompletedAt"  ? &row.LastCompletedAt
                                                          : &row.NodeRole;
      *field = value;
    }
    WriteRows();
  }

 private:
  std::vector<StubRegistryRow> rows_;
};

}  // namespace velmaris
