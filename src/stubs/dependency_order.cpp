/*
 * Sorts the registry's stubs callee first and keeps the result in a CSV file that a separate check
 * accepts or refuses. Registry rows become entries that count their unplaced callees and know
 * their dependents; a priority queue hands out entries whose count has reached zero, and what is
 * left over becomes Cycle rows. The build skips the work when its in-memory record shows registry
 * and file unchanged since its last full success. The check reads only the file, so it judges the
 * last build and not the registry as it is now.
 */
#include "stubs/dependency_order.h"

#include <functional>
#include <queue>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/registry_bytes.h"
#include "stubs/csv_data_records.h"
#include "stubs/quoted_csv.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

// An index at or above this bound keeps a row out of the queue. Its callers then never get down to
// zero pending callees, so they are left over as well.
constexpr double kUnplaceableIndex = 999999;

struct OrderEntry {
  std::string id;
  std::string rawIndex;
  double index = 0;
  std::string state;
  std::string callees;
  size_t pending = 0;               // callees not placed yet
  std::vector<size_t> dependents;   // entries that list this one as a callee
  bool placed = false;
};

std::string OrderRow(const OrderEntry& e, const std::string& index, const std::string& order,
                     std::string_view status, std::string_view blocker) {
  return CsvQuoteField(e.id) + "," + CsvQuoteField(index) + "," + CsvQuoteField(e.state) + "," +
         CsvQuoteField(e.callees) + "," + CsvQuoteField(order) + "," + CsvQuoteField(status) + "," +
         CsvQuoteField(blocker);
}

/// One entry per StubID (the first row of an id), callee links resolved by exact id text.
std::vector<OrderEntry> OrderEntries(std::string_view registryText) {
  std::vector<OrderEntry> entries;
  std::unordered_map<std::string, size_t> byId;
  for (const std::string& row : StubRegistryDataRows(registryText)) {
    OrderEntry e;
    e.id = Trim(StubRegistryField(row, kStubIdColumn));
    // The first row of an id wins. Later duplicates add no entry, so the positions stored in byId
    // match the indexes of entries.
    if (byId.count(e.id) != 0) continue;
    e.rawIndex = StubRegistryField(row, kCompletionIndexColumn);
    e.index = NumberValue(StubRegistryFieldOr(row, kCompletionIndexColumn, "0"));
    e.state = NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn, "NotStarted"));
    e.callees = StubRegistryField(row, kCalleeIdsColumn);
    byId.emplace(e.id, entries.size());
    entries.push_back(std::move(e));
  }
  // Links need a second pass because a callee's row may come after its caller's, and byId is
  // complete only now.
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<std::string> seen;
    for (const std::string& item : SplitFields(entries[i].callees, ';')) {
      const std::string callee = Trim(item);
      if (callee.empty()) continue;
      bool repeated = false;
      for (const std::string& s : seen) repeated = repeated || s == callee;
      if (repeated) continue;
      seen.push_back(callee);
      // Counted before the lookup: a callee without a row raises pending but has no entry that
      // could lower it again, so the caller is never placed. A stub that lists itself is stuck the
      // same way, since only its own placement would lower its count.
      ++entries[i].pending;
      const auto found = byId.find(callee);
      if (found != byId.end()) entries[found->second].dependents.push_back(i);
    }
  }
  return entries;
}

/// The registry (first) and the order file (second) as the last build left them. The file is derived from the
/// registry's bytes alone, so while the registry holds the same bytes and the file still holds what was written, a
/// rebuild would write it unchanged.
KnownInputs& LastWrittenOrder() {
  static KnownInputs record;
  return record;
}

}  // namespace

std::string DependencyOrderPath() { return ProjectPath("50_Completion/DependencyOrder.csv"); }

std::string DependencyOrderHeader() { return "StubID,CompletionIndex,State,DirectCalleeIDs,Order,Status,Blocker"; }

std::string DependencyOrderText(std::string_view registryText, std::string& cycleMessage) {
  cycleMessage.clear();
  std::vector<OrderEntry> entries = OrderEntries(registryText);
  // Lowest index first, then the smaller upper-case id, then registry order.
  using Key = std::tuple<double, std::string, size_t>;
  std::priority_queue<Key, std::vector<Key>, std::greater<Key>> ready;
  auto offer = [&](size_t i) {
    if (entries[i].pending == 0 && entries[i].index < kUnplaceableIndex) {
      ready.emplace(entries[i].index, UpperText(entries[i].id), i);
    }
  };
  for (size_t i = 0; i < entries.size(); ++i) offer(i);
  std::string text = DependencyOrderHeader();
  int order = 0;
  // Example: A (index 1) calls B (index 2), and C (index 3) calls nothing. B and C start in the
  // queue; B gets order 1, which frees A, and A's lower index then beats C, so A gets order 2 and
  // C order 3.
  while (!ready.empty()) {
    const size_t i = std::get<2>(ready.top());
    ready.pop();
    OrderEntry& e = entries[i];
    e.placed = true;
    text += "\r\n" + OrderRow(e, std::to_string(RoundedNumber(e.rawIndex)), std::to_string(++order), "Ready", "");
    for (size_t d : e.dependents) {
      // Each link lowers the count once, so it reaches zero a single time and no entry is queued
      // twice.
      if (--entries[d].pending == 0) offer(d);
    }
  }
  std::string members;
  for (const OrderEntry& e : entries) {
    if (e.placed) continue;
    if (!members.empty()) members += ", ";
    members += e.id;
  }
  if (members.empty()) return text;
  cycleMessage = "Cycle members: " + members;
  for (const OrderEntry& e : entries) {
    if (e.placed) continue;
    text += "\r\n" + OrderRow(e, TrimView(e.rawIndex).empty() ? std::string("0") : e.rawIndex, "0", "Cycle",
                              cycleMessage);
  }
  return text + "\r\n";
}

bool BuildDependencyOrder(std::string& message) {
  message.clear();
  const std::string registryPath = StubRegistryPath();
  if (registryPath.empty() || !FileExists(registryPath)) {
    message = "Stub registry is missing; dependency order cannot be generated.";
    return false;
  }
  const std::string path = DependencyOrderPath();
  const std::string candidate = path + ".candidate";
  const std::string registryBytes = ReadCsvFile(registryPath);
  const ContentKey registryKey = ContentKeyOf(registryBytes);
  // Only a build that placed every row is remembered, so true is the right answer here. A
  // candidate left behind by an earlier failed write is still removed.
  if (LastWrittenOrder().Holds(registryKey, ContentKeyOf(ReadCsvFile(path)))) {
    DeleteFileIfAny(candidate);
    return true;
  }
  std::string cycle;
  const std::string text = DependencyOrderText(RowsTextOf(registryBytes, registryPath), cycle);
  MakeFolderTree(ParentFolder(path));
  // The Cycle rows go straight to the order file, without a candidate, so that
  // CheckDependencyOrder can find them. Nothing is remembered, and the next call builds again.
  if (!cycle.empty()) {
    message = cycle;
    if (!WriteTextFileAtomic(path, text)) message += " Could not write " + path + ".";
    return false;
  }
  // When this first write fails, the previous order file is still untouched.
  if (!WriteTextFileAtomic(candidate, text)) {
    message = "Could not write dependency order candidate.";
    return false;
  }
  if (!WriteTextFileAtomic(path, text)) {
    message = "Could not persist dependency order.";
    return false;
  }
  DeleteFileIfAny(candidate);
  LastWrittenOrder().Remember(registryKey, ContentKeyOf(text));
  return true;
}

bool CheckDependencyOrder(std::string& message) {
  message.clear();
  const std::string path = DependencyOrderPath();
  if (path.empty() || !FileExists(path)) {
    message = "DependencyOrder.csv is missing.";
    return false;
  }
  const std::string text = ReadCsvFile(path);
  if (CsvRecord(text, 1) != DependencyOrderHeader()) {
    message = "DependencyOrder.csv header is invalid.";
    return false;
  }
  int counted = 0;
  for (const std::string& record : CsvDataRecords(text)) {
    const std::string status = UpperText(CsvField(record, 6));
    // DependencyOrderText writes Ready or Cycle; Blocked is refused too, in case the file got it
    // some other way. The first such row supplies the message.
    if (status == "CYCLE" || status == "BLOCKED") {
      message = CsvField(record, 7);
      // A blocked row without a blocker text must still fail with a reason.
      if (TrimView(message).empty()) message = "Dependency order is blocked for " + CsvField(record, 1) + ".";
      return false;
    }
    ++counted;
  }
  if (counted == 0) {
    message = "DependencyOrder.csv contains no rows.";
    return false;
  }
  return true;
}

}  // namespace velmaris
