/*
 * Sends registry rows back to the frontier when the board has left a rework request that differs
 * from the last applied one. ApplyBoardStubRework reads both request files, takes the registry
 * lock, decides once for the whole request whether it names a row, and rebuilds the registry text
 * row by row. ReworkTargetsRow picks the rows and ReworkedRow resets them. The registry is written
 * before the applied record, so a failed registry write leaves the request pending.
 */
#include "stubs/board_stub_rework.h"

#include <algorithm>

#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/coverage_matrix.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"

namespace velmaris {
namespace {

// An empty needle counts as no match, so a row with a blank id or name is not taken as named by
// the request.
bool Contains(std::string_view haystack, std::string_view needle) {
  return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

/// The upper-cased request names the row's id or name.
bool RequestNamesRow(std::string_view upperRequest, const StubRegistryRow& row) {
  return Contains(upperRequest, UpperText(row.StubID)) || Contains(upperRequest, UpperText(row.StubName));
}

// Works on its own copy and returns it. Fields not set here, such as the id, the name and
// RoundCreated, pass through unchanged.
StubRegistryRow ReworkedRow(StubRegistryRow row, int32_t round, std::string_view blockedReason) {
  row.LifecycleState = "Frontier";
  row.CompletenessState = "Incomplete";
  row.QaState = "Pending";
  row.RoundAssigned = round;
  row.RoundFinalized = 0;
  row.ImplementationReady = "No";
  row.BlockedReason = blockedReason;
  row.CompletionState = "Pending";
  row.CompletionBlockedBy.clear();
  row.NeedsRevisit = "Yes";
  row.LastCompletedAt.clear();
  row.NeedsCleanup.clear();
  return row;
}

}  // namespace

std::string StubReworkRequestPath() { return ProjectPath("32_StubDossiers/Board_Rework_Request.md"); }
std::string StubReworkAppliedPath() { return ProjectPath("32_StubDossiers/Board_Rework_Applied.md"); }

std::string ReworkReasonLine(std::string_view request) {
  for (const std::string& line : SplitLines(request)) {
    const std::string candidate = Trim(ReplaceAll(line, "- ", ""));
    if (candidate.empty() || candidate.front() == '#') continue;
    // The cut text is 177 characters plus three dots, so a line of 200 characters comes out at
    // exactly 180.
    return candidate.size() > 180 ? candidate.substr(0, 177) + "..." : candidate;
  }
  return "Board requested structural rework.";
}

std::string NormalizeReworkText(std::string_view text) {
  return UpperTrim(ReplaceAll(ReplaceAll(text, "\r\n", " "), "\t", " "));
}

bool ReworkMentionsAnyStub(std::string_view request, std::string_view registryText) {
  if (Trim(request).empty()) return false;
  const std::string upper = UpperText(request);
  bool mentioned = false;
  ForEachStubRegistryRow(registryText, [&](std::string_view row) {
    if (!mentioned) mentioned = RequestNamesRow(upper, ParseStubRegistryRow(row));
  });
  return mentioned;
}

// With mentionFlag set, only rows the request names qualify, whatever their state; without it, the
// lifecycle state alone decides. The root row S000001 is refused in both cases.
bool ReworkTargetsRow(std::string_view request, std::string_view row, bool mentionFlag) {
  if (Trim(row).empty()) return false;
  const StubRegistryRow parsed = ParseStubRegistryRow(row);
  if (UpperTrim(parsed.StubID) == "S000001") return false;
  if (mentionFlag) return RequestNamesRow(UpperText(request), parsed);
  const std::string state = UpperTrim(parsed.LifecycleState);
  return state == "FROZEN" || state == "BLOCKED";
}

int32_t ReworkRound(std::string_view registryText) {
  const int32_t open = CurrentFrontierRound();
  if (open > 0) return open;
  int32_t largest = 0;
  ForEachStubRegistryRow(registryText, [&](std::string_view row) {
    const StubRegistryRow parsed = ParseStubRegistryRow(row);
    largest = std::max({largest, parsed.RoundCreated, parsed.RoundAssigned, parsed.RoundFinalized});
  });
  // With no open round, a registry whose highest round number is 3 gives 4, and one without any
  // rounds gives 1.
  return largest > 0 ? largest + 1 : 1;
}

bool ApplyBoardStubRework(std::string& message) {
  const std::string request = StripTrailingNewlines(ReadTextFile(StubReworkRequestPath()));
  if (Trim(request).empty()) return false;
  const std::string applied = StripTrailingNewlines(ReadTextFile(StubReworkAppliedPath()));
  if (NormalizeReworkText(request) == NormalizeReworkText(applied)) return false;
  // Taken before the registry is read and held until return, so the read, the row changes and the
  // write happen under one lock.
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return false;
  }
  const std::string registry = ReadTextFile(StubRegistryPath());
  if (Trim(registry).empty()) return false;

  // Worked out over all rows first, because a single named row changes the rule for every other
  // one. A request naming only S000001 therefore reworks nothing and ends in the "did not match"
  // message.
  const bool mentioned = ReworkMentionsAnyStub(request, registry);
  const int32_t round = ReworkRound(registry);
  const std::string reason = "Board rework: " + ReworkReasonLine(request);
  // The rewritten registry starts with the built-in header, whatever the file's first line was.
  std::string text = StubRegistryHeader() + "\r\n";
  int32_t reworked = 0;
  ForEachStubRegistryRow(registry, [&](std::string_view row) {
    if (ReworkTargetsRow(request, row, mentioned)) {
      AppendStubRegistryRow(text, ReworkedRow(ParseStubRegistryRow(row), round, reason));
      ++reworked;
    } else {
      // Rows that are not targeted are copied as they stand, without being parsed and written
      // anew.
      AppendBufferLine(text, row);
    }
  });
  if (reworked == 0) {
    message = "Board rework candidate did not match any stub rows.";
    return false;
  }
  if (!WriteTextFileAtomic(StubRegistryPath(), text)) {
    message = "Could not write the stub registry.";
    return false;
  }
  // The record keeps the same request from being applied twice; without it the next call applies it again.
  const bool recorded = WriteTextFileAtomic(StubReworkAppliedPath(), request + "\r\n");
  RebuildCoverageMatrix();
  const std::string count = std::to_string(reworked);
  message = "Board rework candidate applied to " + count + " stubs.";
  if (!recorded) message += " Could not write " + StubReworkAppliedPath() + ".";
  AppendLogLine(JoinPath(ProjectLogsFolder(), "stubs.log"), "Board stub rework applied to " + count + " stubs." +
                                                                (recorded ? "" : " Could not write its record."));
  return true;
}

}  // namespace velmaris
