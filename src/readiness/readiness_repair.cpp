/*
 * Edits the stub registry through one path: an entry point takes the registry lock, reads the data
 * rows and hands RewriteRegistry a function that decides row by row what to keep and what to
 * reopen. The whole file is replaced in one write, and when at least one row was rebuilt,
 * FinishReopen brings the project version, the metadata and the graph into line. The entry points
 * differ mainly in that decision. RouteReadinessFailureToRepair edits nothing itself: it turns the
 * recorded failure into a stub id and goes through OpenBehaviorRepairStub.
 */
#include "readiness/readiness_repair.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "completion/generated_source.h"
#include "completion/target_selection.h"
#include "definition/runs_contract.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "readiness/quality_receipt.h"
#include "readiness/readiness_files.h"
#include "readiness/source_inspection.h"
#include "stubs/completion_metadata.h"
#include "stubs/pb_stub_renderer.h"
#include "stubs/program_graph_freeze.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

// Keep copies the row text unchanged. The other two both set the state to NotStarted; Reopen
// builds the row with the registry index at hand, while ReopenAsIs uses the append function that
// works from the row alone.
enum class Rebuild { Keep, Reopen, ReopenAsIs };

/// What to do with one data row: keep it, or rebuild it as reopened with this blocked-by text.
struct RowDecision {
  Rebuild rebuild = Rebuild::Keep;
  std::string blockedBy;
};

// A row without a completion state reads as NotStarted, so it does not count as done and the
// recovery functions leave it alone.
bool RowIsDone(std::string_view row) {
  return IsCompletionDone(NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn, "NotStarted")));
}

/// Rewrites the registry's data rows (as read under the caller's lock) with each row kept or reopened as `decide`
/// says. Returns the number of rebuilt rows (0 writes nothing); -1 when the registry could not be replaced.
int32_t RewriteRegistry(std::vector<std::string> registryRows,
                        const std::function<RowDecision(std::string_view row)>& decide) {
  const std::string path = StubRegistryPath();
  // The index takes over the row vector, and `rows` refers into the index, so the index has to
  // live as long as the loop. Decisions see the rows as they were read, not as they are being
  // rebuilt.
  const StubRegistryIndex index(std::move(registryRows));
  const std::vector<std::string>& rows = index.rows();
  std::string text = StubRegistryHeader() + "\r\n";
  int32_t rebuilt = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    const RowDecision decision = decide(row);
    if (decision.rebuild == Rebuild::Keep) {
      text += row;
      text += "\r\n";
      continue;
    }
    ++rebuilt;
    const std::string indexText = StubRegistryField(row, kCompletionIndexColumn);
    // A blank completion index falls back to the row's position counted from one: the third data
    // row, i = 2, gets 3. A filled one is kept, rounded to a whole number.
    const int32_t completionIndex = TrimView(indexText).empty() ? static_cast<int32_t>(i + 1) : RoundedNumber(indexText);
    const std::string callers = StubRegistryField(row, kCallerIdsColumn);
    const std::string callees = StubRegistryField(row, kCalleeIdsColumn);
    const int32_t depth = RoundedNumber(StubRegistryField(row, kCompletionOverrideDepthColumn));
    const std::string refs = StubRegistryField(row, kCompletionContextRefsColumn);
    if (decision.rebuild == Rebuild::Reopen) {
      AppendCompletionRegistryRow(index, text, row, completionIndex, callers, callees, "NotStarted",
                                  decision.blockedBy, depth, refs, "Yes", "");
    } else {
      AppendCompletionRegistryRowAsIs(text, row, completionIndex, callers, callees, "NotStarted", decision.blockedBy,
                                      depth, refs, "Yes", "");
    }
  }
  // The text holds the kept rows too, since the write replaces the whole file. With nothing
  // rebuilt the file stays untouched and 0 is returned, so callers can tell "no match" from the -1
  // of a failed write.
  if (rebuilt > 0 && !WriteTextFileAtomic(path, text)) return -1;
  return rebuilt;
}

/// The common finish after a rewrite that reopened rows.
void FinishReopen(std::string_view reason, std::string finalMessage, std::string& message) {
  // The two synchronisation calls read the registry, so this must run after the new file is in
  // place. They may use `message` for their own text; the caller's final message is therefore
  // assigned last and is what remains.
  BumpProjectVersion(reason);
  SyncCompletionMetadata(message);
  SyncProgramGraphFromRegistry(message);
  message = std::move(finalMessage);
}

bool RegistryMissing() {
  const std::string path = StubRegistryPath();
  return path.empty() || !FileExists(path);
}

/// Reopens the done rows whose generated body `hollow` judges empty (as-is rebuild); 0 when none.
int32_t ReopenHollowRows(const std::function<bool(std::string_view row)>& hollow, std::string_view reason,
                         std::string_view noneMessage, std::string_view doneMessage, std::string& message) {
  const int32_t count = RewriteRegistry(ReadStubRegistryDataRows(), [&](std::string_view row) {
    // The done test comes first, so the hollow test, which looks up and inspects a body, is not
    // run for unfinished rows.
    return RowIsDone(row) && hollow(row) ? RowDecision{Rebuild::ReopenAsIs, ""} : RowDecision{};
  });
  if (count < 0) {
    message = "Could not write the stub registry.";
    return 0;
  }
  if (count == 0) {
    message = noneMessage;
    return 0;
  }
  FinishReopen(reason, "Reopened " + std::to_string(count) + std::string(doneMessage), message);
  return count;
}

std::string ProcedureOf(std::string_view row) {
  return StubProcedureName(StubRegistryField(row, kStubIdColumn), StubRegistryField(row, kStubNameColumn));
}

}  // namespace

bool ReopenCompletedStub(std::string_view stubId, std::string& message) {
  if (TrimView(stubId).empty()) return false;
  const StubRegistryLock lock;
  if (!lock.held() || RegistryMissing()) return false;
  const int32_t count = RewriteRegistry(ReadStubRegistryDataRows(), [&](std::string_view row) {
    return StubRegistryField(row, kStubIdColumn) == stubId && RowIsDone(row) ? RowDecision{Rebuild::Reopen, ""}
                                                                              : RowDecision{};
  });
  // One test covers three cases: no row has this id, the row is not done, or the write failed. In
  // each of them the version is not bumped and `message` is left as the caller passed it.
  if (count <= 0) return false;
  const std::string id(stubId);
  FinishReopen("Readiness reopened completed stub " + id + ".",
               "Reopened completed stub " + id + " for readiness-driven repair.", message);
  return true;
}

bool OpenBehaviorRepairStub(std::string_view stubId, std::string& message) {
  const std::string wanted = UpperTrim(stubId);
  if (wanted.empty()) return false;
  const StubRegistryLock lock;
  if (!lock.held() || RegistryMissing()) return false;
  std::vector<std::string> rows = ReadStubRegistryDataRows();
  // The target must be found before the rewrite. The rewrite also changes rows in progress, so a
  // positive count would not prove that the wanted stub exists, and an unknown id would park work
  // for nothing.
  const bool found = std::any_of(rows.begin(), rows.end(), [&wanted](const std::string& row) {
    return UpperTrim(StubRegistryField(row, kStubIdColumn)) == wanted;
  });
  if (!found) return false;
  const int32_t count = RewriteRegistry(std::move(rows), [&](std::string_view row) {
    // The target is tested before the in-progress states. If it is itself INWORK, it is reopened
    // with an empty blocked-by text instead of being blocked by its own repair.
    if (UpperTrim(StubRegistryField(row, kStubIdColumn)) == wanted) return RowDecision{Rebuild::Reopen, ""};
    const std::string state = UpperTrim(StubRegistryField(row, kCompletionStateColumn));
    if (state == "INWORK" || state == "DEFERREDBYCALLER") {
      // Parked rows return to NotStarted and carry this text as their blocker while the repair
      // target is open.
      return RowDecision{Rebuild::Reopen, "QualityRepairTargetActive"};
    }
    return RowDecision{};
  });
  if (count < 0) {
    message = "Could not write the stub registry.";
    return false;
  }
  const std::string id(stubId);
  FinishReopen("Readiness opened behavior repair stub " + id + ".", "Opened behavior repair stub " + id + ".", message);
  return true;
}

bool RouteReadinessFailureToRepair(std::string& message) {
  const std::string runtime = ReadinessRuntimePath();
  const std::string kind = UpperTrim(IniRead(runtime, "Readiness", "FailureKind", ""));
  std::string stubId = Trim(IniRead(runtime, "Readiness", "FailureStubId", ""));
  // A failed semantic check is routed only where the readiness run named the target that answers for it.
  const bool namedSemantic = kind == "SEMANTICTESTFAILED" && !stubId.empty();
  // Without a recorded stub the target kind decides: a C project for the 32-bit linker gets
  // S000007, a C project for the x32 compiler or a PB project gets S000001. Other projects have no
  // default and are not routed.
  if (stubId.empty()) {
    const std::string family = ActiveSourceFamily();
    if (family == "C" && IsLinker32Target()) {
      stubId = "S000007";
    } else if ((family == "C" && IsCompilerX32Target()) || family == "PB") {
      stubId = "S000001";
    }
  }
  if (stubId.empty()) return false;
  // Having a stub id is not enough; the kind must be one that a code repair can answer.
  // BUILDFAILED, for example, returns false here even when a default id was chosen above.
  if (!namedSemantic && kind != "BEHAVIORFAILED" && kind != "TESTFAILED" && kind != "MISSINGOUTPUT" &&
      kind != "HOLLOWSOURCE") {
    return false;
  }
  return OpenBehaviorRepairStub(stubId, message);
}

int32_t ReopenEmptyCompletedCStubs(std::string& message) {
  if (ActiveSourceFamily() != "C") return 0;
  const StubRegistryLock lock;
  if (!lock.held() || RegistryMissing()) return 0;
  const CSourceIndex source(CollectCSourceText());
  return ReopenHollowRows(
      [&](std::string_view row) {
        const std::string body = source.FunctionText(ProcedureOf(row));
        // Three kinds of body count as hollow: none found for the procedure, one without a single
        // meaningful statement, and one that is merely a generic status implementation.
        return TrimView(body).empty() || CountMeaningfulCStatements(body) < 1 || IsGenericStatusImplementation(body);
      },
      "Readiness reopened C stubs without implementation.", "No completed C stubs needed source-body recovery.",
      " completed C stubs whose source bodies were empty or comment-only.", message);
}

int32_t RecoverHollowCompletedStubs(std::string& message) {
  const StubRegistryLock lock;
  if (!lock.held() || RegistryMissing()) return 0;
  const bool fixture = IsOfflineTargetFixture();
  // Only a project that readiness once declared ready can have lost its receipt; before that no receipt was
  // ever issued, and reopening every completed row would keep the run from ever reaching readiness.
  std::string receiptMessage;
  // A ready state judged by another contract (a new approved brief, changed runs) declared nothing of this program.
  const std::string runtime = ReadinessRuntimePath();
  const std::string contract = Trim(IniRead(runtime, "Readiness", "Contract", ""));
  // An empty Contract entry is accepted as matching, so a ready state recorded without one still
  // has to be backed by a receipt.
  const bool declaredReady = UpperTrim(IniRead(runtime, "Readiness", "Ready", "No")) == "YES" &&
                             (contract.empty() || contract == RunsContractDigest());
  if (!fixture && declaredReady && !CheckQualityReceipt(receiptMessage)) return ReopenLegacyCompletedRows(message);
  const bool cFamily = ActiveSourceFamily() == "C";
  const CSourceIndex source(cFamily ? CollectCSourceText() : std::string());
  return ReopenHollowRows(
      [&](std::string_view row) {
        // In fixture mode no row is judged hollow, so the rewrite keeps them all, writes nothing
        // and reports the "none needed" message.
        if (fixture) return false;
        const std::string procedure = ProcedureOf(row);
        const std::string body = cFamily ? source.FunctionText(procedure) : ReadGeneratedProcedureText(procedure);
        // A row without child ids is a leaf. The validator is told so together with the body, and
        // its refusal text is not used here.
        const bool leaf = TrimView(StubRegistryField(row, kChildIdsColumn)).empty();
        std::string refusal;
        return !ValidateProcedureBody(body, leaf, refusal);
      },
      "Readiness reopened hollow completed stubs.", "No completed stubs needed source-body recovery.",
      " completed stubs without a current independent quality receipt or real source body.", message);
}

int32_t ReopenLegacyCompletedRows(std::string& message) {
  message.clear();
  const StubRegistryLock lock;
  if (!lock.held() || RegistryMissing()) return 0;
  const int32_t count = RewriteRegistry(ReadStubRegistryDataRows(), [](std::string_view row) {
    // Bodies are not inspected on this path: being done is enough, and the blocked-by text records
    // why the row was reopened.
    return RowIsDone(row) ? RowDecision{Rebuild::Reopen, "QualityReceiptRequired"} : RowDecision{};
  });
  if (count < 0) {
    message = "Could not atomically replace the recovered stub registry.";
    return 0;
  }
  if (count == 0) {
    message = "No completed stubs needed quality-receipt recovery.";
    return 0;
  }
  FinishReopen("Reopened legacy completed rows without an independent quality receipt.",
               "Reopened " + std::to_string(count) + " legacy completed rows because no independent quality receipt was valid.",
               message);
  return count;
}

}  // namespace velmaris
