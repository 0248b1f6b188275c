/*
 * Turns the approved description and the four structure lists into one CSV ledger of numbered,
 * testable requirements, and checks such ledgers row by row. Generation reads the old ledger
 * first, so a requirement whose normalized text is unchanged keeps its ID, links, status and
 * evidence, while the other columns are derived afresh. The new text goes to a candidate file, is
 * validated there, and only then replaces the ledger, after which the Markdown reports are rebuilt
 * from it. The same derivation also runs without writing, to list the requirement rows of a
 * project. Model proposals are logged in a separate CSV and leave the ledger alone, and a
 * self-test exercises the whole path on the current project.
 */
#include "stubs/acceptance_ledger.h"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "definition/structure_stage.h"
#include "definition/target_scope.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_services.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/csv_data_records.h"
#include "stubs/productive_evidence.h"
#include "stubs/quoted_csv.h"
#include "stubs/requirement_map.h"
#include "stubs/requirement_reports.h"

namespace velmaris {
namespace {

// Compared byte for byte with the first record of a ledger, so changing a column name or the order
// makes existing ledgers invalid. BuildAcceptanceLedgerRow and the numeric field indexes in this
// code follow the same order.
constexpr std::string_view kHeader =
    "RequirementID,RequirementType,SourceArtifact,SourceLine,Description,AcceptanceCriterion,RequiredTestLevel,"
    "GraphNodeIDs,StubIDs,Status,EvidencePath,EvidenceVersion";
constexpr std::string_view kProposalsHeader =
    "Description,SourceArtifact,SourceLine,Citation,BoardVerdict,ProposalStatus,Reason";
// Must equal the number of columns in kHeader; RowProblem refuses a row with any other count.
constexpr int kLedgerFields = 12;

constexpr std::array<std::string_view, 6> kTypes = {"Functional", "Flow",      "Architecture",
                                                    "Interface",  "Acceptance", "Constraint"};
// DefaultTestLevel must return one of these, or a freshly generated ledger fails its own
// validation.
constexpr std::array<std::string_view, 3> kTestLevels = {"Unit", "Integration", "E2E"};
constexpr std::array<std::string_view, 5> kStatuses = {"Pending", "Mapped", "Implemented", "Verified", "Blocked"};
// Matched against the whole trimmed, upper-cased criterion, not as a part of it, so entries have
// to be upper case.
constexpr std::array<std::string_view, 6> kPlaceholderCriteria = {"TBD",  "TODO",  "DONE", "IMPLEMENTED",
                                                                  "WORKS", "WORKS CORRECTLY"};
// Searched as substrings of the upper-cased criterion: "Tested on start" passes through TEST,
// while "returned" does not match RETURNS. Each default criterion prefix contains "test", which is
// what lets generated rows pass.
constexpr std::array<std::string_view, 9> kObservableWords = {"TEST",    "EXPECTED", "RETURNS", "EMITS",   "REJECTS",
                                                              "PRODUCES", "EXIT",     "EQUALS",  "OBSERVED"};

// Ties a requirement type to the opening words of its generated criterion; the requirement text is
// appended directly, so each prefix ends in a space.
struct CriterionPrefix {
  std::string_view type;
  std::string_view prefix;
};

// The test level named in each sentence agrees with what DefaultTestLevel returns for that type;
// change both together. Acceptance has no entry and takes kAcceptancePrefix.
constexpr std::array<CriterionPrefix, 5> kCriterionPrefixes = {{
    {"Functional", "Unit test passes when the feature is observed: "},
    {"Flow", "Integration test passes when the flow step is observed in order: "},
    {"Architecture", "Integration test passes when the subsystem boundary is observed: "},
    {"Interface", "E2E test passes when the interface command produces the expected result: "},
    {"Constraint", "E2E test passes only when this constraint is observed: "},
}};
constexpr std::string_view kAcceptancePrefix = "E2E test passes when this acceptance condition is observed: ";

// One input of the derivation. The path is a function and not a string, so it is resolved against
// the current project at each use. The label is what lands in the SourceArtifact column, and the
// definition flag lets lines of that file become Constraint rows.
struct LedgerSource {
  std::string (*path)();
  std::string_view label;
  std::string_view type;
  bool definition;
  std::string_view emptyMessage;
};

// The order matters: a text found in two sources belongs to the first one, and new IDs are
// numbered in this order. AcceptanceLedgerOfAnotherBrief takes the front entry as the brief and
// matches ledger rows by its label, so the description has to stay first and its label unchanged.
const std::array<LedgerSource, 5> kSources = {{
    {ApprovedDescriptionPath, "10_Definition\\12_Approved_Description.txt", "Acceptance", true,
     "Approved definition is missing or empty."},
    {FeatureListPath, "20_Structure\\20_Feature_List.txt", "Functional", false,
     "Feature structure is missing or empty."},
    {ProcessFlowPath, "20_Structure\\21_Process_Flow.txt", "Flow", false, "Process flow is missing or empty."},
    {SubsystemsListPath, "20_Structure\\22_Subsystems.txt", "Architecture", false,
     "Subsystem structure is missing or empty."},
    {CommandsListPath, "20_Structure\\23_Commands.txt", "Interface", false,
     "Command structure is missing or empty."},
}};

// Exact, case-sensitive comparison: "pending" is not found in a list holding "Pending".
template <size_t N>
bool InList(std::string_view value, const std::array<std::string_view, N>& list) {
  for (std::string_view item : list) {
    if (value == item) return true;
  }
  return false;
}

// Bytes from 128 up count as letters so that UTF-8 characters survive in a key instead of turning
// into gaps. The parameter is unsigned because a plain char may be negative for those bytes.
bool IsUpperLetterOrDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c >= 128; }

// The rows of an existing ledger by the key of their description (the first row of a key wins).
class ExistingLedger {
 public:
  explicit ExistingLedger(std::string_view ledgerText) {
    for (std::string& record : CsvDataRecords(ledgerText)) {
      std::vector<std::string> fields = CsvFields(record);
      // Pads short records so that the fixed indexes up to 11 used here and by the derivation stay
      // in range.
      fields.resize(std::max<size_t>(fields.size(), kLedgerFields));
      // The key is computed before emplace takes over the fields, since std::move by itself moves
      // nothing. Emplace leaves an existing entry as it is, which makes the first row win.
      byKey_.emplace(NormalizedRequirementKey(fields[4]), std::move(fields));
    }
  }
  // The pointer leads into the map, which is filled only by the constructor, so it stays valid as
  // long as this object lives.
  const std::vector<std::string>* Find(const std::string& key) const {
    const auto hit = byKey_.find(key);
    return hit == byKey_.end() ? nullptr : &hit->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> byKey_;
};

// State carried across all sources of one derivation. The keys reject duplicates between files as
// well as within one, and the counter holds the highest number given so far: starting at 7, the
// next new requirement becomes REQ-000008.
struct Derivation {
  std::string rows;
  std::vector<std::pair<std::string, std::string>> idsAndTexts;
  std::unordered_set<std::string> keys;
  int64_t counter = 0;
  int rowCount = 0;
};

// Appends the rows of one source file; false when it added none.
bool DeriveLedgerRowsFromFile(Derivation& d, const LedgerSource& source, const ExistingLedger& existing) {
  const std::string text = ReadTextFile(source.path());
  // A missing contribution is reported the same way whether the file is blank or all its lines
  // were skipped; GenerateAcceptanceLedger then stops with the source's message.
  if (Trim(text).empty()) return false;
  const std::vector<std::string> lines = SplitLines(text);
  bool added = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string t = CleanStructureLine(lines[i]);
    if (t.empty()) continue;
    std::string_view type = source.type;
    // Only the description can yield constraints: "- Constraint: works offline" there becomes a
    // Constraint row, while the same words in the feature list stay Functional.
    if (source.definition && UpperText(t).find("CONSTRAINT") != std::string::npos) type = "Constraint";
    std::string key = NormalizedRequirementKey(t);
    // An empty key means the line has only punctuation, such as "---". A key already taken keeps
    // its first row, because validation refuses repeated descriptions.
    if (key.empty() || d.keys.count(key) != 0) continue;

    std::string id, graphNodes, stubs, status = "Pending", evidencePath, evidenceVersion = "0";
    // Only the ID, links, status and evidence are carried over. Type, source, line, criterion and
    // test level are rebuilt below, so edits made to those columns in the CSV do not last.
    // Rewording a requirement beyond case and punctuation changes its key and so gives it a new ID
    // and a fresh Pending state.
    if (const std::vector<std::string>* kept = existing.Find(key)) {
      id = (*kept)[0];
      graphNodes = (*kept)[7];
      stubs = (*kept)[8];
      status = (*kept)[9];
      evidencePath = (*kept)[10];
      evidenceVersion = (*kept)[11];
    } else {
      id = RequirementIdText(++d.counter);
    }
    // The key is moved away here, so the lookup in the old ledger has to come before this.
    d.keys.insert(std::move(key));
    d.idsAndTexts.emplace_back(id, t);
    // The line number counts from 1 and refers to the raw file, blank and skipped lines included;
    // RowProblem refuses anything below 1.
    d.rows += BuildAcceptanceLedgerRow(id, type, source.label, static_cast<int32_t>(i + 1), t,
                                       DefaultAcceptanceCriterion(type, t), DefaultTestLevel(type), graphNodes,
                                       stubs, status, evidencePath, evidenceVersion);
    d.rows += "\r\n";
    ++d.rowCount;
    added = true;
  }
  return added;
}

// The first failing row check's message; empty when the row passes.
std::string RowProblem(const std::string& record, std::unordered_set<int32_t>& ids,
                       std::unordered_set<std::string>& keys) {
  // The count comes first because the checks below index the fields directly.
  if (CsvFieldCount(record) != kLedgerFields) return "Acceptance ledger row has an invalid field count.";
  // The fields are split once; the canonical check is IsCanonicalCsvRecord's re-quoting of them.
  const std::vector<std::string> f = CsvFields(record);
  const std::vector<std::string_view> values(f.begin(), f.end());
  // Quoting the parsed fields again must give the very same bytes. This keeps a single spelling
  // per row, on which the byte comparisons and text replacements of the self-test rely.
  if (CsvQuoteRecord(values) != record) return "Acceptance ledger row is not canonical quoted CSV.";
  const int32_t id = RequirementIdNumber(f[0]);
  // Zero is the result for a malformed ID. The insert both tests and records the number, so the
  // caller has to pass the same two sets for all rows of a ledger.
  if (id == 0 || !ids.insert(id).second) return "Acceptance ledger has an invalid or duplicate requirement ID.";
  if (!IsRequirementType(f[1])) return "Unknown requirement type.";
  if (TrimView(f[2]).empty() || NumberValue(f[3]) < 1) return "Requirement source traceability is invalid.";
  std::string key = NormalizedRequirementKey(f[4]);
  if (key.empty() || !keys.insert(std::move(key)).second) return "Requirement description is empty or duplicated.";
  if (TrimView(f[5]).empty()) return "Empty acceptance criterion.";
  if (!IsMeasurableCriterion(f[5])) return "Non-measurable acceptance criterion.";
  if (!IsRequiredTestLevel(f[6])) return "Unknown required test level.";
  if (!IsRequirementStatus(f[9])) return "Unknown requirement status.";
  return {};
}

}  // namespace

// Stops at the first problem found. The message is set only on failure and otherwise keeps what
// the caller had in it.
bool ValidateAcceptanceLedgerText(std::string_view ledgerText, std::string& message) {
  const std::vector<std::string> records = CsvRecords(ledgerText);
  if (records.empty() || records[0] != kHeader) {
    message = "Acceptance ledger header is invalid.";
    return false;
  }
  if (records.size() < 2) {
    message = "Acceptance ledger contains no requirements.";
    return false;
  }
  std::unordered_set<int32_t> ids;
  std::unordered_set<std::string> keys;
  for (size_t i = 1; i < records.size(); ++i) {
    // Blank records, such as those left by extra line ends, are not counted as faulty rows.
    if (records[i].empty()) continue;
    std::string problem = RowProblem(records[i], ids, keys);
    if (!problem.empty()) {
      message = std::move(problem);
      return false;
    }
  }
  return true;
}

namespace {

// The workspace file a proposal cites: a path inside the workspace given either relative to it or absolute
// below it; never a file elsewhere.
std::string ProposalSourcePath(std::string_view artifact) {
  const std::string workspace = CurrentProject().ProjectFolder.str();
  std::string relative = ToDiskPath(Trim(artifact));
  // The slash is part of the compared prefix so that a neighbour is not taken for the workspace:
  // with "/work/app", the path "/work/app2/a.txt" keeps its leading slash and is refused below.
  if (!workspace.empty() && relative.rfind(workspace + "/", 0) == 0) relative.erase(0, workspace.size() + 1);
  if (!relative.empty() && relative.front() == '/') return {};
  return ProjectPath(relative);
}

bool CitationIsValid(std::string_view sourceArtifact, int32_t sourceLine, std::string_view citation,
                     std::string_view boardVerdict) {
  // Checked before any file is read, so a proposal without a line, a citation or the board's
  // approval fails whatever its source holds. The verdict may be in any case, with blanks around
  // it.
  if (sourceLine <= 0 || TrimView(citation).empty() || UpperTrim(boardVerdict) != "APPROVED") return false;
  const std::string path = ProposalSourcePath(sourceArtifact);
  if (path.empty() || !FileExists(path)) return false;
  const std::string line = CleanStructureLine(LineAt(ReadTextFile(path), sourceLine));
  // The citation must cover the whole cleaned line, apart from case and punctuation: "saves files"
  // matches "- Saves files." but not "- Saves files on exit".
  return NormalizedRequirementKey(line) == NormalizedRequirementKey(citation);
}

}  // namespace

// These paths are built anew on each call through ProjectPath; a stored copy would not follow a
// change of project.
std::string RequirementsFolder() { return ProjectPath("30_Requirements"); }
std::string AcceptanceLedgerPath() { return ProjectPath("30_Requirements/AcceptanceLedger.csv"); }
std::string AcceptanceLedgerReportPath() { return ProjectPath("30_Requirements/AcceptanceLedger.md"); }
std::string RequirementCoverageReportPath() { return ProjectPath("30_Requirements/RequirementCoverageReport.md"); }
std::string BlockedRequirementProposalsPath() {
  return ProjectPath("30_Requirements/BlockedRequirementProposals.csv");
}
std::string RequirementEvidencePath() { return ProjectPath("70_Readiness/RequirementEvidence.csv"); }
std::string RequirementProgressPath() { return ProjectPath("70_Readiness/RequirementProgress.csv"); }
std::string ReliabilityVerdictPath() { return ProjectPath("70_Readiness/ReliabilityVerdict.md"); }

std::string AcceptanceLedgerHeader() { return std::string(kHeader); }

// Pads with six zeros and keeps the last six digits: 7 becomes "0000007" and then REQ-000007. IDs
// are distinct only up to 999999, as higher digits are cut off.
std::string RequirementIdText(int64_t n) {
  std::string digits(6, '0');
  digits.append(std::to_string(n));
  std::string id("REQ-");
  id.append(digits, digits.size() - 6, 6);
  return id;
}

// Returns 0 for anything that is not a well-formed ID. Formatting the number again and comparing
// rejects six characters that parse as a number but are not plain digits, such as "0012.5".
int32_t RequirementIdNumber(std::string_view id) {
  if (id.size() != 10 || id.substr(0, 4) != "REQ-") return 0;
  const int32_t n = RoundedNumber(id.substr(4));
  if (n < 1 || RequirementIdText(n) != id) return 0;
  return n;
}

// Gives 0 for an empty ledger, so numbering starts at REQ-000001. CsvField counts columns from 1,
// unlike the field vectors, which are indexed from 0.
int32_t MaxRequirementNumber(std::string_view ledgerText) {
  int32_t highest = 0;
  for (const std::string& record : CsvDataRecords(ledgerText)) {
    highest = std::max(highest, RequirementIdNumber(CsvField(record, 1)));
  }
  return highest;
}

// Decides when two descriptions are the same requirement: upper case, with each run of other
// characters reduced to one space. "Save, then  quit!" becomes "SAVE THEN QUIT". Changing this
// rule would detach existing rows from their IDs and evidence at the next generation.
std::string NormalizedRequirementKey(std::string_view text) {
  const std::string upper = UpperTrim(text);
  std::string key;
  key.reserve(upper.size());
  bool gap = false;
  for (char c : upper) {
    if (IsUpperLetterOrDigit(static_cast<unsigned char>(c))) {
      // The space is written only when another letter or digit follows, so a key never starts or
      // ends with one.
      if (gap && !key.empty()) key.push_back(' ');
      gap = false;
      key.push_back(c);
    } else {
      gap = true;
    }
  }
  return key;
}

bool IsMeasurableCriterion(std::string_view text) {
  const std::string upper = UpperTrim(text);
  if (upper.empty() || InList(upper, kPlaceholderCriteria)) return false;
  for (std::string_view word : kObservableWords) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

bool IsRequirementType(std::string_view value) { return InList(value, kTypes); }
bool IsRequiredTestLevel(std::string_view value) { return InList(value, kTestLevels); }
bool IsRequirementStatus(std::string_view value) { return InList(value, kStatuses); }

// Returns the canonical record without a line end. The arguments follow the column order of
// kHeader, and as nearly all are string views, a swapped pair would still compile.
std::string BuildAcceptanceLedgerRow(std::string_view id, std::string_view type, std::string_view sourceArtifact,
                                     int32_t sourceLine, std::string_view description, std::string_view criterion,
                                     std::string_view testLevel, std::string_view graphNodeIds,
                                     std::string_view stubIds, std::string_view status,
                                     std::string_view evidencePath, std::string_view evidenceVersion) {
  const std::string line = std::to_string(sourceLine);
  return CsvQuoteRecord({id, type, sourceArtifact, line, description, criterion, testLevel, graphNodeIds, stubIds,
                         status, evidencePath, evidenceVersion});
}

// Reduces a list line to its text, or to nothing for comments, section marks and headings. A
// bullet is removed before a number, so "- 2) Save file" becomes "Save file", while "Outputs:" is
// dropped as a heading. Derivation, citation checks and the brief comparison all use it, so they
// agree on what a line says.
std::string CleanStructureLine(std::string_view line) {
  std::string t = Trim(line);
  if (t.empty()) return {};
  if (t.front() == '#' || t.front() == ';' || t.front() == '[') return {};
  if (t.rfind("- ", 0) == 0 || t.rfind("* ", 0) == 0) t = Trim(std::string_view(t).substr(2));
  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  // A number counts as list numbering only when a bracket or dot follows directly; "12 users at
  // once" keeps its number.
  if (digits > 0 && digits < t.size() && (t[digits] == ')' || t[digits] == '.')) {
    t = Trim(std::string_view(t).substr(digits + 1));
  }
  // The text can be empty here, for example after "3.", and back() must not be called on an empty
  // string.
  if (!t.empty() && t.back() == ':') return {};
  return t;
}

// Interface, Acceptance and Constraint all fall through to E2E, as would an unknown type.
std::string DefaultTestLevel(std::string_view type) {
  if (type == "Functional") return "Unit";
  if (type == "Flow" || type == "Architecture") return "Integration";
  return "E2E";
}

std::string DefaultAcceptanceCriterion(std::string_view type, std::string_view text) {
  for (const CriterionPrefix& p : kCriterionPrefixes) {
    if (type == p.type) return std::string(p.prefix) + std::string(text);
  }
  return std::string(kAcceptancePrefix) + std::string(text);
}

// Nothing is written until every source has added at least one row. From the replacement of the
// ledger on, a false result no longer means that the old ledger is still in place: a failure to
// write the reports leaves the new one there.
bool GenerateAcceptanceLedger(std::string& message) {
  if (CurrentProject().StructureApproved == 0) {
    message = "Cannot generate acceptance ledger before structure approval.";
    return false;
  }
  if (IsTargetScopedProject()) return GenerateTargetAcceptanceLedger(message);
  if (!CsvCodecSelfTest()) {
    message = "Canonical CSV self-test failed.";
    return false;
  }
  const std::string ledgerPath = AcceptanceLedgerPath();
  std::string existingText;
  if (FileExists(ledgerPath)) {
    existingText = ReadCsvFile(ledgerPath);
    std::string problem;
    // Regenerating from a damaged ledger would lose the IDs, statuses and evidence it holds, so
    // generation stops and leaves the file as it is.
    if (!ValidateAcceptanceLedgerText(existingText, problem)) {
      message = "Existing canonical acceptance ledger is invalid; refusing destructive regeneration. " + problem;
      return false;
    }
  }
  const ExistingLedger existing(existingText);
  Derivation d;
  // Starts from the highest old number, not the row count, so a new row cannot take the ID of any
  // old one, even one that is dropped in this run.
  d.counter = MaxRequirementNumber(existingText);
  d.rows = AcceptanceLedgerHeader() + "\r\n";
  for (const LedgerSource& source : kSources) {
    if (!DeriveLedgerRowsFromFile(d, source, existing)) {
      message = std::string(source.emptyMessage);
      return false;
    }
  }
  if (d.rowCount == 0) {
    message = "No canonical requirements could be derived.";
    return false;
  }

  const std::string text = StripTrailingNewlines(d.rows);
  const std::string candidate = ledgerPath + ".candidate";
  MakeFolderTree(RequirementsFolder());
  // Clears a candidate that an interrupted run may have left behind.
  DeleteFileIfAny(candidate);
  if (!WriteTextFileAtomic(candidate, text)) {
    message = "Could not write candidate acceptance ledger.";
    return false;
  }
  // Validates what reads back from disk, not the text in memory, while the old ledger is still
  // untouched. The validator sets the message on failure.
  if (!ValidateAcceptanceLedgerFile(candidate, message)) {
    DeleteFileIfAny(candidate);
    return false;
  }
  // Writes the same text again instead of renaming the candidate, which is why the candidate is
  // deleted on both outcomes.
  if (!WriteTextFileAtomic(ledgerPath, text)) {
    DeleteFileIfAny(candidate);
    message = "Could not atomically replace canonical acceptance ledger.";
    return false;
  }
  DeleteFileIfAny(candidate);
  if (!ValidateAcceptanceLedger(message)) return false;
  if (!WriteRequirementReports()) {
    message = "Could not write the requirement reports.";
    return false;
  }
  message = "Generated and validated " + std::to_string(d.rowCount) + " canonical requirements.";
  return true;
}

// Tells whether the description has changed since the ledger was made, by comparing sets of keys:
// reordered lines or changed punctuation do not count, an added or removed requirement does.
// Without a ledger the answer is false.
bool AcceptanceLedgerOfAnotherBrief() {
  if (IsTargetScopedProject() || !FileExists(AcceptanceLedgerPath())) return false;
  const LedgerSource& brief = kSources.front();
  std::unordered_set<std::string> ledgerKeys;
  for (const std::string& record : CsvDataRecords(ReadCsvFile(AcceptanceLedgerPath()))) {
    // Selects by source label, not by type, because the description yields both Acceptance and
    // Constraint rows. As the first source it loses no line to another file, so its rows can be
    // compared with all its keys.
    if (CsvField(record, 3) == brief.label) ledgerKeys.insert(NormalizedRequirementKey(CsvField(record, 5)));
  }
  std::unordered_set<std::string> briefKeys;
  for (const std::string& line : SplitLines(ReadTextFile(brief.path()))) {
    std::string key = NormalizedRequirementKey(CleanStructureLine(line));
    if (!key.empty()) briefKeys.insert(std::move(key));
  }
  return ledgerKeys != briefKeys;
}

// Gives ID and text pairs without writing a file. With the same inputs it numbers rows as
// GenerateAcceptanceLedger does, but it is more lenient: a source that adds nothing is passed
// over.
std::vector<std::pair<std::string, std::string>> ProjectRequirementRows() {
  if (IsTargetScopedProject()) return {};
  std::string existingText;
  if (FileExists(AcceptanceLedgerPath())) {
    existingText = ReadCsvFile(AcceptanceLedgerPath());
    std::string problem;
    // An invalid ledger is treated as absent here, so numbering restarts at 1; nothing is
    // overwritten, so there is no reason to refuse.
    if (!ValidateAcceptanceLedgerText(existingText, problem)) existingText.clear();
  }
  const ExistingLedger existing(existingText);
  Derivation d;
  d.counter = MaxRequirementNumber(existingText);
  for (const LedgerSource& source : kSources) DeriveLedgerRowsFromFile(d, source, existing);
  // Commands written by default are no rows a run must show: the definition names none of them.
  const std::string commands = ReadTextFile(CommandsListPath());
  const std::string named = WithoutFallbackCommands(commands);
  if (named != commands) {
    std::unordered_set<std::string> fallback;
    for (const std::string& line : SplitLines(commands)) fallback.insert(CleanStructureLine(line));
    // Starting from all command lines and taking out the named ones leaves the default ones. Their
    // rows are removed only after numbering, so the remaining IDs may have gaps but still agree
    // with the ledger.
    for (const std::string& line : SplitLines(named)) fallback.erase(CleanStructureLine(line));
    std::erase_if(d.idsAndTexts, [&fallback](const auto& row) { return fallback.count(row.second) != 0; });
  }
  // The explicit move is needed because a member of a local object is otherwise copied on return.
  return std::move(d.idsAndTexts);
}

// Registers two callbacks with the project services; code that goes through those services reaches
// this derivation only after this has run.
void InstallRequirementRows() {
  ProjectServices().requirementRows = ProjectRequirementRows;
  ProjectServices().briefReplaced = ForgetEvidenceOfEarlierBrief;
}

bool ValidateAcceptanceLedger(std::string& message) {
  return ValidateAcceptanceLedgerFile(AcceptanceLedgerPath(), message);
}

bool ValidateAcceptanceLedgerFile(std::string_view path, std::string& message) {
  if (TrimView(path).empty() || !FileExists(path)) {
    message = "Acceptance ledger is missing.";
    return false;
  }
  return ValidateAcceptanceLedgerText(ReadCsvFile(path), message);
}

// Logs the proposal whether it is approved or blocked, and never edits the ledger. False means
// either blocked or not recorded; only the reason tells them apart.
bool RecordRequirementProposal(std::string_view description, std::string_view sourceArtifact, int32_t sourceLine,
                               std::string_view citation, std::string_view boardVerdict, std::string& reason) {
  const std::string path = BlockedRequirementProposalsPath();
  const bool approved = CitationIsValid(sourceArtifact, sourceLine, citation, boardVerdict);
  const std::string_view status = approved ? "ApprovedForCanonicalRegeneration" : "Blocked";
  reason = approved ? "Proposal approved; canonical regeneration must deterministically promote it."
                    : "Proposal blocked: valid source citation and requirement-board approval are required.";
  const std::string line = std::to_string(sourceLine);
  const std::string row = CsvQuoteRecord({description, sourceArtifact, line, citation, boardVerdict, status, reason});
  bool written = !path.empty() && MakeFolderTree(RequirementsFolder());
  // The header is written once, when the file is first created; later proposals are appended
  // beneath it.
  if (written && !FileExists(path)) written = WriteTextFileAtomic(path, std::string(kProposalsHeader) + "\r\n");
  if (!written || !AppendText(path, row)) {
    reason = "Could not record the requirement proposal.";
    return false;
  }
  return approved;
}

namespace {

// One step of the self-test on a tampered copy: the copy must fail validation.
bool TamperedCopyIsRefused(const std::string& copyPath, const std::string& text) {
  // A copy that cannot be written counts as not refused, so a disk problem fails the self-test
  // instead of passing unnoticed.
  if (!WriteTextFileAtomic(copyPath, text)) return false;
  std::string ignored;
  return !ValidateAcceptanceLedgerFile(copyPath, ignored);
}

// The self-test's checks after the two derivations; empty when all hold, else the failure's message.
std::string SelfTestTamperChecks(const std::string& ledger, const std::string& scratch) {
  const std::string copy = JoinPath(scratch, "AcceptanceLedger.csv");
  if (!TamperedCopyIsRefused(copy, ReplaceAll(ledger, "\"Pending\"", "\"Unknown\""))) {
    return "Unknown requirement status was accepted.";
  }
  // Record 2 is the first requirement, as the header is record 1, and field 6 is its criterion. It
  // is quoted again to match the bytes in the file, and the replacements are quoted too, so the
  // row stays canonical and is refused for its criterion, not its format.
  const std::string criterion = CsvQuoteField(CsvField(CsvRecord(ledger, 2), 6));
  if (!TamperedCopyIsRefused(copy, ReplaceAll(ledger, criterion, "\"\""))) {
    return "Empty acceptance criterion was accepted.";
  }
  if (!TamperedCopyIsRefused(copy, ReplaceAll(ledger, criterion, "\"works correctly\""))) {
    return "Non-measurable acceptance criterion was accepted.";
  }

  for (const std::string& report : {AcceptanceLedgerReportPath(), RequirementCoverageReportPath()}) {
    // Overwrites the project's real reports on purpose; the marker searched for below can then
    // only come from a rebuild.
    if (!WriteTextFileAtomic(report, "tampered markdown state")) return "Could not write " + report + ".";
  }
  WriteRequirementReports();
  if (ReadCsvFile(AcceptanceLedgerPath()) != ledger) return "Report regeneration mutated canonical CSV state.";
  for (const std::string& report : {AcceptanceLedgerReportPath(), RequirementCoverageReportPath()}) {
    if (ReadTextFile(report).find("CanonicalSource: AcceptanceLedger.csv") == std::string::npos) {
      return "Markdown reports were not regenerated from canonical CSV.";
    }
  }

  std::string reason;
  // The board's verdict is given as approved while line and citation are missing, which shows that
  // approval alone is not enough. This appends a real row to the project's proposals file on each
  // run.
  RecordRequirementProposal("uncited model proposal", RequirementsFolder() + "\\missing-source.txt", 0, "",
                            "Approved", reason);
  if (ReadCsvFile(AcceptanceLedgerPath()) != ledger) return "Blocked model proposal mutated canonical CSV state.";
  if (UpperText(reason).find("BLOCKED") == std::string::npos) return "Uncited model proposal was not blocked.";
  return {};
}

}  // namespace

// Runs on the current project, not on a sample: it regenerates the ledger and needs the same
// approved structure and sources. The output is filled only on success.
bool RunAcceptanceLedgerSelfTest(std::string& output, std::string& message) {
  if (!CsvCodecSelfTest()) {
    message = "Production quoted CSV round-trip failed.";
    return false;
  }
  if (!GenerateAcceptanceLedger(message)) return false;
  const std::string first = ReadCsvFile(AcceptanceLedgerPath());
  // The second run reads the ledger of the first, so equal bytes also prove that IDs and kept
  // fields survive regeneration.
  if (!GenerateAcceptanceLedger(message)) return false;
  const std::string ledger = ReadCsvFile(AcceptanceLedgerPath());
  if (ledger != first) {
    message = "Canonical derivation is not byte-stable.";
    return false;
  }

  const std::string scratch = JoinPath(RequirementsFolder(), ".selftest");
  RemoveFolderTree(scratch);
  if (!MakeFolderTree(scratch)) {
    message = "Could not create the self-test scratch folder.";
    return false;
  }
  const std::string failure = SelfTestTamperChecks(ledger, scratch);
  // Removed before the result is examined, so the scratch folder goes away on failure as well.
  RemoveFolderTree(scratch);
  if (!failure.empty()) {
    message = failure;
    // Puts back the ledger taken before the checks if one of them changed it. The reports are then
    // rebuilt, since a check may have stopped while they held the tampered text.
    if (ReadCsvFile(AcceptanceLedgerPath()) != ledger && !WriteTextFileAtomic(AcceptanceLedgerPath(), ledger)) {
      message += " The acceptance ledger could not be restored: " + AcceptanceLedgerPath() + ".";
    }
    WriteRequirementReports();
    return false;
  }
  output =
      "CsvRoundTrip=Passed\r\nDeterministicDerivation=Passed\r\nInvalidStatusRejected=Passed\r\n"
      "EmptyCriterionRejected=Passed\r\nNonMeasurableCriterionRejected=Passed\r\nReportsFromCanonicalCsv=Passed\r\n"
      "BlockedProposalDidNotMutateLedger=Passed";
  message = "Acceptance-ledger production runtime self-test passed.";
  return true;
}

}  // namespace velmaris
