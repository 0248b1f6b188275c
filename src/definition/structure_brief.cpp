#include "definition/structure_brief.h"

#include "definition/expected_runs.h"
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
constexpr std::string_view kListsKey = "StructureBrief";
constexpr std::string_view kRunsKey = "RunsBrief";
constexpr std::string_view kWriterKey = "RunsWrittenBy";
constexpr std::string_view kChangedKey = "RunsChangedAfterApproval";

/// Sets keys of the record in one atomic write.
void SetRecordKeys(std::initializer_list<std::pair<std::string_view, std::string>> values) {
  const std::string path = StructureBriefRecordPath();
  std::string text = ReadTextFile(path);
  for (const auto& [key, value] : values) text = IniSetKey(text, kSection, key, value);
  if (!WriteTextFileAtomic(path, text + "\r\n")) {
    // The record only makes later runs more careful; a run that cannot write it still has its lists and runs.
    AppendText(JoinPath(ProjectLogsFolder(), "structure.log"), "Could not write " + path + ".");
  }
}

std::string RecordValue(std::string_view key) { return Trim(IniRead(StructureBriefRecordPath(), kSection, key, "")); }

bool JudgesRuns() { return detail::IsMinGWCProject() && !IsTargetScopedProject(); }

std::string FolderArgument() {
  return "--project-folder \"" + VisibleProjectFolder(CurrentProject().ProjectFolder.str()) + "\"";
}

}  // namespace

std::string StructureBriefRecordPath() { return ProjectPath("20_Structure/structure_brief.cfg"); }

std::string ApprovedBriefDigest() { return Sha256Hex(Trim(ReadTextFile(ApprovedDescriptionPath()))); }

void RecordStructureBrief() { SetRecordKeys({{kListsKey, ApprovedBriefDigest()}}); }

void RecordExpectedRunsBrief(std::string_view writer) {
  const bool afterApproval = CurrentProject().StructureApproved != 0;
  SetRecordKeys({{kRunsKey, ApprovedBriefDigest()}, {kWriterKey, std::string(writer)},
                 {kChangedKey, afterApproval ? "1" : "0"}});
}

void PinStructureToCurrentBrief() {
  if (Trim(ReadTextFile(ApprovedDescriptionPath())).empty()) return;
  const std::string digest = ApprovedBriefDigest();
  if (StructureFilesExist() && RecordValue(kListsKey).empty()) SetRecordKeys({{kListsKey, digest}});
  if (FileExists(ExpectedRunsPath()) && RecordValue(kRunsKey).empty()) SetRecordKeys({{kRunsKey, digest}});
}

bool ExpectedRunsChangedAfterApproval() { return RecordValue(kChangedKey) == "1"; }

void NoteExpectedRunsSaved() {
  // Runs the user saved are the user's, whoever wrote them first: no provider switch throws them away.
  SetRecordKeys({{kWriterKey, "the user"}});
  if (RecordValue(kRunsKey).empty()) SetRecordKeys({{kRunsKey, ApprovedBriefDigest()}});
  if (CurrentProject().StructureApproved != 0) SetRecordKeys({{kChangedKey, "1"}});
}

void NoteStructureApproved() {
  if (RecordValue(kListsKey).empty()) SetRecordKeys({{kListsKey, ApprovedBriefDigest()}});
  if (ExpectedRunsChangedAfterApproval()) SetRecordKeys({{kChangedKey, "0"}});
}

StructureStanding JudgeStructureStanding() {
  StructureStanding standing;
  const std::string digest = ApprovedBriefDigest();
  const std::string lists = RecordValue(kListsKey);
  if (StructureFilesExist() && !lists.empty() && lists != digest) {
    standing.need = StructureStanding::Need::kLists;
    standing.reason = "The structure lists were written for an earlier brief, not for the approved description.";
    return standing;
  }
  if (!JudgesRuns() || !StructureFilesExist()) return standing;
  const std::string path = ExpectedRunsPath();
  if (ExpectedRunsChangedAfterApproval()) {
    standing.changedNote = "The expected runs " + path + " were changed after the structure's approval; no board "
                           "has reviewed them since.";
  }
  const std::string runs = RecordValue(kRunsKey);
  // An empty file is what an editor opened on missing runs leaves: no runs either.
  if (!FileExists(path) || Trim(ReadTextFile(path)).empty()) {
    standing.need = StructureStanding::Need::kRuns;
    standing.reason = "The expected runs " + path + " are missing.";
  } else if (!runs.empty() && runs != digest) {
    standing.need = StructureStanding::Need::kRuns;
    standing.reason = "The expected runs " + path + " were written for an earlier brief.";
  } else if (RecordValue(kWriterKey) == kTestProviderName && CurrentCliRun().UseTestProviders == 0) {
    standing.need = StructureStanding::Need::kRuns;
    standing.reason = "The expected runs " + path + " were written by the test providers, not by the provider "
                      "that now takes the structure stage.";
  } else if (ExpectedRunsParse parsed; !LoadProjectExpectedRuns(parsed)) {
    standing.need = StructureStanding::Need::kRunsUnusable;
    standing.reason = "The expected runs do not parse: " + parsed.error;
  }
  if (standing.need != StructureStanding::Need::kNone) standing.wayOn = ExpectedRunsWayOn();
  return standing;
}

std::string ExpectedRunsWayOn() {
  const std::string folder = FolderArgument();
  return "Ask for the runs alone with the Structure window's Ask for Runs button or `velmaris --run "
         "structure:expected-runs " + folder + "`, or write or correct them in the Structure window's Expected Runs (" +
         ExpectedRunsPath() + "); then go on with START or `velmaris --until workflow:project-ready " + folder + "`.";
}

std::string ExpectedRunsCorrectionText() {
  return "correct it in the Structure window's Expected Runs (" + ExpectedRunsPath() +
         "), then go on with START or `velmaris --until workflow:project-ready " + FolderArgument() + "`.";
}

std::string ExpectedRunsEditFault(std::string_view text) {
  const ExpectedRunsParse parsed = ParseExpectedRuns(text, ProjectExpectedRunsContext());
  return parsed.error;
}

}  // namespace velmaris
