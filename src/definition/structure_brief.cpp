/*
 * Remembers which approved description the structure lists and the expected runs were written for,
 * and judges from that whether the structure may be approved. A brief is identified by the digest
 * of its trimmed text, kept in an INI record that the functions here read and write key by key.
 * The lists are compared with that digest here, while the standing of the runs comes from the runs
 * contract. Pinning digests the approved description on disk, so it has to happen before that file
 * is replaced or deleted.
 */
#include "definition/structure_brief.h"

#include "definition/expected_runs.h"
#include "definition/runs_contract.h"
#include "definition/stage_approvals.h"
#include "definition/stage_prompt.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

constexpr std::string_view kSection = "Brief";
constexpr std::string_view kListsKey = structure_record::kListsBrief;
constexpr std::string_view kRunsKey = structure_record::kRunsBrief;
constexpr std::string_view kWriterKey = structure_record::kRunsWriter;
constexpr std::string_view kChangedKey = structure_record::kRunsChanged;

void SetRecordKeys(std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& [key, value] : values) keys.emplace_back(std::string(key), value);
  SetStructureBriefKeys(keys);
}

std::string RecordValue(std::string_view key) { return StructureBriefValue(key); }

bool JudgesRuns() { return detail::IsMinGWCProject() && !IsTargetScopedProject(); }

std::string FolderArgument() {
  return "--project-folder \"" + VisibleProjectFolder(CurrentProject().ProjectFolder.str()) + "\"";
}

}  // namespace

std::string StructureBriefRecordPath() { return ProjectPath("20_Structure/structure_brief.cfg"); }

// All given keys are set in one copy of the record's text and written once, so keys passed
// together reach the disk together and keys not named keep their values.
void SetStructureBriefKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
  if (keys.empty()) return;
  const std::string path = StructureBriefRecordPath();
  std::string text = ReadTextFile(path);
  for (const auto& [key, value] : keys) text = IniSetKey(text, kSection, key, value);
  if (!WriteTextFileAtomic(path, text + "\r\n")) {
    // The record only makes later runs more careful; a run that cannot write it still has its lists and runs.
    AppendText(JoinPath(ProjectLogsFolder(), "structure.log"), "Could not write " + path + ".");
  }
}

// A key that is not there reads as empty, which callers take as "not recorded" rather than as a
// mismatch.
std::string StructureBriefValue(std::string_view key) {
  return Trim(IniRead(StructureBriefRecordPath(), kSection, key, ""));
}

// Trimming keeps the CR LF that ApproveDefinition appends out of the digest, so approving the same
// text again gives the same digest and is no new brief.
std::string ApprovedBriefDigest() { return Sha256Hex(Trim(ReadTextFile(ApprovedDescriptionPath()))); }

void RecordStructureBrief() { SetRecordKeys({{kListsKey, ApprovedBriefDigest()}}); }

// Fills in only what has no record yet. Lists without a record under brief A are pinned to A just
// before B replaces it; a later pin under B finds A's digest and leaves it, so the lists are still
// seen as A's.
void PinStructureToCurrentBrief() {
  // Without an approved brief the digest would be that of empty text, and the lists or runs would
  // be bound to no real brief.
  if (Trim(ReadTextFile(ApprovedDescriptionPath())).empty()) return;
  const std::string digest = ApprovedBriefDigest();
  if (StructureFilesExist() && RecordValue(kListsKey).empty()) SetRecordKeys({{kListsKey, digest}});
  if (FileExists(ExpectedRunsPath()) && RecordValue(kRunsKey).empty()) SetRecordKeys({{kRunsKey, digest}});
}

bool ExpectedRunsChangedAfterApproval() { return RecordValue(kChangedKey) == "1"; }

void NoteExpectedRunsSaved() {
  // Runs the user saved are the user's, whoever wrote them first: no provider switch throws them away.
  SetRecordKeys({{kWriterKey, "the user"}});
  // Runs already recorded for a brief keep that record; saving an edit does not move them to the
  // current one.
  if (RecordValue(kRunsKey).empty()) SetRecordKeys({{kRunsKey, ApprovedBriefDigest()}});
  // Before the approval there is nothing to mark, since the approval itself will cover these runs.
  // The mark stays "1" until NoteStructureApproved sets it to "0".
  if (CurrentProject().StructureApproved != 0) SetRecordKeys({{kChangedKey, "1"}});
}

void NoteStructureApproved() {
  if (RecordValue(kListsKey).empty()) SetRecordKeys({{kListsKey, ApprovedBriefDigest()}});
  if (ExpectedRunsChangedAfterApproval()) SetRecordKeys({{kChangedKey, "0"}});
}

// The first fault found decides the result: a pair that is not whole, then stale lists, then the
// other faults of the runs. With stale lists and missing runs together, only the lists are
// reported.
StructureStanding JudgeStructureStanding() {
  using Contract = RunsContractStanding;
  StructureStanding standing;
  const RunsContractState contract = RunsContractStandingNow();
  const auto runsNeed = [&](StructureStanding::Need need) {
    standing.need = need;
    // For unreadable runs the parser's own message is given, so the user sees each fault and not
    // just the status line.
    standing.reason = contract.standing == Contract::kUnreadable ? "The expected runs do not parse: " + contract.detail
                                                                 : contract.line;
    standing.wayOn = contract.wayOn;
    return standing;
  };
  // A pair that is not whole, or a damaged record, is named before anything is written again: nothing of it is
  // taken as another brief's or replaced unasked.
  if (contract.standing == Contract::kNotWhole) return runsNeed(StructureStanding::Need::kRunsUnusable);
  // Lists with no recorded brief are not called stale; only a recorded digest that differs from
  // the approved one counts.
  const std::string lists = RecordValue(kListsKey);
  if (StructureFilesExist() && !lists.empty() &&
      lists != ApprovedBriefDigest()) {
    standing.need = StructureStanding::Need::kLists;
    standing.reason = "The structure lists were written for an earlier brief, not for the approved description.";
    return standing;
  }
  // This is a note, not a refusal: it leaves `need` alone, so runs changed after the approval do
  // not block by themselves.
  if (ExpectedRunsChangedAfterApproval() && JudgesRuns() && StructureFilesExist()) {
    standing.changedNote = "The expected runs " + ExpectedRunsPath() + " were changed after the structure's "
                           "approval; no board has reviewed them since.";
  }
  switch (contract.standing) {
    case Contract::kMissing:
    case Contract::kOtherBrief:
    case Contract::kTestProviders: return runsNeed(StructureStanding::Need::kRuns);
    case Contract::kNotWhole:
    case Contract::kUnreadable: return runsNeed(StructureStanding::Need::kRunsUnusable);
    default: return standing;
  }
}

std::string ExpectedRunsWayOn() {
  const std::string folder = FolderArgument();
  return "Ask for the runs alone with the Structure window's Ask for Runs button or `velmaris --run "
         "structure:expected-runs " + folder + "`, or write or correct them in the Structure window's Expected Runs (" +
         ExpectedRunsPath() + ") and Held-Back Runs (" + HeldBackRunsPath() + "); then go on with START or `velmaris --until workflow:project-ready " + folder + "`.";
}

// The number is looked up in both parts of the pair. A number found only among the held-back runs
// gives "it is a held-back run; correct it in" and the Held-Back Runs place. If it is in neither
// part, is not positive, or the runs do not load, no part is named and the text points to the
// shown runs.
std::string ExpectedRunsCorrectionText(int runNumber) {
  bool heldBack = false;
  bool shown = false;
  if (ExpectedRunsParse parsed; runNumber > 0 && LoadProjectExpectedRuns(parsed)) {
    for (const ExpectedRun& run : parsed.heldBackRuns) heldBack = heldBack || run.number == runNumber;
    for (const ExpectedRun& run : parsed.runs) shown = shown || run.number == runNumber;
  }
  const char* part = heldBack ? "it is a held-back run; " : shown ? "it is a shown run; " : "";
  return std::string(part) + "correct it in " + RunsContractPlaceOf(heldBack) +
         ", then go on with START or `velmaris --until workflow:project-ready " + FolderArgument() + "`.";
}

std::string ExpectedRunsEditFault(std::string_view text) {
  // The shown runs are checked with the held-back runs on disk: the pair is the contract, not either file.
  return RunsContractSaveFault(text, RunsContractRead().heldBackText);
}

}  // namespace velmaris
