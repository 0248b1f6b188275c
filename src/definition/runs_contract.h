#pragma once
// The expected runs as one contract: the shown runs (20_Structure/26_Expected_Runs.txt, read by the coding model)
// and the held-back runs (20_Structure/26_Held_Back_Runs.txt, judged but kept from the coding model) are read,
// checked, saved and replaced as a pair, and their standing is derived here alone. Every window, action and stage
// that reads the runs asks this module.
//
// A pair is written whole or not at all: both texts go to "<file>.pending" first, then a marker
// 20_Structure/26_Runs_Pair.pending that holds the record to write, then both renames, the record, and the marker
// goes. A write cut off before its marker leaves the pair as it was (the pending files are dropped); one cut off
// after it is finished by the next reader. The record 20_Structure/structure_brief.cfg keeps the digest of the pair
// as last written here ("RunsPair"), so a change made outside Velmaris is seen as the user's change.

#include <string>
#include <string_view>

#include "definition/expected_runs.h"

namespace velmaris {

/// What the open project's expected runs are worth now, most pressing first.
enum class RunsContractStanding {
  kNotJudged,             // this project has no expected runs (not a plain MinGW C program) or no structure yet
  kMissing,               // neither runs file is there (or the shown runs are empty and no held-back file stands)
  kNotWhole,              // one file missing, empty, a link, a folder, or the record damaged: named, never judged
  kUnreadable,            // the pair does not parse
  kOtherBrief,            // written for another approved description
  kTestProviders,         // written by the test providers while a real provider takes the structure stage
  kChangedAfterPublication,  // changed (or a new brief approved) since the published result was judged
  kChangedAfterApproval,  // saved after the structure's approval; no board has seen them since
  kUsers,                 // saved by the user (or changed outside Velmaris), structure not yet approved
  kWritten,               // written by a provider for the approved description, structure not yet approved
  kApproved,              // the structure was approved with these runs
};

/// The standing with its words: `line` is one sentence for a status line, `wayOn` the next step(s) in words
/// (empty when nothing is to be done).
struct RunsContractState {
  RunsContractStanding standing = RunsContractStanding::kNotJudged;
  std::string line;
  std::string wayOn;
  /// For unreadable runs: the parser's whole message, one fault a line.
  std::string detail;
  /// A project made before held-back runs existed: read without them. `line` says so.
  bool withoutHeldBack = false;
  /// True when the runs can judge a program: they parse, are whole and belong to the approved description.
  bool Usable() const;
};

/// The pair as it is on disk.
struct RunsContractPair {
  std::string shownText;
  std::string heldBackText;
  bool heldBackFileExists = false;
};

/// The open project's standing (a write of the pair cut off by a kill is finished or dropped first).
RunsContractState RunsContractStandingNow();

/// The short name of a standing for logs and tests ("missing", "not whole", ..., "approved").
std::string_view RunsContractStandingName(RunsContractStanding standing);

/// Reads the pair and parses it against the open project's definition. False with `parsed.error` naming the fault
/// and the way on when it is missing, not whole or does not parse. Only a project made before held-back runs
/// existed is read without its held-back file.
bool RunsContractLoad(ExpectedRunsParse& parsed);

/// The texts of the pair on disk (empty texts for files that are not regular files).
RunsContractPair RunsContractRead();

/// The user's save of the pair from the Structure window: the shown runs' text and the held-back runs' text (the
/// "HELD-BACK RUNS:" line is added when it is missing). Checked as a pair against the open project's definition and
/// written whole; false with the whole refusal in `message` (nothing written). A save of texts equal to the stored
/// ones changes nothing, not even who wrote the runs.
bool RunsContractSave(std::string_view shownText, std::string_view heldBackText, std::string& message);

/// The parser's whole message for the pair the user is about to save; empty when it can be saved.
std::string RunsContractSaveFault(std::string_view shownText, std::string_view heldBackText);

/// A provider's answer as the pair, written whole for the approved description by `writer`. False with the message;
/// what was on disk stays then.
bool RunsContractReplace(const ExpectedRunsParse& parsed, std::string_view writer, std::string& message);

/// The digest of the contract a program is judged by: the approved description and the pair as on disk.
std::string RunsContractDigest();

/// A published result was judged by the contract as it is now.
void RunsContractNotePublished();

/// Where a run is corrected: "the Structure window's Expected Runs (<shown file>)" or "the Structure window's
/// Held-Back Runs (<held-back file>)".
std::string RunsContractPlaceOf(bool heldBack);

}  // namespace velmaris
