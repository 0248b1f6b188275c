/*
 * Decides whether the stub structure may be approved and words the current round's status. Both
 * gates run the same sequence over the registry text: row checks first, then the check for misread
 * child names, then the owner file and root source checks. They differ only in whether the split
 * threshold counts. The first failure ends the run and becomes the reason, so a user sees one
 * problem at a time.
 */
#include "stubs/structural_gates.h"

#include <unordered_map>
#include <vector>

#include "definition/structure_checks.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_services.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

constexpr std::string_view kPlaceholderInterface = "FINAL INTERFACE TO BE COMPLETED DURING FRONTIER PROCESSING";

// The first failing row check's message; empty when the row passes. `threshold` < 0 skips the split check.
std::string RowFailure(const std::string& row, int32_t threshold) {
  const std::vector<std::string> f = SplitFields(row, ',');
  // Takes the 1-based column constants and gives an empty string past the end, so a short row
  // fails a check below instead of reading outside the vector.
  auto field = [&f](int n) { return n <= static_cast<int>(f.size()) ? f[n - 1] : std::string(); };
  const std::string id = field(kStubIdColumn);
  const std::string qa = UpperTrim(field(kQaStateColumn));
  // The order of the checks decides which reason is reported when a row has several problems;
  // lifecycle comes first.
  if (UpperTrim(field(kLifecycleStateColumn)) != "FROZEN") return id + " is still " + field(kLifecycleStateColumn) + ".";
  if (UpperTrim(field(kCompletenessStateColumn)) != "COMPLETE") {
    return id + " completeness is " + field(kCompletenessStateColumn) + ".";
  }
  if (qa != "PASSED" && qa != "MAXREFINED") return id + " QA state is " + field(kQaStateColumn) + ".";
  if (UpperTrim(field(kImplementationReadyColumn)) != "YES") return id + " is not implementation-ready.";
  if (UpperText(field(kInterfaceSummaryColumn)).find(kPlaceholderInterface) != std::string::npos) {
    return id + " still has a placeholder frontier interface.";
  }
  // Coordinators and MaxRefined stubs may be larger than the threshold. For others the limit
  // itself is still allowed: with a threshold of 4000, a size of 4000 passes and 4001 fails.
  if (threshold >= 0 && UpperTrim(field(kNodeRoleColumn)) != "COORDINATOR" && qa != "MAXREFINED" &&
      NumberValue(field(kEstimatedSizeColumn)) > threshold) {
    return id + " still exceeds the active split threshold.";
  }
  if (!TrimView(field(kBlockedReasonColumn)).empty()) return id + " is blocked: " + field(kBlockedReasonColumn);
  // The path is built from id and name together, so a stub renamed in the registry fails here
  // until its dossier is written under the new name.
  if (!FileExists(StubDossierPath(id, field(kStubNameColumn)))) return "Missing dossier for " + id + ".";
  return {};
}

// The names a misread child list gives a child: the split answers' own marker lines ("===CHILDREN===",
// "CHILD_COUNT", "RATIONALE") and a line without a letter or digit (a Markdown fence), whose name is "Project".
constexpr std::string_view kMisreadChildNames[] = {"CHILDREN", "CHILDCOUNT", "RATIONALE", "PROJECT"};

// The first child whose name after its parent's "<Parent>_NN_" prefix is one a misread child list gives; empty when
// there is none.
std::string MisreadChildFailure(const std::vector<std::string>& rows) {
  // All names are collected before any row is checked, so a child may stand above its parent in
  // the registry.
  std::unordered_map<std::string, std::string> names;
  for (const std::string& row : rows) {
    names[UpperTrim(StubRegistryField(row, kStubIdColumn))] = Trim(StubRegistryField(row, kStubNameColumn));
  }
  for (const std::string& row : rows) {
    const auto parent = names.find(UpperTrim(StubRegistryField(row, kParentIdColumn)));
    // The root and rows whose parent is not listed have no prefix to compare with, so they are
    // passed over.
    if (parent == names.end() || parent->second.empty()) continue;
    const std::string name = Trim(StubRegistryField(row, kStubNameColumn));
    const std::string prefix = UpperText(parent->second) + "_";
    const std::string upper = UpperText(name);
    // For the parent Lexer the prefix is "LEXER_", six characters. In "LEXER_01_RATIONALE" the
    // underscore after the number is at index 8, and the part compared starts at index 9:
    // "RATIONALE", which is refused. The length test comes before the index, so a short name
    // cannot be read past its end.
    if (upper.rfind(prefix, 0) != 0 || upper.size() < prefix.size() + 3 || upper[prefix.size() + 2] != '_') continue;
    const std::string part = upper.substr(prefix.size() + 3);
    for (std::string_view misread : kMisreadChildNames) {
      // The whole remaining part must match, so a real child such as Lexer_01_ProjectLoader is not
      // refused for containing "PROJECT".
      if (part == misread) {
        return StubRegistryField(row, kStubIdColumn) + " " + name +
               " is named after a reply marker or a line without a name, not a child procedure: the child list of " +
               parent->second + " was misread.";
      }
    }
  }
  return {};
}

// Clears the reason first, so text from an earlier gate does not survive into this result.
bool RunGate(bool checkSplit, std::string& reason) {
  reason.clear();
  const std::string text = ReadTextFile(StubRegistryPath());
  if (Trim(text).empty()) {
    reason = "Stub registry is empty.";
    return false;
  }
  // For the two exempt targets a registry with only the root is accepted; for the others it means
  // that nothing has been decomposed yet.
  if (CountNonRootStubs() == 0 && !IsMiniBasicTarget() && !IsFormsLibraryTarget()) {
    reason = "Only the synthetic root coordinator exists. Generate a real decomposition first.";
    return false;
  }
  // The value -1 switches off the size check in RowFailure; the other row checks stay in force.
  const int32_t threshold = checkSplit ? EffectiveSplitThreshold() : -1;
  const std::vector<std::string> rows = StubRegistryDataRows(text);
  for (const std::string& row : rows) {
    std::string failure = RowFailure(row, threshold);
    if (!failure.empty()) {
      reason = std::move(failure);
      return false;
    }
  }
  if (std::string failure = MisreadChildFailure(rows); !failure.empty()) {
    reason = std::move(failure);
    return false;
  }
  // The root source files are checked only once the owner files fit the family, and each check
  // words its own reason.
  return CheckOwnerFileFamily(reason) && CheckRootSourceFiles(reason);
}

}  // namespace

bool StubStructureGate(std::string& reason) { return RunGate(true, reason); }

bool CheckForceApprovalReadiness(std::string& reason) { return RunGate(false, reason); }

// A recorded approval does not count by itself: its gate must still pass now. Without a usable
// approval both gates are tried anyway, the force gate last, so a refusal carries the reason of
// the less strict gate.
bool StructuralApprovalPasses(std::string& reason) {
  const ProjectStateRecord& project = CurrentProject();
  if (project.StubStructureApproved != 0 && StubStructureGate(reason)) return true;
  if (project.StubForceApproved != 0 && CheckForceApprovalReadiness(reason)) return true;
  if (StubStructureGate(reason)) return true;
  return CheckForceApprovalReadiness(reason);
}

std::string RoundStatusSummary() {
  const int32_t round = CurrentFrontierRound();
  // Round 0 means that no row is in the frontier state, so the next-round figure is then 0 as
  // well.
  const int32_t next = round == 0 ? CountFrontierForRound(0) : CountFrontierForRound(round + 1);
  return "Current round: " + std::to_string(round) + "\r\nCurrent frontier: " +
         std::to_string(CountFrontierForRound(round)) + "\r\nNext-round stubs: " + std::to_string(next) +
         "\r\nBlocked stubs: " + std::to_string(CountStubRowsByValue(kLifecycleStateColumn, "Blocked")) +
         "\r\nFrozen coordinators: " + std::to_string(CountFrozenStubsByRole("Coordinator")) +
         "\r\nFrozen leaves: " + std::to_string(CountFrozenStubsByRole("Leaf"));
}

// Must run before a project is loaded, so that the load finds both gates in the services.
void InstallStubGates() {
  ProjectLoadServices& services = ProjectServices();
  services.stubStructureGate = StubStructureGate;
  services.forceApprovalReadiness = CheckForceApprovalReadiness;
}

}  // namespace velmaris
