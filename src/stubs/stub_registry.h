#pragma once
// The stub registry 31_StubRegistry/31_00_Stub_Registry.csv: one row per stub, 30 plain comma-separated columns
// without quoting (text cells pass through CsvSafeText, so they never hold a comma or a line break). Its row
// type, the row reader and writer, lookups, counts, the completion vocabulary and the ";"-separated id lists.
//
// Row-reading convention of every reader: the text split at LF, the first line (the header) skipped, each
// further line cleaned with TrimLine and skipped when empty, fields by a plain "," split, vocabulary values
// compared trimmed and upper-cased.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velmaris {

/// Column positions of the registry (1-based).
enum StubRegistryColumn : int {
  kStubIdColumn = 1,
  kStubNameColumn = 2,
  kStubTypeColumn = 3,
  kParentIdColumn = 4,
  kOwnerFileColumn = 5,
  kNodeRoleColumn = 6,
  kLifecycleStateColumn = 7,
  kCompletenessStateColumn = 8,
  kQaStateColumn = 9,
  kNeedsSplitColumn = 10,
  kRoundCreatedColumn = 11,
  kRoundAssignedColumn = 12,
  kRoundFinalizedColumn = 13,
  kImplementationReadyColumn = 14,
  kCoverageRefsColumn = 15,
  kEstimatedSizeColumn = 16,
  kPurposeSummaryColumn = 17,
  kInterfaceSummaryColumn = 18,
  kBlockedReasonColumn = 19,
  kChildIdsColumn = 20,
  kCompletionIndexColumn = 21,
  kCallerIdsColumn = 22,
  kCalleeIdsColumn = 23,
  kCompletionStateColumn = 24,
  kCompletionBlockedByColumn = 25,
  kCompletionOverrideDepthColumn = 26,
  kCompletionContextRefsColumn = 27,
  kNeedsRevisitColumn = 28,
  kLastCompletedAtColumn = 29,
  kNeedsCleanupColumn = 30,
};

inline constexpr int kStubRegistryColumnCount = 30;

/// One registry row with its columns by name. Texts are kept as stored (untrimmed); the six number columns
/// are read as numbers (non-numbers give 0).
struct StubRegistryRow {
  std::string StubID;
  std::string StubName;
  std::string StubType;
  std::string ParentID;
  std::string OwnerFile;
  std::string NodeRole;
  std::string LifecycleState;
  std::string CompletenessState;
  std::string QaState;
  std::string NeedsSplit;
  int32_t RoundCreated = 0;
  int32_t RoundAssigned = 0;
  int32_t RoundFinalized = 0;
  std::string ImplementationReady;
  std::string CoverageRefs;
  int32_t EstimatedSize = 0;
  std::string PurposeSummary;
  std::string InterfaceSummary;
  std::string BlockedReason;
  std::string ChildIDs;
  int32_t CompletionIndex = 0;
  std::string CallerIDs;
  std::string CalleeIDs;
  std::string CompletionState;
  std::string CompletionBlockedBy;
  int32_t CompletionOverrideDepth = 0;
  std::string CompletionContextRefs;
  std::string NeedsRevisit;
  std::string LastCompletedAt;
  std::string NeedsCleanup;
};

// ---- format and fields ----

/// The 30-column header line (no line break).
std::string StubRegistryHeader();
/// Field n (1-based) of a plain "," split, untrimmed; empty when the row has fewer fields.
std::string StubRegistryField(std::string_view row, int n);
/// Field n, or `fallback` when it is blank after trimming; a non-blank field comes back untrimmed.
std::string StubRegistryFieldOr(std::string_view row, int n, std::string_view fallback);
/// The row's columns by name (missing fields empty, numbers as numbers).
StubRegistryRow ParseStubRegistryRow(std::string_view row);
/// Appends the row: the 30 values joined by ",", texts through CsvSafeText, numbers in decimal, then CR LF.
/// Always returns true.
bool AppendStubRegistryRow(std::string& buffer, const StubRegistryRow& row);
/// "S" and the last six digits of n with leading zeros (S000001).
std::string FormatStubId(int64_t n);

/// Calls `visit` with every data row of a registry text by the row-reading convention (cleaned as TrimLine
/// does), in file order, without copying the rows.
void ForEachStubRegistryRow(std::string_view registryText, const std::function<void(std::string_view row)>& visit);
/// The data rows of a registry text by the row-reading convention, each cleaned with TrimLine.
std::vector<std::string> StubRegistryDataRows(std::string_view registryText);
/// The data rows of the open project's registry file (a missing file has none).
std::vector<std::string> ReadStubRegistryDataRows();
/// False, with a message naming the file and the line, when a data row of the registry text does not have the 30
/// fields of a row (a row cut short or run together) or repeats the StubID of an earlier row; nothing may then
/// be rebuilt from it. True for a text without damage. `path` only names the file in the message.
bool CheckStubRegistryText(std::string_view registryText, std::string_view path, std::string& message);
/// CheckStubRegistryText of the open project's registry file; true when there is none.
bool CheckStubRegistryFile(std::string& message);
/// The header, CR LF, then every row ended by CR LF: the text a writer that rebuilds the registry writes whole.
std::string BuildStubRegistryText(const std::vector<StubRegistryRow>& rows);
/// Rewrites the open project's registry with the rows through the atomic writer; false when the write failed.
bool WriteStubRegistryRows(const std::vector<StubRegistryRow>& rows);

/// Data rows indexed by their StubID (trimmed, upper-cased) once, for callers that look up many ids. The
/// first row of an id wins. The index is a sorted table (registries are mostly in id order already, so building
/// it is one pass and lookups in id order stay in the cache).
class StubRegistryIndex {
 public:
  explicit StubRegistryIndex(std::vector<std::string> rows);
  const std::vector<std::string>& rows() const { return rows_; }
  /// The row of the id (any case, blanks around it ignored); nullptr when none.
  const std::string* Find(std::string_view id) const;

 private:
  std::vector<std::string> rows_;
  std::vector<std::pair<std::string, size_t>> byId_;  // sorted by id, then by row
};

// ---- lookup ----

/// The line of the stub inside a registry text (see the row-reading rules); a row taken from inside a CR LF
/// text keeps its trailing CR. Empty when the id is blank or not found.
std::string FindStubRegistryRow(std::string_view registryText, std::string_view id);
/// StubName of the first line whose first field equals the id (trimmed, any case); empty when none.
std::string StubNameById(std::string_view registryText, std::string_view id);
/// The greatest number over data rows whose StubID begins with an upper-case "S"; 0 when none.
int32_t HighestStubNumber(std::string_view registryText);

// ---- counts over the open project's registry file ----

int32_t CountStubRegistryRows();
int32_t CountStubRowsByValue(int column, std::string_view value);
int32_t CountFrontierForRound(int32_t round);
int32_t CountFrozenStubsByRole(std::string_view role);
/// The lowest RoundAssigned among frontier rows (0 or less, or not a number, counts as 1); 0 without any.
int32_t CurrentFrontierRound();

// ---- completion vocabulary ----

/// The canonical completion state (NotStarted, InWork, DeferredByCaller, Completed, Inspected, Tested,
/// Certified, Blocked); anything else, empty included, gives NotStarted.
std::string NormalizeCompletionState(std::string_view value);
/// True for COMPLETED, INSPECTED, TESTED and CERTIFIED (trimmed, any case), without normalising first.
bool IsCompletionDone(std::string_view value);

// ---- id lists ----

bool IdListContains(std::string_view list, std::string_view id);
std::string IdListAdd(std::string_view list, std::string_view id);
std::string IdListMerge(std::string_view list, std::string_view other);

/// An id list grown one id at a time exactly as IdListAdd grows it, with the ids already listed kept in a set, so
/// that adding many ids costs no rescan of the list per id.
class IdListBuilder {
 public:
  explicit IdListBuilder(std::string_view list = {});
  void Add(std::string_view id);
  const std::string& text() const { return list_; }

 private:
  void Remember(std::string_view listed);

  std::string list_;
  std::unordered_set<std::string> listed_;  // the list's items, trimmed and upper-cased
};

}  // namespace velmaris
