/*
 * Turns the result of a force dialog into registry rows and dossiers. ApplyForceSplit appends a
 * row for each child and then the parent as their coordinator; ApplyMaxRefined closes the stub as
 * a leaf once its answer passes every check. Both refuse before they change anything, and both
 * start the stub's own row from FrozenRowFrom, so its other columns survive. Rows go into the
 * caller's registryText, while dossiers are written at once and a failed one is only logged.
 */
#include "rounds/force_outcome.h"

#include <vector>

#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "providers/tagged_sections.h"
#include "rounds/child_stub_name.h"
#include "rounds/contract_qa.h"
#include "rounds/force_package_parsing.h"
#include "rounds/force_questions.h"
#include "rounds/force_text.h"
#include "rounds/interface_canonicalisation.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

constexpr int kMinChildren = 2;
constexpr int kMaxChildren = 8;
constexpr int kMaxRefinedDepthLimit = 6;
constexpr std::string_view kQaPassedNote = "- QA passed in dialogic force package.\r\n";


/// Dossiers of the force split show the stub as not yet ready to implement; a failed write is logged and does
/// not stop the application.
void WriteForceDossier(StubRegistryRow row, const StubDossierNotes& notes) {
  // The row is a copy, so "No" shows in the dossier alone and the registry row keeps its "Yes".
  row.ImplementationReady = "No";
  if (!WriteStubDossier(row, notes)) {
    AppendLogLine(JoinPath(ProjectLogsFolder(), "stubs.log"),
                  "Could not write the dossier of " + Trim(row.StubID) + " after the force split.");
  }
}

/// The columns a frozen, complete stub keeps or takes from its old row, shared by both outcomes.
StubRegistryRow FrozenRowFrom(std::string_view oldRow, int32_t round) {
  // Starting from the parsed old row carries over the columns not set here, such as the id, name
  // and parent.
  StubRegistryRow row = ParseStubRegistryRow(oldRow);
  row.LifecycleState = "Frozen";
  row.CompletenessState = "Complete";
  row.NeedsSplit = "No";
  row.RoundFinalized = round;
  row.ImplementationReady = "Yes";
  row.BlockedReason.clear();
  row.CompletionState = "NotStarted";
  row.CompletionBlockedBy.clear();
  row.NeedsRevisit = StubRegistryFieldOr(oldRow, kNeedsRevisitColumn, "No");
  return row;
}

StubRegistryRow ChildRow(std::string_view parentRow, const StubRegistryRow& parent, const std::string& id,
                         const std::vector<std::string>& f, int ordinal, int32_t round) {
  auto field = [&f](size_t n) { return n <= f.size() ? f[n - 1] : std::string(); };
  const int32_t threshold = EffectiveSplitThreshold();
  StubRegistryRow child;
  child.StubID = id;
  // The name must be set before the owner file and the size, as both are worked out from it.
  child.StubName = ChildStubName(parentRow, ordinal, field(1));
  child.StubType = parent.StubType;
  child.ParentID = parent.StubID;
  child.OwnerFile = ResolveChildOwnerFile(parentRow, field(8), child.StubName);
  child.NodeRole = "Leaf";
  // A result writer gets exactly the threshold whatever size was estimated. The test below is
  // strictly greater, so such a child is not split again. Were the threshold 300, a size of 300
  // would give Frozen and 301 would give Frontier.
  child.EstimatedSize = IsResultWriterChild(child.StubName, field(3), field(4), field(7)) ? threshold
                                                                                           : RoundedNumber(field(2));
  child.NeedsSplit = child.EstimatedSize > threshold ? "Yes" : "No";
  child.LifecycleState = child.NeedsSplit == "Yes" ? "Frontier" : "Frozen";
  child.CompletenessState = "Incomplete";
  child.QaState = "Pending";
  // Children belong to the next round: a split in round 3 creates and assigns them in round 4.
  child.RoundCreated = round + 1;
  child.RoundAssigned = round + 1;
  child.ImplementationReady = "Yes";
  child.CoverageRefs = parent.CoverageRefs;
  child.PurposeSummary = field(3);
  child.InterfaceSummary = field(4);
  child.CompletionState = "NotStarted";
  child.NeedsRevisit = "No";
  return child;
}

}  // namespace

// The checks on the row and the child count come first, so a refusal leaves registryText and
// nextStubNumber as they were.
bool ApplyForceSplit(std::string_view parentRow, int expectedCount, std::string_view childContracts,
                     std::string_view purpose, std::string_view interfaceText, std::string_view splitNotes,
                     std::string_view guidance, std::string_view upstreamTodoText, int32_t round,
                     int32_t& nextStubNumber, std::string& registryText, std::string& message,
                     std::string_view needsCleanup) {
  (void)expectedCount;  // the dialog has checked the count; the application goes by the lines themselves
  if (Trim(parentRow).empty()) {
    message = "Empty row text.";
    return false;
  }
  const std::vector<std::string> lines = detail::CleanNonBlankLines(childContracts);
  const int count = static_cast<int>(lines.size());
  if (count < kMinChildren || count > kMaxChildren) {
    message = "Atomic force split rejected because the actual child count is outside the accepted range.";
    return false;
  }
  const StubRegistryRow old = ParseStubRegistryRow(parentRow);
  const std::string parentId = Trim(old.StubID);
  std::string childIds;
  for (int n = 1; n <= count; ++n) {
    const std::vector<std::string> f = SplitFields(lines[n - 1], '|');
    // The counter holds the last number used and is raised before use: starting at 41, three
    // children get 42, 43 and 44, and the caller gets 44 back.
    ++nextStubNumber;
    const StubRegistryRow child = ChildRow(parentRow, old, FormatStubId(nextStubNumber), f, n, round);
    childIds = IdListAdd(childIds, child.StubID);
    AppendStubRegistryRow(registryText, child);
    StubDossierNotes notes;
    notes.Dependencies = f.size() >= 5 ? f[4] : "";
    notes.CallerCalleeNotes = f.size() >= 6 ? f[5] : "";
    notes.SplitNotes = "- Child created by dialogic force split from " + parentId + ".\r\n";
    notes.QaNotes = kQaPassedNote;
    notes.ImplementationGuidance = f.size() >= 7 ? f[6] : "";
    WriteForceDossier(child, notes);
  }

  StubRegistryRow parent = FrozenRowFrom(parentRow, round);
  parent.NodeRole = "Coordinator";
  parent.QaState = "Passed";
  parent.PurposeSummary = std::string(purpose);
  parent.InterfaceSummary = std::string(interfaceText);
  // The list is complete only after the loop, which is why the parent row follows its children.
  parent.ChildIDs = childIds;
  parent.NeedsCleanup = std::string(needsCleanup);
  AppendStubRegistryRow(registryText, parent);
  StubDossierNotes notes;
  notes.Dependencies = "- Child contracts are owned by the split package.\r\n";
  notes.CallerCalleeNotes =
      "- Called by " + (Trim(old.ParentID).empty() ? std::string("(root)") : Trim(old.ParentID)) + ".\r\n";
  notes.SplitNotes = std::string(splitNotes) + "\r\n";
  notes.QaNotes = kQaPassedNote;
  notes.ImplementationGuidance = std::string(guidance);
  WriteForceDossier(parent, notes);

  RecordForceUpstreamTodos(parentId, parentId, round, upstreamTodoText);
  message = "Dialogic force split applied atomically.";
  return true;
}

bool ApplyMaxRefined(std::string_view stubRow, std::string_view answer, int32_t round, std::string& registryText,
                     std::string& message, std::optional<int> branchDepth) {
  if (Trim(stubRow).empty()) {
    message = "Empty row text.";
    return false;
  }
  // A reply without this section counts as "No", so acceptance needs an explicit yes.
  if (NormalizeYesNo(ReplySection(answer, "MAXREFINED"), "No") != "Yes") {
    message = "The final dialog did not justify a MaxRefined outcome.";
    return false;
  }
  const bool oversized = NumberValue(StubRegistryField(stubRow, kEstimatedSizeColumn)) > EffectiveSplitThreshold();
  // Only an oversized stub has to meet the depth limit: at depth 5 it is refused, at 6 it may
  // pass. A given branchDepth saves the lookup by StubBranchDepth, which otherwise runs just for
  // oversized stubs.
  if (oversized && (branchDepth ? *branchDepth : StubBranchDepth(stubRow)) < kMaxRefinedDepthLimit) {
    message = "MaxRefined is not allowed for an oversized stub before the branch depth limit. Split it instead.";
    return false;
  }
  const std::string purpose = ReplySection(answer, "PURPOSE");
  const std::string interfaceText = ReplySection(answer, "INTERFACE");
  const std::string dependencies = ReplySection(answer, "DEPENDENCIES");
  const std::string callers = ReplySection(answer, "CALLERS");
  const std::string splitNotes = ReplySection(answer, "SPLITNOTES");
  const std::string guidance = ReplySection(answer, "GUIDANCE");
  const std::string reason = ReplySection(answer, "MAXREFINED_REASON");
  for (const std::string* section : {&purpose, &interfaceText, &dependencies, &callers, &splitNotes, &guidance,
                                     &reason}) {
    if (Trim(*section).empty()) {
      message = "MaxRefined contract is incomplete.";
      return false;
    }
  }
  // The line breaks keep the end of one section from running into the start of the next and
  // forming a false match.
  if (ContainsOffTargetTerms(purpose + "\r\n" + interfaceText + "\r\n" + dependencies + "\r\n" + callers + "\r\n" +
                             splitNotes + "\r\n" + guidance + "\r\n" + reason)) {
    message = "MaxRefined contract still contains off-target compiler/app concepts.";
    return false;
  }

  StubRegistryRow row = FrozenRowFrom(stubRow, round);
  row.NodeRole = "Leaf";
  row.QaState = "MaxRefined";
  row.PurposeSummary = purpose;
  row.InterfaceSummary = interfaceText;
  // The row began as a copy of the old one, so child ids it may have carried must be cleared for a
  // leaf.
  row.ChildIDs.clear();
  row.NeedsCleanup = "No";
  AppendStubRegistryRow(registryText, row);
  StubDossierNotes notes;
  notes.Dependencies = dependencies;
  notes.CallerCalleeNotes = callers;
  notes.SplitNotes = splitNotes + "\r\n- MaxRefined reason: " + reason + "\r\n";
  notes.QaNotes = "- QA state: MaxRefined\r\n";
  notes.ImplementationGuidance = guidance;
  WriteForceDossier(row, notes);

  const std::string id = Trim(row.StubID);
  if (!RecordUpstreamTodos(id, id, round, answer)) {
    AppendLogLine(JoinPath(ProjectLogsFolder(), "stubs.log"),
                  "Could not record the upstream change requests of " + id + ".");
  }
  message = "Stub accepted as MaxRefined.";
  return true;
}

}  // namespace velmaris
