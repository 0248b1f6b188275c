/*
 * Turns registry rows back into frontier rows so that a later round takes them up again. Both
 * reopening functions pass a step to ReopenStep, which takes the registry lock, reads the file and
 * words the outcome. The step picks the round and hands a row test to RewriteReopened, which
 * writes the whole registry anew. The lock is held from before the read until the return, so
 * another holder cannot change the registry in between. The level check at the end only reads and
 * takes no lock here.
 */
#include "rounds/stub_reopen.h"

#include <algorithm>
#include <functional>

#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "rounds/stub_round_engine.h"
#include "stubs/coverage_matrix.h"
#include "stubs/program_graph.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"

namespace velmaris {
namespace {

// Kept in capitals because it is searched for in the upper-cased interface summary; a lower-case
// letter here would never match.
constexpr std::string_view kPlaceholderInterface = "FINAL INTERFACE TO BE COMPLETED DURING FRONTIER PROCESSING";

/// The largest RoundAssigned or RoundFinalized of the data rows; 0 without any.
int32_t HighestRound(std::string_view registry) {
  int32_t highest = 0;
  ForEachStubRegistryRow(registry, [&highest](std::string_view row) {
    highest = std::max({highest, RoundedNumber(StubRegistryField(row, kRoundAssignedColumn)),
                        RoundedNumber(StubRegistryField(row, kRoundFinalizedColumn))});
  });
  return highest;
}

// Lifecycle Frontier together with RoundAssigned equal to the open round is what makes the engine
// take a row up. ID, name, size and summaries are kept, and the child links go only when
// clearChildren asks for it.
StubRegistryRow ReopenedRow(StubRegistryRow row, int32_t round, bool clearChildren) {
  row.NodeRole = "Undecided";
  row.LifecycleState = "Frontier";
  row.CompletenessState = "Incomplete";
  row.QaState = "Pending";
  row.NeedsSplit = "Yes";
  row.RoundAssigned = round;
  row.RoundFinalized = 0;
  row.ImplementationReady = "No";
  row.BlockedReason.clear();
  if (clearChildren) {
    row.ChildIDs.clear();
    row.CalleeIDs.clear();
  }
  row.CompletionState = "Pending";  // read as NotStarted until the next metadata synchronisation
  row.CompletionBlockedBy.clear();
  row.NeedsRevisit = "Yes";
  row.LastCompletedAt.clear();
  return row;
}

/// Rewrites the registry with every row `reopen` accepts reopened; the closing steps run when one was. The
/// number reopened, or -1 when the registry could not be written.
int32_t RewriteReopened(std::string_view registry, int32_t round, bool clearChildren,
                        const std::function<bool(const StubRegistryRow&)>& reopen) {
  std::string text = StubRegistryHeader() + "\r\n";
  text.reserve(registry.size() + 64);
  int32_t reopened = 0;
  ForEachStubRegistryRow(registry, [&](std::string_view line) {
    const StubRegistryRow row = ParseStubRegistryRow(line);
    if (!reopen(row)) {
      AppendBufferLine(text, line);
      return;
    }
    AppendStubRegistryRow(text, ReopenedRow(row, round, clearChildren));
    ++reopened;
  });
  if (reopened == 0) return 0;
  if (!WriteTextFileAtomic(StubRegistryPath(), text)) return -1;
  // Neither step is handed the new text, so both have to come after the write to see it.
  RebuildCoverageMatrix();
  SyncStubDossiers();
  return reopened;
}

/// Runs one reopen step under the registry lock and words its outcome.
int32_t ReopenStep(std::string& message, const std::function<int32_t(std::string_view registry, int32_t& round)>& step,
                   std::string_view logWords, std::string_view messageWords) {
  message.clear();
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return 0;
  }
  const std::string registry = ReadTextFile(StubRegistryPath());
  // A blank registry gives 0 and an empty message, the same outcome as one in which no row
  // qualifies.
  if (Trim(registry).empty()) return 0;
  int32_t round = 0;
  const int32_t reopened = step(registry, round);
  if (reopened < 0) {
    message = "Could not write the stub registry.";
    return 0;
  }
  if (reopened == 0) return 0;
  const std::string n = std::to_string(reopened);
  const std::string r = std::to_string(round);
  AppendLogLine(JoinPath(ProjectLogsFolder(), "stubs.log"),
                "Reopened " + n + " " + std::string(logWords) + " " + r + ".");
  message = "Reopened " + n + " " + std::string(messageWords) + " " + r + ".";
  return reopened;
}

}  // namespace

int32_t ReopenBlockedGraphStubs(std::string& message) {
  return ReopenStep(
      message,
      [](std::string_view registry, int32_t& round) {
        const int32_t pending = ReadPendingVerifyLevel();
        // A pending level wins even over higher rounds in the registry: with level 3 pending and 7
        // as the highest round, the stubs go to round 3; with no level pending they go to round 8.
        round = pending > 0 ? pending : std::max(HighestRound(registry) + 1, 1);
        return RewriteReopened(registry, round, true, [](const StubRegistryRow& row) {
          return UpperTrim(row.StubType) == "EXECUTIONGRAPH" && UpperTrim(row.LifecycleState) == "BLOCKED";
        });
      },
      "blocked graph stubs for autonomous retry round", "blocked graph stubs for retry round");
}

int32_t ReopenPlaceholderStubs(std::string& message) {
  return ReopenStep(
      message,
      [](std::string_view registry, int32_t& round) {
        // While a round is open nothing is reopened, so placeholder stubs do not start a second
        // round beside it.
        if (CurrentFrontierRound() > 0) return 0;
        round = std::max(HighestRound(registry) + 1, 1);
        return RewriteReopened(registry, round, false, [](const StubRegistryRow& row) {
          // The root is left out by its ID. A stub created in round 1 needs the placeholder text
          // to qualify, while a later one qualifies without it.
          return UpperTrim(row.StubID) != "S000001" && UpperTrim(row.LifecycleState) == "FROZEN" &&
                 UpperTrim(row.CompletenessState) == "INCOMPLETE" && UpperTrim(row.QaState) == "PENDING" &&
                 (row.RoundCreated > 1 ||
                  UpperText(row.InterfaceSummary).find(kPlaceholderInterface) != std::string::npos);
        });
      },
      "placeholder frontier stubs for force splitting round", "placeholder stubs for splitting round");
}

bool FrontierAwaitsLevelVerification() {
  const int32_t pending = ReadPendingVerifyLevel();
  const int32_t open = CurrentFrontierRound();
  if (pending <= 0 || open <= 0) return false;
  bool awaits = true;
  int32_t counted = 0;
  ForEachStubRegistryRow(ReadTextFile(StubRegistryPath()), [&](std::string_view row) {
    if (UpperTrim(StubRegistryField(row, kLifecycleStateColumn)) != "FRONTIER" ||
        NumberValue(StubRegistryField(row, kRoundAssignedColumn)) != open) {
      return;
    }
    // With level 2 pending, open-round stubs created in rounds 1 and 2 give true, and a single one
    // created in round 3 gives false. The count keeps a round without matching rows from passing
    // as waiting.
    if (NumberValue(StubRegistryField(row, kRoundCreatedColumn)) > pending) awaits = false;
    ++counted;
  });
  return awaits && counted > 0;
}

}  // namespace velmaris
