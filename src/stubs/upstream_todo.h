#pragma once
// The upstream change-request ledger 34_UpstreamTodo/34_00_Upstream_Todo.csv: requests recorded against a stub
// that must change (TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status),
// plain comma-separated like the stub registry. A status of APPLIED or CLOSED (any case) is done, every other
// value open.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmaris {

/// "T" and six digits, one above the highest T-number among the ledger's rows; T000001 for an empty ledger.
std::string NextUpstreamTodoId();
/// Appends one row (texts through CsvSafeText) and CR LF. A missing ledger is created with its header first.
/// False when the write failed.
bool AppendUpstreamTodoRow(std::string_view todoId, std::string_view targetStubId, std::string_view sourceStubId,
                           int32_t roundCreated, std::string_view changeType, std::string_view requestedChange,
                           std::string_view reason, std::string_view status);
/// Records every request of the reply's UPSTREAM_TODOS section (Target|ChangeType|RequestedChange|Reason per
/// line; a blank target takes the default; lines without target or requested change are skipped) as Open rows.
/// False only when appending a row failed.
bool RecordUpstreamTodos(std::string_view sourceStubId, std::string_view defaultTargetId, int32_t round,
                         std::string_view reply);
/// The open requests against the stub, one line each: prefix + TodoID + " | from " + source + " | " + type +
/// " | " + the first 80 characters of the change [+ " | reason: " + the first 80 of the reason], joined by
/// CR LF; empty when there are none.
std::string OpenUpstreamTodosFor(std::string_view stubId, std::string_view prefix);

/// The open requests of the whole ledger, read once and grouped by target stub (trimmed, upper-cased), for
/// callers that ask about every stub in one pass.
class OpenUpstreamTodos {
 public:
  /// Reads the open project's ledger.
  OpenUpstreamTodos();
  /// Groups the rows of a ledger text.
  explicit OpenUpstreamTodos(std::string_view ledgerText);
  /// The listing OpenUpstreamTodosFor gives for the stub.
  std::string For(std::string_view stubId, std::string_view prefix) const;
  bool HasAny(std::string_view stubId) const;

 private:
  struct Request {
    std::string todoId, sourceStubId, changeType, requestedChange, reason;
  };
  std::unordered_map<std::string, std::vector<Request>> byTarget_;
};

}  // namespace velmaris
