#include "stubs/upstream_todo.h"

#include <vector>

#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/tagged_sections.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr size_t kListedLength = 80;

// The first `limit` bytes, backed off so a UTF-8 sequence is never cut.
std::string_view Leading(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool IsDone(std::string_view status) {
  const std::string upper = UpperTrim(status);
  return upper == "APPLIED" || upper == "CLOSED";
}

std::string LedgerText() { return ReadTextFile(UpstreamTodoPath()); }

/// The greatest number of the ledger's "T" ids (T000001 on), 0 without any.
int64_t HighestTodoNumber(std::string_view ledgerText) {
  int64_t highest = 0;
  ForEachStubRegistryRow(ledgerText, [&highest](std::string_view row) {
    const std::string id = StubRegistryField(row, 1);
    if (id.empty() || UpperText(id.substr(0, 1)) != "T") return;
    highest = std::max<int64_t>(highest, RoundedNumber(std::string_view(id).substr(1)));
  });
  return highest;
}

/// "T" and the last six digits of n, the form of a stub id with its own letter.
std::string FormatTodoId(int64_t n) {
  std::string id = FormatStubId(n);
  id.front() = 'T';
  return id;
}

}  // namespace

std::string NextUpstreamTodoId() { return FormatTodoId(HighestTodoNumber(LedgerText()) + 1); }

bool AppendUpstreamTodoRow(std::string_view todoId, std::string_view targetStubId, std::string_view sourceStubId,
                           int32_t roundCreated, std::string_view changeType, std::string_view requestedChange,
                           std::string_view reason, std::string_view status) {
  const std::string path = UpstreamTodoPath();
  if (path.empty()) return false;
  // Every reader skips the first line as the header, so a ledger never starts without one.
  if (!FileExists(path)) {
    if (!MakeFolderTree(ParentFolder(path)) || !WriteTextFileAtomic(path, UpstreamTodoHeader() + "\r\n")) {
      return false;
    }
  }
  std::string row;
  for (std::string_view text : {todoId, targetStubId, sourceStubId}) row += CsvSafeText(text) + ",";
  row += std::to_string(roundCreated) + ",";
  for (std::string_view text : {changeType, requestedChange, reason}) row += CsvSafeText(text) + ",";
  row += CsvSafeText(status);
  return AppendText(path, row);
}

bool RecordUpstreamTodos(std::string_view sourceStubId, std::string_view defaultTargetId, int32_t round,
                         std::string_view reply) {
  const std::string section = ReplySection(reply, "UPSTREAM_TODOS");
  if (Trim(section).empty()) return true;
  bool written = true;
  // The ledger is read for the first request only: each appended row takes the next number. After a failed
  // append the ledger is read again, as the row may or may not be in it.
  int64_t next = 0;
  for (const std::string& rawLine : SplitLines(section)) {
    const std::string line = TrimLine(rawLine);
    if (line.empty()) continue;
    const std::vector<std::string> parts = SplitFields(line, '|');
    auto part = [&parts](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    std::string target = Trim(part(0));
    if (target.empty()) target = Trim(defaultTargetId);
    const std::string change = part(2);
    if (target.empty() || TrimView(change).empty()) continue;
    if (next == 0) next = HighestTodoNumber(LedgerText()) + 1;
    if (AppendUpstreamTodoRow(FormatTodoId(next), target, sourceStubId, round, part(1), change, part(3), "Open")) {
      ++next;
    } else {
      next = 0;
      written = false;
    }
  }
  return written;
}

OpenUpstreamTodos::OpenUpstreamTodos() : OpenUpstreamTodos(LedgerText()) {}

OpenUpstreamTodos::OpenUpstreamTodos(std::string_view ledgerText) {
  for (const std::string& row : StubRegistryDataRows(ledgerText)) {
    const std::vector<std::string> f = SplitFields(row, ',');
    auto field = [&f](size_t n) { return n <= f.size() ? f[n - 1] : std::string(); };
    if (IsDone(field(8))) continue;
    byTarget_[UpperTrim(field(2))].push_back({field(1), field(3), field(5), field(6), field(7)});
  }
}

bool OpenUpstreamTodos::HasAny(std::string_view stubId) const {
  return byTarget_.find(UpperTrim(stubId)) != byTarget_.end();
}

std::string OpenUpstreamTodos::For(std::string_view stubId, std::string_view prefix) const {
  const auto hit = byTarget_.find(UpperTrim(stubId));
  if (hit == byTarget_.end()) return {};
  std::string lines;
  for (const Request& r : hit->second) {
    if (!lines.empty()) lines.append("\r\n");
    lines.append(prefix);
    lines.append(r.todoId + " | from " + r.sourceStubId + " | " + r.changeType + " | ");
    lines.append(Leading(r.requestedChange, kListedLength));
    if (!TrimView(r.reason).empty()) {
      lines.append(" | reason: ");
      lines.append(Leading(r.reason, kListedLength));
    }
  }
  return lines;
}

std::string OpenUpstreamTodosFor(std::string_view stubId, std::string_view prefix) {
  return OpenUpstreamTodos().For(stubId, prefix);
}

}  // namespace velmaris
