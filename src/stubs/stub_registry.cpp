/*
 * Reads, checks, searches and writes the stub registry, a comma-separated text with a header line
 * and one row per stub. Reading goes from the text through ForEachStubRegistryRow to single fields
 * or a parsed row; writing turns parsed rows back into the whole file. The splitting knows no
 * quotes, so cells must hold no commas, and column order is shared by parser, writer and header.
 * Ids and state words are mostly compared trimmed and without regard to case. The count functions
 * read the file anew on each call.
 */
#include "stubs/stub_registry.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "platform/path_kind_words.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/ledger_headers.h"

namespace velmaris {
namespace {

// Pairs the upper-cased word used for comparing with the spelling that is stored.
struct CompletionWord {
  std::string_view upper;
  std::string_view canonical;
};

constexpr std::array<CompletionWord, 8> kCompletionStates = {{
    {"NOTSTARTED", "NotStarted"},
    {"INWORK", "InWork"},
    {"DEFERREDBYCALLER", "DeferredByCaller"},
    {"COMPLETED", "Completed"},
    {"INSPECTED", "Inspected"},
    {"TESTED", "Tested"},
    {"CERTIFIED", "Certified"},
    {"BLOCKED", "Blocked"},
}};

// Upper-cased, since IsCompletionDone compares them with an upper-cased value.
constexpr std::array<std::string_view, 4> kDoneStates = {"COMPLETED", "INSPECTED", "TESTED", "CERTIFIED"};

// The n-th field (1-based) of a plain "," split as a view; empty when the row has fewer fields.
std::string_view FieldView(std::string_view row, int n) {
  // Column numbers below 1 name no field and also give an empty view.
  if (n < 1) return {};
  size_t begin = 0;
  // Steps over n - 1 commas. For n = 3 in "S000002,Lexer,Proc" the start moves from 0 to 8 and
  // then to 14, and the last field runs to the end of the row.
  for (int field = 1; field < n; ++field) {
    const size_t hit = row.find(',', begin);
    if (hit == std::string_view::npos) return {};
    begin = hit + 1;
  }
  size_t end = row.find(',', begin);
  if (end == std::string_view::npos) end = row.size();
  return row.substr(begin, end - begin);
}

// UpperTrim(value) == upperWord without building the upper-cased copy.
bool UpperTrimEquals(std::string_view value, std::string_view upperWord) {
  value = TrimView(value);
  if (value.size() != upperWord.size()) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // The left side is raised to upper case only for a to z, so digits and other bytes must be
    // equal as they stand.
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upperWord[i]) return false;
  }
  return true;
}

// A bare comma or line break in a cell would shift the later columns or split the row, which is
// why text passes through CsvSafeText first. The trailing comma belongs to the cell, so the last
// column must not be written with this function.
void AppendTextCell(std::string& buffer, std::string_view text) {
  buffer.append(CsvSafeText(text));
  buffer.push_back(',');
}

void AppendNumberCell(std::string& buffer, int32_t number) {
  buffer.append(std::to_string(number));
  buffer.push_back(',');
}

// Each call gives what is saved on disk now; rows changed only in memory are not seen.
std::string RegistryText() { return ReadTextFile(StubRegistryPath()); }

}  // namespace

std::string StubRegistryHeader() { return std::string(kStubRegistryHeader); }

std::string StubRegistryField(std::string_view row, int n) { return std::string(FieldView(row, n)); }

// A field of blanks counts as missing, as does a column the row does not have. A field with
// content is returned with its blanks.
std::string StubRegistryFieldOr(std::string_view row, int n, std::string_view fallback) {
  const std::string_view field = FieldView(row, n);
  if (TrimView(field).empty()) return std::string(fallback);
  return std::string(field);
}

StubRegistryRow ParseStubRegistryRow(std::string_view row) {
  std::vector<std::string> f = SplitFields(row, ',');
  // Short rows are filled with empty fields, so the fixed indexes below stay inside the vector.
  // Extra fields are kept in the vector but not used.
  f.resize(std::max<size_t>(f.size(), kStubRegistryColumnCount));
  StubRegistryRow r;
  r.StubID = std::move(f[0]);
  r.StubName = std::move(f[1]);
  r.StubType = std::move(f[2]);
  r.ParentID = std::move(f[3]);
  r.OwnerFile = std::move(f[4]);
  r.NodeRole = std::move(f[5]);
  r.LifecycleState = std::move(f[6]);
  r.CompletenessState = std::move(f[7]);
  r.QaState = std::move(f[8]);
  r.NeedsSplit = std::move(f[9]);
  // Number columns go through RoundedNumber, so the original spelling of a number is lost once the
  // row is written back.
  r.RoundCreated = RoundedNumber(f[10]);
  r.RoundAssigned = RoundedNumber(f[11]);
  r.RoundFinalized = RoundedNumber(f[12]);
  r.ImplementationReady = std::move(f[13]);
  r.CoverageRefs = std::move(f[14]);
  r.EstimatedSize = RoundedNumber(f[15]);
  r.PurposeSummary = std::move(f[16]);
  r.InterfaceSummary = std::move(f[17]);
  r.BlockedReason = std::move(f[18]);
  r.ChildIDs = std::move(f[19]);
  r.CompletionIndex = RoundedNumber(f[20]);
  r.CallerIDs = std::move(f[21]);
  r.CalleeIDs = std::move(f[22]);
  r.CompletionState = std::move(f[23]);
  r.CompletionBlockedBy = std::move(f[24]);
  r.CompletionOverrideDepth = RoundedNumber(f[25]);
  r.CompletionContextRefs = std::move(f[26]);
  r.NeedsRevisit = std::move(f[27]);
  r.LastCompletedAt = std::move(f[28]);
  r.NeedsCleanup = std::move(f[29]);
  return r;
}

// The order must match ParseStubRegistryRow and the header column by column. A new column
// therefore needs a change in all three places and in the column count.
bool AppendStubRegistryRow(std::string& buffer, const StubRegistryRow& r) {
  AppendTextCell(buffer, r.StubID);
  AppendTextCell(buffer, r.StubName);
  AppendTextCell(buffer, r.StubType);
  AppendTextCell(buffer, r.ParentID);
  AppendTextCell(buffer, r.OwnerFile);
  AppendTextCell(buffer, r.NodeRole);
  AppendTextCell(buffer, r.LifecycleState);
  AppendTextCell(buffer, r.CompletenessState);
  AppendTextCell(buffer, r.QaState);
  AppendTextCell(buffer, r.NeedsSplit);
  AppendNumberCell(buffer, r.RoundCreated);
  AppendNumberCell(buffer, r.RoundAssigned);
  AppendNumberCell(buffer, r.RoundFinalized);
  AppendTextCell(buffer, r.ImplementationReady);
  AppendTextCell(buffer, r.CoverageRefs);
  AppendNumberCell(buffer, r.EstimatedSize);
  AppendTextCell(buffer, r.PurposeSummary);
  AppendTextCell(buffer, r.InterfaceSummary);
  AppendTextCell(buffer, r.BlockedReason);
  AppendTextCell(buffer, r.ChildIDs);
  AppendNumberCell(buffer, r.CompletionIndex);
  AppendTextCell(buffer, r.CallerIDs);
  AppendTextCell(buffer, r.CalleeIDs);
  AppendTextCell(buffer, r.CompletionState);
  AppendTextCell(buffer, r.CompletionBlockedBy);
  AppendNumberCell(buffer, r.CompletionOverrideDepth);
  AppendTextCell(buffer, r.CompletionContextRefs);
  AppendTextCell(buffer, r.NeedsRevisit);
  AppendTextCell(buffer, r.LastCompletedAt);
  // The last cell is written without AppendTextCell, because a comma after it would add a field
  // and CheckStubRegistryText would refuse the row.
  buffer.append(CsvSafeText(r.NeedsCleanup));
  buffer.append("\r\n");
  return true;
}

// Takes the last six characters of the zero-padded number: 12 becomes "00000012" and then S000012.
// Numbers from 0 to 999999 give distinct ids, so callers must stay in that range.
std::string FormatStubId(int64_t n) {
  std::string digits(6, '0');
  digits.append(std::to_string(n));
  std::string id(1, 'S');
  id.append(digits, digits.size() - 6, 6);
  return id;
}

// The first line is skipped as the header whatever it holds, so the text must be the whole
// registry and not bare rows. Text without a line break has no rows.
void ForEachStubRegistryRow(std::string_view registryText, const std::function<void(std::string_view row)>& visit) {
  size_t begin = registryText.find('\n');
  // Declared outside the loop because a row may be a view into it. Such a view lasts only until
  // the next line is cleaned, so a visitor that keeps a row must copy it.
  std::string cleaned;
  while (begin != std::string_view::npos) {
    ++begin;
    const size_t end = registryText.find('\n', begin);
    std::string_view line =
        registryText.substr(begin, (end == std::string_view::npos ? registryText.size() : end) - begin);
    // After the last line this becomes npos and ends the loop; otherwise it is the line break
    // before the next row.
    begin = end;
    if (line.find('\r') != std::string_view::npos) {
      // CR only ends a CR LF line in practice; a stray one inside is dropped as TrimLine drops it.
      if (line.find('\r') + 1 == line.size()) {
        line.remove_suffix(1);
      } else {
        cleaned = TrimLine(line);
        line = cleaned;
      }
    }
    line = TrimView(line);
    // Blank lines are passed over, including the empty rest after the final line break.
    if (!line.empty()) visit(line);
  }
}

std::vector<std::string> StubRegistryDataRows(std::string_view registryText) {
  std::vector<std::string> rows;
  // Copies each row, since the view is valid only during the visit.
  ForEachStubRegistryRow(registryText, [&rows](std::string_view row) { rows.emplace_back(row); });
  return rows;
}

std::vector<std::string> ReadStubRegistryDataRows() { return StubRegistryDataRows(RegistryText()); }

bool CheckStubRegistryText(std::string_view registryText, std::string_view path, std::string& message) {
  if (Trim(registryText).empty()) return true;  // an empty registry holds no rows to lose
  std::unordered_map<std::string, int> firstLineOf;
  int lineNumber = 0;
  // A byte order mark would stand in front of the header's first word and make the header test
  // fail.
  for (const std::string& raw : SplitLines(WithoutByteOrderMark(registryText))) {
    ++lineNumber;
    const std::string line = TrimLine(raw);
    const std::string where = "Stub registry " + std::string(path) + " is damaged at line " +
                              std::to_string(lineNumber) + ": ";
    // The registry is plain text: a NUL in it comes from a torn or foreign write, and no row around it can be trusted.
    if (line.find('\0') != std::string::npos) {
      message = where + "the line holds a NUL byte. Repair or restore the file before running again.";
      return false;
    }
    if (lineNumber == 1) {
      // Only the first column name is compared, in any case, so the rest of the header is not
      // checked here.
      if (UpperText(line).rfind("STUBID,", 0) != 0) {
        message = where + "it does not begin with the registry header. Repair or restore the file before running "
                          "again.";
        return false;
      }
      continue;
    }
    if (line.empty()) continue;
    // Fields are commas plus one. With 30 columns a whole row has 29 commas; a row cut off in the
    // middle has fewer and is refused.
    const size_t fields = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    if (fields != static_cast<size_t>(kStubRegistryColumnCount)) {
      message = where + "the row has " + std::to_string(fields) + " fields instead of " +
                std::to_string(kStubRegistryColumnCount) + ". Repair or restore the file before running again.";
      return false;
    }
    const std::string id = UpperTrim(FieldView(line, 1));
    // The id is trimmed and upper-cased, so "s000002" repeats "S000002". The stored line number
    // lets the message name both places.
    const auto [first, added] = firstLineOf.emplace(id, lineNumber);
    if (!added) {
      message = where + "stub id " + id + " was already listed at line " + std::to_string(first->second) +
                ". Repair or restore the file before running again.";
      return false;
    }
  }
  return true;
}

bool CheckStubRegistryFile(std::string& message) {
  const std::string path = StubRegistryPath();
  // Without an open project there is no registry to be damaged.
  if (path.empty()) return true;
  // Only a missing registry means "no registry yet": anything else that stands there (a pipe, a link, a folder)
  // would read as empty and have a finished project's stubs made again over its work.
  const std::string kind = PathKindWords(ToDiskPath(path));
  if (kind == "missing") return true;
  if (kind != "a regular file") {
    message = "Stub registry " + path + " is " + kind +
              ", not a regular file. Repair or restore the file before running again.";
    return false;
  }
  return CheckStubRegistryText(ReadTextFile(path), path, message);
}

// With no rows the result is the header alone, which readers take as a registry without stubs.
std::string BuildStubRegistryText(const std::vector<StubRegistryRow>& rows) {
  std::string text = StubRegistryHeader() + "\r\n";
  // Only sets capacity aside; longer rows still fit, at the cost of another allocation.
  text.reserve(text.size() + rows.size() * 256);
  for (const StubRegistryRow& row : rows) AppendStubRegistryRow(text, row);
  return text;
}

// Replaces the whole file, so the caller must pass every row and not just the changed ones.
bool WriteStubRegistryRows(const std::vector<StubRegistryRow>& rows) {
  const std::string path = StubRegistryPath();
  if (path.empty()) return false;
  return WriteTextFileAtomic(path, BuildStubRegistryText(rows));
}

// Takes over the rows and builds a sorted list of pairs of normalised id and row position, so
// lookups can use binary search. The rows themselves keep their order.
StubRegistryIndex::StubRegistryIndex(std::vector<std::string> rows) : rows_(std::move(rows)) {
  byId_.reserve(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) byId_.emplace_back(UpperTrim(FieldView(rows_[i], 1)), i);
  // Registries are often in id order already, and then the sort is skipped. Pairs with equal ids
  // are ordered by position, so Find returns the earliest of them.
  if (!std::is_sorted(byId_.begin(), byId_.end())) std::sort(byId_.begin(), byId_.end());
}

const std::string* StubRegistryIndex::Find(std::string_view id) const {
  // Must be normalised just as in the constructor, or the binary search would look in the wrong
  // place.
  const std::string key = UpperTrim(id);
  const auto hit = std::lower_bound(byId_.begin(), byId_.end(), key,
                                    [](const std::pair<std::string, size_t>& entry, const std::string& wanted) {
                                      return entry.first < wanted;
                                    });
  // lower_bound gives the first id not below the key, which may be a different one. For S000003
  // among S000002 and S000004 it stops at S000004, and the result is null.
  if (hit == byId_.end() || hit->first != key) return nullptr;
  // Points into the index's own rows, so the pointer must not outlive the index.
  return &rows_[hit->second];
}

// Searches for the id's exact bytes followed by a comma at the start of a line, so the id must be
// spelled as it is stored. This avoids splitting every row. A CR before the line break stays at
// the end of the returned row.
std::string FindStubRegistryRow(std::string_view registryText, std::string_view id) {
  if (TrimView(id).empty()) return {};
  const std::string head = std::string(id) + ",";
  // The first line has no line break before it, so the search below could not find a row there;
  // this serves text that starts directly with a row.
  if (registryText.substr(0, head.size()) == head) {
    return std::string(registryText.substr(0, registryText.find('\n')));
  }
  const std::string wanted = UpperTrim(id);
  const std::string needle = "\n" + head;
  size_t hit = registryText.find(needle);
  while (hit != std::string_view::npos) {
    const size_t begin = hit + 1;
    const size_t end = registryText.find('\n', begin);
    const std::string_view line =
        registryText.substr(begin, (end == std::string_view::npos ? registryText.size() : end) - begin);
    // Confirms that the whole first field is the id. An id that itself holds a comma can match the
    // searched text but not the field, and the search goes on.
    if (UpperTrimEquals(FieldView(line, 1), wanted)) return std::string(line);
    hit = registryText.find(needle, begin);
  }
  return {};
}

// Goes through the text line by line and ignores case and outer blanks in the id. The first line
// is looked at too, so text without a header also works. An unknown or blank id gives an empty
// name.
std::string StubNameById(std::string_view registryText, std::string_view id) {
  const std::string wanted = UpperTrim(id);
  if (wanted.empty()) return {};
  size_t begin = 0;
  while (begin <= registryText.size()) {
    const size_t end = registryText.find('\n', begin);
    const std::string_view line =
        registryText.substr(begin, (end == std::string_view::npos ? registryText.size() : end) - begin);
    if (UpperTrimEquals(FieldView(line, 1), wanted)) return std::string(FieldView(line, 2));
    // Leaves after a last line without a line break, since the next start cannot be computed from
    // npos.
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return {};
}

// Gives the number after which new ids can continue: with S000002 and S000007 the result is 7, and
// FormatStubId(8) gives S000008. Ids that do not begin with a capital S are ignored, and a
// registry without any gives 0.
int32_t HighestStubNumber(std::string_view registryText) {
  int32_t highest = 0;
  ForEachStubRegistryRow(registryText, [&highest](std::string_view row) {
    const std::string_view id = FieldView(row, 1);
    if (!id.empty() && id.front() == 'S') highest = std::max(highest, RoundedNumber(id.substr(1)));
  });
  return highest;
}

int32_t CountStubRegistryRows() {
  int32_t count = 0;
  ForEachStubRegistryRow(RegistryText(), [&count](std::string_view) { ++count; });
  return count;
}

// A blank value counts the rows whose field is blank or absent. The column number is 1-based.
int32_t CountStubRowsByValue(int column, std::string_view value) {
  AppendLogLine(AppLogPath(), "CountStubRowsByValue: starting field=" + std::to_string(column) +
                                  " value=" + std::string(value) + ".");
  const std::string wanted = UpperTrim(value);
  int32_t count = 0;
  ForEachStubRegistryRow(RegistryText(), [&](std::string_view row) {
    if (UpperTrimEquals(FieldView(row, column), wanted)) ++count;
  });
  AppendLogLine(AppLogPath(), "CountStubRowsByValue: returned " + std::to_string(count) + ".");
  return count;
}

// Counts just the rows still in the frontier state; a frozen row of the same round is left out.
int32_t CountFrontierForRound(int32_t round) {
  AppendLogLine(AppLogPath(), "CountFrontierForRound: starting round=" + std::to_string(round) + ".");
  int32_t count = 0;
  ForEachStubRegistryRow(RegistryText(), [&](std::string_view row) {
    if (UpperTrimEquals(FieldView(row, kLifecycleStateColumn), "FRONTIER") &&
        NumberValue(FieldView(row, kRoundAssignedColumn)) == round) {
      ++count;
    }
  });
  AppendLogLine(AppLogPath(), "CountFrontierForRound: returned " + std::to_string(count) + ".");
  return count;
}

int32_t CountFrozenStubsByRole(std::string_view role) {
  const std::string wanted = UpperTrim(role);
  int32_t count = 0;
  ForEachStubRegistryRow(RegistryText(), [&](std::string_view row) {
    if (UpperTrimEquals(FieldView(row, kLifecycleStateColumn), "FROZEN") &&
        UpperTrimEquals(FieldView(row, kNodeRoleColumn), wanted)) {
      ++count;
    }
  });
  return count;
}

// The current round is the lowest one that still has frontier rows: rounds 3, 2 and 5 give 2. A
// later round therefore becomes current only when the earlier ones have no frontier rows left.
int32_t CurrentFrontierRound() {
  AppendLogLine(AppLogPath(), "CurrentFrontierRound: starting.");
  int32_t lowest = std::numeric_limits<int32_t>::max();
  bool any = false;
  ForEachStubRegistryRow(RegistryText(), [&](std::string_view row) {
    if (!UpperTrimEquals(FieldView(row, kLifecycleStateColumn), "FRONTIER")) return;
    int32_t round = RoundedNumber(FieldView(row, kRoundAssignedColumn));
    // Rounds start at 1, so a missing or smaller number counts as 1. That keeps 0 free to mean
    // that there are no frontier rows.
    if (round <= 0) round = 1;
    lowest = std::min(lowest, round);
    any = true;
  });
  const int32_t result = any ? lowest : 0;
  AppendLogLine(AppLogPath(), "CurrentFrontierRound: returned " + std::to_string(result) + ".");
  return result;
}

// Gives the stored spelling for any case and outer blanks, so " inwork " becomes "InWork". Unknown
// or empty text becomes NotStarted, so a damaged value can never count as finished work.
std::string NormalizeCompletionState(std::string_view value) {
  const std::string upper = UpperTrim(value);
  for (const CompletionWord& word : kCompletionStates) {
    if (upper == word.upper) return std::string(word.canonical);
  }
  return "NotStarted";
}

// Tests the raw value without normalising it first; unknown words are not done.
bool IsCompletionDone(std::string_view value) {
  const std::string upper = UpperTrim(value);
  for (std::string_view done : kDoneStates) {
    if (upper == done) return true;
  }
  return false;
}

bool IdListContains(std::string_view list, std::string_view id) {
  // Without this test the single empty item of a blank list would match a blank id.
  if (TrimView(list).empty()) return false;
  const std::string wanted = UpperTrim(id);
  size_t begin = 0;
  for (;;) {
    const size_t end = list.find(';', begin);
    const std::string_view item = list.substr(begin, (end == std::string_view::npos ? list.size() : end) - begin);
    // Compares whole items, so S00001 is not found in "S000010;S000011", which a plain text search
    // would report.
    if (UpperTrimEquals(item, wanted)) return true;
    if (end == std::string_view::npos) return false;
    begin = end + 1;
  }
}

// Leaves the list as it is for a blank id or one already listed: adding "s000002" to
// "S000001;S000002" changes nothing, adding S000003 appends ";S000003".
std::string IdListAdd(std::string_view list, std::string_view id) {
  const std::string item = Trim(id);
  if (item.empty() || IdListContains(list, item)) return std::string(list);
  if (TrimView(list).empty()) return item;
  return std::string(list) + ";" + item;
}

// Keeps the order of the first list and appends what is new from the second: "S000001;S000002"
// with "s000002;S000003" gives "S000001;S000002;S000003". The builder saves a scan of the growing
// list for every item.
std::string IdListMerge(std::string_view list, std::string_view other) {
  IdListBuilder merged(list);
  for (const std::string& item : SplitFields(other, ';')) merged.Add(item);
  return merged.text();
}

// The starting text is kept unchanged, including any duplicates in it; only later additions are
// checked.
IdListBuilder::IdListBuilder(std::string_view list) : list_(list) {
  if (!TrimView(list_).empty()) Remember(list_);
}

// The text and the set of normalised ids must change together, or a later Add would miss a
// duplicate or drop a new id. The id is stored in its given case, only trimmed.
void IdListBuilder::Add(std::string_view id) {
  const std::string item = Trim(id);
  if (item.empty() || listed_.count(UpperTrim(item)) != 0) return;
  // A list of blanks alone is replaced rather than extended, so the result does not begin with a
  // separator.
  if (TrimView(list_).empty()) {
    list_ = item;
  } else {
    list_.push_back(';');
    list_.append(item);
  }
  Remember(item);
}

// Splits its argument, so it serves both a whole starting list and a single added id. Each item is
// stored as Add looks it up, trimmed and upper-cased.
void IdListBuilder::Remember(std::string_view listed) {
  for (const std::string& item : SplitFields(listed, ';')) listed_.insert(UpperTrim(item));
}

}  // namespace velmaris
