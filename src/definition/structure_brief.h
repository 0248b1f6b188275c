#pragma once
// Which brief the structure lists and the expected runs were written for. The record
// 20_Structure/structure_brief.cfg keeps the digest of the approved description each was written from, who wrote
// the runs, and whether the runs were saved after the structure's approval. A new brief makes them stale: the
// next run writes them afresh, and no approval takes a structure or runs written for another brief.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmaris {

/// 20_Structure/structure_brief.cfg.
std::string StructureBriefRecordPath();

/// The keys of the record's [Brief] section.
namespace structure_record {
inline constexpr std::string_view kListsBrief = "StructureBrief";  // digest of the brief the lists were written for
inline constexpr std::string_view kRunsBrief = "RunsBrief";        // digest of the brief the runs were written for
inline constexpr std::string_view kRunsWriter = "RunsWrittenBy";   // a provider's name, or "the user"
inline constexpr std::string_view kRunsChanged = "RunsChangedAfterApproval";  // "1" or "0"
}  // namespace structure_record

/// Sets keys of the record in one atomic write; a record that cannot be written is logged.
void SetStructureBriefKeys(const std::vector<std::pair<std::string, std::string>>& keys);
/// One key of the record, trimmed; empty when absent.
std::string StructureBriefValue(std::string_view key);

/// The digest of the approved description on disk now (of an empty text when there is none).
std::string ApprovedBriefDigest();

/// The structure lists were just written for the approved brief on disk.
void RecordStructureBrief();
/// Before the approved brief changes: lists and runs that carry no record yet are recorded as written for the
/// approved brief on disk now (nothing happens when there is none).
void PinStructureToCurrentBrief();

/// The runs were saved after the structure's approval and no board has seen them since.
bool ExpectedRunsChangedAfterApproval();
/// The user saved the runs: they are the user's from now on (no longer the test providers'), and marked as changed
/// when the structure stands approved.
void NoteExpectedRunsSaved();
/// The structure was approved with the runs as they are: the change mark is cleared, and lists without a record are
/// recorded as written for the approved brief.
void NoteStructureApproved();

/// What the structure of the open project still needs before any coding.
struct StructureStanding {
  enum class Need {
    kNone,          // lists and runs belong to the approved brief
    kLists,         // the lists were written for another brief: the structure stage runs again
    kRuns,          // the runs are missing, were written for another brief or by the test providers: ask again
    kRunsUnusable,  // the runs on disk do not parse: the user corrects them (or asks for them again)
  };
  Need need = Need::kNone;
  std::string reason;  // one sentence saying what is wrong; empty for kNone
  std::string wayOn;   // for the runs' needs: ExpectedRunsWayOn()
  /// Runs saved after the structure's approval: the sentence a step report that uses them carries; else empty.
  std::string changedNote;
};

/// The standing of the open project's structure. The runs are judged only for a plain MinGW C project that is not
/// target-scoped.
StructureStanding JudgeStructureStanding();

/// The way on from missing or unusable runs, as sentences naming the Structure window's buttons, the file and the
/// terminal actions with the open project's folder.
std::string ExpectedRunsWayOn();

/// Where the expected run `runNumber` is corrected and what goes on from it: "it is a shown run; correct it in the
/// Structure window's Expected Runs (<shown file>), then go on with START or `velmaris --until
/// workflow:project-ready --project-folder "<folder>"`." -- a held-back run is named so, with the Held-Back Runs and
/// their file instead; 0 or a number of no run: the shown runs' place, with no part named.
std::string ExpectedRunsCorrectionText(int runNumber = 0);

/// The parser's message for shown runs the user is about to save beside the held-back runs on disk; empty when the
/// pair parses against the open project's definition, commands and requirement rows (RunsContractSaveFault).
std::string ExpectedRunsEditFault(std::string_view text);

}  // namespace velmaris
