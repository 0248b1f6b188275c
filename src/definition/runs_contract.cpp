/*
 * Keeps a project's expected runs, a shown text and a held-back text, as one pair, with a record
 * of their writer, brief and digest. WritePair writes pending files, then a marker holding the
 * record keys, and leaves the rest to FinishCutOffWrite, which renames the files, fills the record
 * and removes the marker. ReadPairFiles calls FinishCutOffWrite first, so even a read may change
 * the disk. RunsContractStandingNow compares files and record and gives one standing, with a line
 * for the user and, where something is left to do, a way on.
 */
#include "definition/runs_contract.h"

#include <optional>
#include <utility>
#include <vector>

#include "definition/stage_approvals.h"
#include "definition/stage_prompt.h"
#include "definition/structure_brief.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

using structure_record::kListsBrief;
constexpr std::string_view kRunsBriefKey = structure_record::kRunsBrief;
constexpr std::string_view kWriterKey = structure_record::kRunsWriter;
constexpr std::string_view kChangedKey = structure_record::kRunsChanged;
// Digest of both texts as WritePair last wrote them; a different digest of the files shows that
// they were edited by other means.
constexpr std::string_view kPairKey = "RunsPair";
// Digest of brief and runs from the moment a result was published.
constexpr std::string_view kPublishedKey = "PublishedContract";
constexpr std::string_view kHeldBackHeading = "HELD-BACK RUNS:";
// Stored in the record and compared there as exact text, so a change of wording would make runs
// already saved by hand look like somebody else's.
constexpr std::string_view kUserWriter = "the user";

using RecordKeys = std::vector<std::pair<std::string, std::string>>;

// The pending file lies beside its target, so putting it in place is a rename within one folder.
std::string PendingOf(const std::string& path) { return path + ".pending"; }
std::string MarkerPath() { return ProjectPath("20_Structure/26_Runs_Pair.pending"); }

std::string RecordValue(std::string_view key) { return StructureBriefValue(key); }

/// The marker names the record to write once both renames are done; it is the point where a write counts.
std::string MarkerText(const RecordKeys& keys) {
  // FinishCutOffWrite reads these lines back. "[Pair]" has no equals sign and is passed over
  // there. A value has to stay on one line, and blanks at its ends are lost in the trim.
  std::string text = "[Pair]\r\n";
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  return text;
}

/// Finishes a write of the pair that a kill cut off after its marker, or drops one cut off before it.
void FinishCutOffWrite() {
  const std::string marker = MarkerPath();
  if (marker.empty()) return;
  const std::string shown = ExpectedRunsPath();
  const std::string heldBack = HeldBackRunsPath();
  // Without a marker the record keys of the write are unknown, so its pending files are dropped
  // and the former pair stands.
  if (GetPathKindNoFollow(marker) != PathKind::File) {
    for (const std::string& path : {shown, heldBack}) {
      if (GetPathKindNoFollow(PendingOf(path)) == PathKind::File) RemoveFile(PendingOf(path));
    }
    return;
  }
  // A kill between the two renames leaves one pending file. The file already moved is skipped by
  // the test and the other one is moved now, so these steps can be repeated.
  for (const std::string& path : {shown, heldBack}) {
    if (GetPathKindNoFollow(PendingOf(path)) == PathKind::File) RenamePath(PendingOf(path), path);
  }
  RecordKeys keys;
  for (const std::string& line : SplitLines(ReadTextFile(marker))) {
    // The split is at the first equals sign, so a value may hold further ones.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    keys.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
  }
  // The record follows the files and precedes the removal of the marker. A kill in between leaves
  // the marker, and the next call writes the same keys again.
  SetStructureBriefKeys(keys);
  RemoveFile(marker);
}

// Accepts 64 lower-case hex digits, the length of a SHA-256 digest (256 bits at 4 bits a digit). A
// digest typed in upper case is refused.
bool IsDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

/// Why the record is damaged; empty when it is whole or absent.
std::string RecordDamage() {
  const std::string path = StructureBriefRecordPath();
  // Links are not followed, so a link in the record's place counts as damage, while a missing
  // record does not.
  const PathKind kind = GetPathKindNoFollow(path);
  if (kind == PathKind::Missing) return {};
  if (kind != PathKind::File) return "it is not a regular file";
  bool section = false;
  for (const std::string& line : SplitLines(ReadTextFile(path))) section = section || UpperText(Trim(line)) == "[BRIEF]";
  if (!section) return "it has no [Brief] section";
  // An absent digest is allowed. A value that is no digest could not equal one either, and would
  // pass for another brief or a changed pair if it were let through.
  for (std::string_view key : {kListsBrief, kRunsBriefKey, kPairKey, kPublishedKey}) {
    const std::string value = RecordValue(key);
    if (!value.empty() && !IsDigest(value)) return "its " + std::string(key) + " is not a digest";
  }
  const std::string changed = RecordValue(kChangedKey);
  if (!changed.empty() && changed != "0" && changed != "1") return "its " + std::string(kChangedKey) + " is neither 0 nor 1";
  return {};
}

/// The held-back file is expected beside the shown runs: they were written as a pair (every writer since the
/// held-back runs existed records who wrote them).
bool PairExpected() { return !RecordValue(kWriterKey).empty() || !RecordValue(kPairKey).empty(); }

std::string KindWords(PathKind kind) {
  return kind == PathKind::Folder ? "a folder" : "a link or another kind of file";
}

// Makes texts equal that differ in CR LF against LF or in newlines at their end: "a\r\nb\r\n" and
// "a\nb" both give "a\nb".
std::string Normalized(std::string_view text) { return StripTrailingNewlines(ReplaceAll(text, "\r\n", "\n")); }

/// The digest of the pair's texts, whatever their line ends.
std::string PairDigestOf(std::string_view shown, std::string_view heldBack) {
  // The separator keeps the halves apart. Shown "a" with held-back "b" has it between the two
  // letters, shown "a\nb" with nothing held back has it behind both, so moving a run from one file
  // to the other changes the digest.
  return Sha256Hex(Normalized(shown) + "\n\x1e\n" + Normalized(heldBack));
}

/// What is wrong with the pair as files: empty when whole; `withoutHeldBack` set for a project made before held-back
/// runs existed; `missing` set when neither file is there.
struct PairFiles {
  RunsContractPair pair;
  // A fault does not imply empty texts: a pair that is not whole still carries what was read of
  // it.
  std::string fault;
  bool missing = false;
  bool withoutHeldBack = false;
};

PairFiles ReadPairFiles() {
  // Has to come first: after a cut-off write the two files may stem from different writes until
  // the renames are done.
  FinishCutOffWrite();
  PairFiles files;
  const std::string shown = ExpectedRunsPath();
  const std::string heldBack = HeldBackRunsPath();
  if (shown.empty()) {
    files.missing = true;
    files.fault = "No project is open.";
    return files;
  }
  // A link shows up here as something other than a file, so it is reported below before its target
  // could be read.
  const PathKind shownKind = GetPathKindNoFollow(shown);
  const PathKind heldKind = GetPathKindNoFollow(heldBack);
  for (const auto& [path, kind] : {std::pair{shown, shownKind}, std::pair{heldBack, heldKind}}) {
    if (kind != PathKind::File && kind != PathKind::Missing) {
      files.fault = "The runs file " + path + " is " + KindWords(kind) +
                    ", not a file of runs: it is neither followed nor overwritten.";
      return files;
    }
  }
  if (shownKind == PathKind::File) files.pair.shownText = ReadTextFile(shown);
  if (heldKind == PathKind::File) files.pair.heldBackText = ReadTextFile(heldBack);
  files.pair.heldBackFileExists = heldKind == PathKind::File;
  const bool shownEmpty = Trim(files.pair.shownText).empty();
  // A shown file that is absent or blank, with no held-back file beside it, is reported as missing
  // runs. With a held-back file present the same shown file makes a broken pair, which callers
  // treat differently.
  if (shownEmpty && heldKind == PathKind::Missing) {
    files.missing = true;
    files.fault = "The expected runs " + shown + " are missing.";
  } else if (shownEmpty) {
    files.fault = "The shown runs " + shown + " are " + (shownKind == PathKind::Missing ? "missing" : "empty") +
                  " while the held-back runs " + heldBack + " stand: the pair is not whole.";
  } else if (heldKind == PathKind::Missing) {
    // The record decides: a writer or a pair digest in it makes the absent file a fault; with
    // neither, the shown runs are judged alone.
    if (PairExpected()) {
      files.fault = "The held-back runs " + heldBack + " are missing: the pair is not whole, and no run is judged "
                    "without them.";
    } else {
      files.withoutHeldBack = true;
    }
  } else if (Trim(files.pair.heldBackText).empty()) {
    // HeldBackWithHeading writes the heading even when no run is held back, so a blank file is not
    // one that it produced.
    files.fault = "The held-back runs " + heldBack + " are empty (not even their \"HELD-BACK RUNS:\" line): the pair "
                  "is not whole, and no run is judged without them.";
  }
  return files;
}

ExpectedRunsParse ParsePair(std::string_view shown, std::string_view heldBack, bool withoutHeldBack) {
  ExpectedRunsContext context = ProjectExpectedRunsContext();
  // The flag and the number of texts go together: with it set, the parser gets the shown text
  // alone.
  context.earlierFile = withoutHeldBack;
  std::vector<std::string_view> texts{shown};
  if (!withoutHeldBack) texts.push_back(heldBack);
  return ParseExpectedRunsTexts(texts, context, {ExpectedRunsPath(), HeldBackRunsPath()});
}

// The path is quoted so that a folder name with blanks stays one argument when the user copies the
// command out of a message.
std::string FolderArgument() {
  return "--project-folder \"" + VisibleProjectFolder(CurrentProject().ProjectFolder.str()) + "\"";
}

std::string ApproveWayOn() {
  return "Approve the structure in the Structure window or with `velmaris --run structure:approve " +
         FolderArgument() + "`, or go on with START or `velmaris --until workflow:project-ready " + FolderArgument() +
         "`.";
}

// For a project outside this group RunsContractNotePublished records nothing, and the standing
// says that there are no expected runs unless the record is damaged.
bool JudgesRuns() { return detail::IsMinGWCProject() && !IsTargetScopedProject(); }

/// Writes the pair whole (the held-back text only when there is one) with the record keys, or nothing.
bool WritePair(const std::string& shownText, const std::optional<std::string>& heldBackText, RecordKeys keys,
               std::string& message) {
  // An earlier write is finished or dropped first. Its marker would otherwise stand while the new
  // pending files are written, and a kill then would put texts of the new write in place under the
  // record keys of the old one.
  FinishCutOffWrite();
  const std::string shown = ExpectedRunsPath();
  const std::string heldBack = HeldBackRunsPath();
  for (const std::string& path : {shown, heldBack}) {
    const PathKind kind = GetPathKindNoFollow(path);
    if (kind != PathKind::File && kind != PathKind::Missing) {
      message = "The runs file " + path + " is " + KindWords(kind) + ", not a file of runs: it is not overwritten. "
                "Put a file of runs (or nothing) in its place.";
      return false;
    }
  }
  std::vector<std::pair<std::string, std::string>> writes{{shown, shownText}};
  // An absent held-back text leaves the file on disk alone, whereas an empty one would replace it.
  if (heldBackText) writes.emplace_back(heldBack, *heldBackText);
  // Serves the failures before the marker exists. The real files are untouched up to then, so
  // removing the pending ones undoes the write.
  const auto dropPending = [&] {
    for (const auto& write : writes) DeleteFileIfAny(PendingOf(write.first));
  };
  if (!MakeFolderTree(ParentFolder(shown))) {
    message = "Could not make the folder " + ParentFolder(shown) + ".";
    return false;
  }
  for (const auto& [path, text] : writes) {
    if (!WriteTextFileAtomic(PendingOf(path), text)) {
      dropPending();
      message = "Could not write " + path + "; the runs on disk were left as they were.";
      return false;
    }
  }
  // The pair digest has to join the keys before the marker is written, since the record is filled
  // from the marker's text. Without a new held-back text it takes in the one on disk, so it
  // matches what a later reader computes.
  keys.emplace_back(std::string(kPairKey),
                    PairDigestOf(shownText, heldBackText ? *heldBackText : ReadTextFile(heldBack)));
  // A kill before this write leads back to the old pair, a kill after it leads on to the new one.
  if (!WriteTextFileAtomic(MarkerPath(), MarkerText(keys))) {
    dropPending();
    message = "Could not write " + MarkerPath() + "; the runs on disk were left as they were.";
    return false;
  }
  // The normal path takes the same steps as the recovery, so renames and record are handled in one
  // place.
  FinishCutOffWrite();
  for (const auto& write : writes) {
    if (FileExists(PendingOf(write.first))) {
      message = "Could not put " + write.first + " in place; the next reader finishes the write.";
      return false;
    }
  }
  return true;
}

bool HoldsHeldBackHeading(std::string_view text) {
  for (const std::string& line : SplitLines(text)) {
    // Compared at the start of the trimmed line, in upper case, with a hyphen or a blank: "  held
    // back runs (2)" counts, "No held-back runs" does not.
    const std::string upper = UpperText(Trim(line));
    if (upper.rfind("HELD-BACK RUNS", 0) == 0 || upper.rfind("HELD BACK RUNS", 0) == 0) return true;
  }
  return false;
}

/// The held-back text as saved: its heading line first.
std::string HeldBackWithHeading(std::string_view text) {
  // Text that has the heading already gets no second one. Blank text gives the heading line alone,
  // which keeps the saved file from being taken for an empty one.
  if (HoldsHeldBackHeading(text)) return std::string(text);
  std::string whole = std::string(kHeldBackHeading) + "\r\n";
  if (!Trim(text).empty()) whole += std::string(text);
  return whole;
}

}  // namespace

// True for the standings that are reached after the pair was found whole, of the current brief and
// free of parse errors. It does not mean approved: runs changed after approval count too, while a
// project without expected runs does not.
bool RunsContractState::Usable() const {
  switch (standing) {
    case RunsContractStanding::kChangedAfterPublication:
    case RunsContractStanding::kChangedAfterApproval:
    case RunsContractStanding::kUsers:
    case RunsContractStanding::kWritten:
    case RunsContractStanding::kApproved: return true;
    default: return false;
  }
}

// A new standing needs its own case here, or its name comes out empty.
std::string_view RunsContractStandingName(RunsContractStanding standing) {
  switch (standing) {
    case RunsContractStanding::kNotJudged: return "not judged";
    case RunsContractStanding::kMissing: return "missing";
    case RunsContractStanding::kNotWhole: return "not whole";
    case RunsContractStanding::kUnreadable: return "unreadable";
    case RunsContractStanding::kOtherBrief: return "of another brief";
    case RunsContractStanding::kTestProviders: return "the test providers'";
    case RunsContractStanding::kChangedAfterPublication: return "changed after publication";
    case RunsContractStanding::kChangedAfterApproval: return "changed after approval";
    case RunsContractStanding::kUsers: return "the user's";
    case RunsContractStanding::kWritten: return "written";
    case RunsContractStanding::kApproved: return "approved";
  }
  return "";
}

RunsContractState RunsContractStandingNow() {
  using S = RunsContractStanding;
  RunsContractState state;
  // The record is tested before the files because later tests compare against its values, and a
  // damaged digest would look like that of another brief.
  if (const std::string damage = RecordDamage(); !damage.empty()) {
    state.standing = S::kNotWhole;
    state.line = "The record " + StructureBriefRecordPath() + " is damaged (" + damage +
                 "); it is not taken as another brief, and the runs are not judged.";
    state.wayOn = "Save the runs again in the Structure window's Expected Runs, which writes the record anew, or "
                  "delete the record to have the structure and runs taken as written for the approved description; " +
                  ExpectedRunsWayOn();
    return state;
  }
  if (!JudgesRuns()) {
    state.line = "This project has no expected runs.";
    return state;
  }
  if (!StructureFilesExist()) {
    state.line = "The structure is not written yet; its expected runs follow it.";
    state.wayOn = "Write the structure with the Structure window's Run AI or `velmaris --run structure:generate " +
                  FolderArgument() + "`.";
    return state;
  }
  const PairFiles files = ReadPairFiles();
  // Set before the fault is looked at, so the caller learns of it for each standing that follows.
  state.withoutHeldBack = files.withoutHeldBack;
  if (!files.fault.empty()) {
    state.standing = files.missing ? S::kMissing : S::kNotWhole;
    state.line = files.fault;
    state.wayOn = ExpectedRunsWayOn();
    return state;
  }
  const std::string path = ExpectedRunsPath();
  const std::string brief = RecordValue(kRunsBriefKey);
  const std::string writer = RecordValue(kWriterKey);
  // A record without a brief digest is not held against the runs; it takes a recorded digest that
  // differs.
  if (!brief.empty() && brief != ApprovedBriefDigest()) {
    state.standing = S::kOtherBrief;
    state.line = "The expected runs " + path + " were written for an earlier brief.";
  } else if (writer == kTestProviderName && CurrentCliRun().UseTestProviders == 0) {
    // In a run that itself uses the test providers their runs are accepted, and this branch is
    // passed over.
    state.standing = S::kTestProviders;
    state.line = "The expected runs " + path + " were written by the test providers, not by the provider that now "
                 "takes the structure stage.";
  } else if (const ExpectedRunsParse parsed =
                 ParsePair(files.pair.shownText, files.pair.heldBackText, files.withoutHeldBack);
             !parsed.error.empty()) {
    state.standing = S::kUnreadable;
    // The line shows the first fault and counts the others: an error text of three lines gives the
    // first one and " (and 2 more)". The full text goes to `detail`.
    const std::vector<std::string> faults = SplitLines(parsed.error);
    state.line = "The expected runs do not parse: " + faults.front() +
                 (faults.size() > 1 ? " (and " + std::to_string(faults.size() - 1) + " more)" : std::string());
    state.detail = parsed.error;
  }
  // The three tests above set a standing when they hit. If it is still kNotJudged, the runs are
  // usable, and what remains is who wrote them and what changed since.
  if (state.standing != S::kNotJudged) {
    state.wayOn = ExpectedRunsWayOn();
    return state;
  }
  // Without a recorded pair there is nothing to compare, which does not count as a change. A
  // difference in line ends does not count either, because the digests are taken from normalised
  // text.
  const std::string recordedPair = RecordValue(kPairKey);
  const bool changedOutside =
      !recordedPair.empty() && recordedPair != PairDigestOf(files.pair.shownText, files.pair.heldBackText);
  const bool approved = CurrentProject().StructureApproved != 0;
  const std::string published = RecordValue(kPublishedKey);
  // Tested before approval, since a change after publication calls for judging the program again
  // and not just for another approval. The digest covers the approved description too, so a change
  // there can lead here as well.
  if (!published.empty() && published != RunsContractDigest()) {
    state.standing = S::kChangedAfterPublication;
    state.line = "The expected runs or the approved description changed after the published result was judged.";
    state.wayOn = "Go on with START or `velmaris --until workflow:project-completed " + FolderArgument() +
                  "`: the program is judged by them again and a new result is published as the next "
                  "Completed_Result.";
  } else if (approved && (RecordValue(kChangedKey) == "1" || changedOutside)) {
    // Two signs lead here: the flag that a save or replacement sets while the structure is
    // approved, and a pair digest that no longer fits the files.
    state.standing = S::kChangedAfterApproval;
    state.line = "The expected runs were changed after the structure's approval; no board has reviewed them since.";
    state.wayOn = ApproveWayOn();
  } else if (approved) {
    state.standing = S::kApproved;
    state.line = "The expected runs were approved with the structure.";
  } else if (writer == kUserWriter || changedOutside) {
    // An edit made outside the program counts as the user's, whoever is recorded as the writer.
    state.standing = S::kUsers;
    state.line = "The expected runs are your own; the structure is not approved yet.";
    state.wayOn = ApproveWayOn();
  } else {
    state.standing = S::kWritten;
    state.line = "The expected runs were written" + (writer.empty() ? std::string() : " by " + writer) +
                 " for the approved description; the structure is not approved yet.";
    state.wayOn = ApproveWayOn();
  }
  if (files.withoutHeldBack) {
    state.line += " This project was made before held-back runs existed: it is judged by its shown runs alone.";
  }
  return state;
}

// Drops the fault: a pair that is missing or not whole comes back with whatever texts were read,
// possibly none. RunsContractLoad is the call that reports it.
RunsContractPair RunsContractRead() { return ReadPairFiles().pair; }

bool RunsContractLoad(ExpectedRunsParse& parsed) {
  const PairFiles files = ReadPairFiles();
  if (!files.fault.empty()) {
    // Cleared so that runs from an earlier load do not stay beside the error.
    parsed = {};
    parsed.error = files.fault;
    return false;
  }
  parsed = ParsePair(files.pair.shownText, files.pair.heldBackText, files.withoutHeldBack);
  return parsed.error.empty();
}

std::string RunsContractSaveFault(std::string_view shownText, std::string_view heldBackText) {
  // Tested before parsing, so that held-back runs typed into the wrong box are refused with a hint
  // where they belong.
  if (HoldsHeldBackHeading(shownText)) {
    return "The shown runs hold a line \"HELD-BACK RUNS:\": held-back runs are kept from the programmer in the "
           "Held-Back Runs (" + HeldBackRunsPath() + "), never among the shown runs the programmer reads. Move "
           "them there, without that line.";
  }
  // Three conditions together leave the held-back half out: nothing typed, no writer or pair
  // digest on record and no file on disk. If one fails, the heading is added and both texts are
  // parsed. RunsContractSave repeats the test, and the two have to agree, or the texts checked
  // would not be the texts written.
  const bool withoutHeldBack = Trim(heldBackText).empty() && !PairExpected() &&
                               GetPathKindNoFollow(HeldBackRunsPath()) == PathKind::Missing;
  const std::string heldBack = withoutHeldBack ? std::string() : HeldBackWithHeading(heldBackText);
  return ParsePair(shownText, heldBack, withoutHeldBack).error;
}

bool RunsContractSave(std::string_view shownText, std::string_view heldBackText, std::string& message) {
  if (const std::string fault = RunsContractSaveFault(shownText, heldBackText); !fault.empty()) {
    message = "The expected runs were not saved; correct what is named here and save again:\n" + fault;
    return false;
  }
  const bool withoutHeldBack = Trim(heldBackText).empty() && !PairExpected() &&
                               GetPathKindNoFollow(HeldBackRunsPath()) == PathKind::Missing;
  const std::optional<std::string> heldBack =
      withoutHeldBack ? std::nullopt : std::optional<std::string>(HeldBackWithHeading(heldBackText));
  const PairFiles stored = ReadPairFiles();
  // A pair with a fault is written even when its texts match. For a whole pair, other line ends or
  // extra newlines at the end are no change and leave the files alone.
  if (stored.fault.empty() && Normalized(stored.pair.shownText) == Normalized(shownText) &&
      Normalized(stored.pair.heldBackText) == Normalized(heldBack.value_or(std::string()))) {
    message = "The expected runs are unchanged; nothing was saved.";
    return true;
  }
  RecordKeys keys{{std::string(kWriterKey), std::string(kUserWriter)}};
  // Runs of an earlier brief stay recorded as such: a hand edit does not make them the new brief's.
  if (RecordValue(kRunsBriefKey).empty()) keys.emplace_back(std::string(kRunsBriefKey), ApprovedBriefDigest());
  // Before approval there is no approval to outdate, so the flag is left out of the keys.
  if (CurrentProject().StructureApproved != 0) keys.emplace_back(std::string(kChangedKey), "1");
  // The shown text goes to disk as typed; normalising serves comparisons and digests.
  if (!WritePair(std::string(shownText), heldBack, keys, message)) return false;
  message = "The expected runs were saved in " + ExpectedRunsPath() +
            (heldBack ? " and " + HeldBackRunsPath() : std::string()) + ".";
  return true;
}

// Writes both files and claims them for the current brief, unlike a save by the user, which leaves
// a recorded brief standing. The changed flag is given as "1" or "0" outright, so a value from
// before the replacement does not linger.
bool RunsContractReplace(const ExpectedRunsParse& parsed, std::string_view writer, std::string& message) {
  RecordKeys keys{{std::string(kRunsBriefKey), ApprovedBriefDigest()},
                  {std::string(kWriterKey), std::string(writer)},
                  {std::string(kChangedKey), CurrentProject().StructureApproved != 0 ? "1" : "0"}};
  return WritePair(FormatExpectedRuns(parsed), FormatHeldBackRuns(parsed), std::move(keys), message);
}

std::string RunsContractDigest() {
  // The files are read anew here. A pair with a fault still gives a digest, made from the texts
  // that could be read.
  const RunsContractPair pair = RunsContractRead();
  return Sha256Hex(ApprovedBriefDigest() + ":" + PairDigestOf(pair.shownText, pair.heldBackText));
}

void RunsContractNotePublished() {
  // Keeps a publication digest out of the record where there are no runs or no structure that it
  // could be compared with later.
  if (!JudgesRuns() || !StructureFilesExist()) return;
  SetStructureBriefKeys({{std::string(kPublishedKey), RunsContractDigest()}});
}

// Gives window and path together, so a message can point to both.
std::string RunsContractPlaceOf(bool heldBack) {
  return heldBack ? "the Structure window's Held-Back Runs (" + HeldBackRunsPath() + ")"
                  : "the Structure window's Expected Runs (" + ExpectedRunsPath() + ")";
}

}  // namespace velmaris
