/*
 * Picks the next stub to complete, marks it in the registry and writes the package and status
 * texts for it. PrepareCompletion drives this: under the registry lock it chooses a master target,
 * resolves it to the active target and rewrites the completion marks. After the lock is released
 * it syncs the graph and dossiers and reads the registry again, so that the package describes the
 * new state. The text builders work on a CompletionRegistry handed to them, and small public
 * wrappers build one from registry text for other callers. The state counts and the code context
 * blocks are assembled from files or registry text on each call.
 */
#include "completion/completion_prepare.h"

#include <array>
#include <vector>

#include "completion/caller_invalidation.h"
#include "completion/completion_workspace.h"
#include "completion/target_selection.h"
#include "completion/toolchain_commands.h"
#include "definition/code_context.h"
#include "definition/preset_store.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/provider_table.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "stubs/program_graph.h"
#include "stubs/program_graph_freeze.h"
#include "stubs/completion_metadata.h"
#include "stubs/pb_stub_renderer.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry_lock.h"
#include "stubs/target_derivation.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

// Goes into the package for all families, which is why the text carries its own condition on the
// root family.
constexpr std::string_view kCallRule =
    "If Root family is C, every actual generated VL_S... callee listed below is a void function. Call it only as a "
    "standalone statement like VL_S000000_Name(); never assign its return value, compare it to zero, or pass "
    "invented arguments.";

// Chosen by BehaviorRepairNotes for stub S000007 of a C linker target. The offsets hang together:
// 64 plus the 4-byte signature gives 68, plus the 20-byte COFF header 88, plus the 224-byte
// optional header 312. The headers fill 512 bytes and the section another 512, hence the 1024-byte
// buffer. Changing one number means recalculating those after it.
constexpr std::string_view kPeWriterNotes =
    "## Active Behavior Repair Notes\r\n"
    "- Work inside the existing void VL_S000007_PEWriter wrapper; child stubs are void and called as plain "
    "statements.\r\n"
    "- Find \"-o\" in g_vl_argc/g_vl_argv by character tests only (the argument is exactly '-', 'o', end; the path "
    "is the next argument); open that path with fopen \"wb\". A missing \"-o\" returns without writing.\r\n"
    "- The input object is the first non-option argument from index 1 (never index 0): read it with fopen/fread "
    "into an 8192-byte buffer and scan for B8 imm32 C3 or B8 imm32 C9 C3; the four immediate bytes are "
    "exit0..exit3 (0 when the pattern is missing, never a forced 7).\r\n"
    "- Fixed image layout: e_lfanew 64, COFF header at 68 (Machine 0x014C, one section, optional header size 224, "
    "Characteristics 0x0102), optional header at 88 (magic 0x010B, SizeOfCode 0x200, AddressOfEntryPoint 0x1000, "
    "BaseOfCode 0x1000, BaseOfData 0x2000, ImageBase 0x00400000, SectionAlignment 0x1000, FileAlignment 0x200, "
    "MajorSubsystemVersion 4, SizeOfImage 0x2000, SizeOfHeaders 0x200, Subsystem 3, StackReserve 0x100000, "
    "StackCommit 0x1000, HeapReserve 0x100000, HeapCommit 0x1000, LoaderFlags 0, 16 data directories), section "
    "header at 312 (\".text\" padded with zero bytes, VirtualSize 6, VirtualAddress 0x1000, SizeOfRawData 0x200, "
    "PointerToRawData 0x200, Characteristics 0x60000020), entry code at 512 as B8 exit0 exit1 exit2 exit3 C3.\r\n"
    "- Write every byte as an explicit buf[index]=value assignment into a zero-initialised buffer of at least 1024 "
    "bytes: no includes, defines, typedefs, helper functions, macros, casts, memcpy, loops over header bytes or "
    "text strings of hex digits. Write with element size 1 and close the file before any child stub is called.\r\n"
    "- The linked probe must run and exit with the probe object's return value (7 for int main(void){return 7;}, "
    "13 for a second probe).\r\n\r\n";

// The same image layout for the PowerBASIC root stub S000001, where 1024 bytes again cover 512 of
// headers and 512 of raw data. The text ends with an empty line because PackageText appends it
// without its section helper.
constexpr std::string_view kPbLinkerNotes =
    "## Active Behavior Repair Notes\r\n"
    "- Parse COMMAND$ for the first non-option .obj input and the exact \"-o\" path; the root is tested as "
    "linker.exe input.obj -o linked.exe and must create linked.exe before returning.\r\n"
    "- The output is a real PE32 i386 image: e_lfanew 64, COFF 68, optional header 88, section header 312, raw "
    "data 512, entry RVA 0x1000, ImageBase 0x00400000, SectionAlignment 0x1000, FileAlignment 0x200, "
    "SizeOfHeaders 0x200, SizeOfImage 0x2000, Subsystem 3, SizeOfCode at least 512, MajorSubsystemVersion at least "
    "4, at least 16 data directories.\r\n"
    "- The entry bytes B8 exit0..exit3 C3 come from the object's return immediate; the probes from return 7 and "
    "return 13 must exit 7 and 13.\r\n"
    "- Build the file as STRING$(1024, CHR$(0)) with MID$ byte writes and save it with OPEN ... FOR BINARY and "
    "PUT$; a missing input or \"-o\" fails without writing a fake success file; write and close the output before "
    "child stubs are called.\r\n\r\n";

// Used when the approved description mentions the success marker or the result file. Both texts
// are also searched for in BehaviorRepairNotes, so a change to either belongs in both places.
constexpr std::string_view kCompilerNotes =
    "## Active Behavior Repair Notes\r\n"
    "- The generated program creates result.txt in its current working directory with exactly two lines, "
    "\"VELMARIS_MINICOMPILER_OK\" and \"VALUE=14\"; stdout alone is not enough.\r\n"
    "- Its output still shows lexer, parser, code generator or IR and result 14 evidence.\r\n"
    "- A root or coordinator target calls its child stubs in order and then writes the two lines with "
    "fopen(\"result.txt\", \"w\").\r\n"
    "- No placeholder or TODO text; child stubs are void and called as statements.\r\n\r\n";

// Text made of blanks alone counts as missing; any other text is returned as it came, without
// trimming.
std::string OrText(std::string_view text, std::string_view fallback) {
  return TrimView(text).empty() ? std::string(fallback) : std::string(text);
}

std::string Field(std::string_view row, int n) { return StubRegistryField(row, n); }

// Returns at most one block of notes, and an empty string when the family, target kind and stub id
// fit none of them, in which case the package simply has no such part.
std::string BehaviorRepairNotes(std::string_view activeId) {
  const std::string family = ActiveSourceFamily();
  std::string_view notes;
  if (family == "C" && IsLinker32Target() && activeId == "S000007") notes = kPeWriterNotes;
  if (family == "PB" && IsLinker32Target() && activeId == "S000001") notes = kPbLinkerNotes;
  if (family == "C" && IsCompilerX32Target()) {
    // The description is read only for a C compiler target. It is upper-cased so that the spelling
    // of the file name does not matter, which is why the searched texts are in capitals.
    const std::string approved = UpperText(ReadTextFile(ApprovedDescriptionPath()));
    if (approved.find("VELMARIS_MINICOMPILER_OK") != std::string::npos ||
        approved.find("RESULT.TXT") != std::string::npos) {
      notes = kCompilerNotes;
    }
  }
  return std::string(notes);
}

// Lists one line per callee, in the order of the row's own column. The line gives the real call
// next to the dossier's declaration, as the two can be written differently.
std::string CalleeLines(const CompletionRegistry& registry, std::string_view activeRow) {
  std::string lines;
  for (const std::string& item : SplitFields(Field(activeRow, kCalleeIdsColumn), ';')) {
    const std::string id = Trim(item);
    const std::string* row = id.empty() ? nullptr : registry.Row(id);
    // Blank parts and ids without a registry row are left out, since there would be no name to
    // build a call from.
    if (row == nullptr) continue;
    const std::string name = Field(*row, kStubNameColumn);
    if (!lines.empty()) lines += "\r\n";
    lines += "- " + id + " " + name + " | Actual generated C call: " + StubProcedureName(id, name) + "();" +
             " | Dossier interface text: " + StubDeclaration(id, name) + " | " + Field(*row, kPurposeSummaryColumn);
  }
  return lines.empty() ? std::string("- (none)") : lines;
}

// Describes the stubs named in contextRefs, sorted by completion index and not in the order given.
// An id without a row still gets its heading, so a broken reference stays visible in the package.
std::string CompletedCallerContextOf(const CompletionRegistry& registry, std::string_view contextRefs) {
  if (TrimView(contextRefs).empty()) return "(none)";
  std::string text;
  for (const std::string& id : SplitFields(OrderIdsByCompletionIndex(registry, contextRefs), ';')) {
    if (TrimView(id).empty()) continue;
    const std::string* row = registry.Row(id);
    const std::string r = row == nullptr ? std::string() : *row;
    text += "### " + id + " " + Field(r, kStubNameColumn) + "\r\n- Completion state: " +
            OrText(Field(r, kCompletionStateColumn), "(unset)") + "\r\n- Purpose: " +
            Field(r, kPurposeSummaryColumn) + "\r\n- Interface: " + Field(r, kInterfaceSummaryColumn) +
            "\r\n- Caller notes: " + registry.todos().For(id, "- ") + "\r\n\r\n";
  }
  return StripTrailingNewlines(text);
}

// Missing commands are written out as "(missing)", so the reader of the package can tell an unset
// command from an empty line.
std::string ExecutionContract(std::string_view activeRow) {
  const std::string owner = Field(activeRow, kOwnerFileColumn);
  return "- Target owner file: " + owner + "\r\n- Target source path: " + ProjectPath("40_Source/" + owner) +
         "\r\n- Suggested symbol: " + Field(activeRow, kStubNameColumn) + "\r\n- Build command: " +
         OrText(BuildCommandForPreset(), "(missing)") + "\r\n- Test command: " +
         OrText(SelectTestCommand(), "(missing)") + "\r\n- Working dir: " + ResolveWorkingDirectory();
}

// Assembles the package from the registry and from files read at this moment, such as the dossier
// and the presets. It changes nothing itself, so the caller must have written the registry and
// synced the dossiers before.
std::string PackageText(const CompletionRegistry& registry, std::string_view masterId, std::string_view activeId,
                        std::string_view callerChain, std::string_view contextRefs,
                        std::string_view deferralReason, int32_t depth) {
  const std::string* masterRow = registry.Row(masterId);
  const std::string* activeRowPtr = registry.Row(activeId);
  // An unknown active id gives an empty row, so the package is still built, with its fields empty,
  // and no null pointer is followed.
  const std::string active = activeRowPtr == nullptr ? std::string() : *activeRowPtr;
  const std::string masterName = masterRow == nullptr ? std::string() : Field(*masterRow, kStubNameColumn);
  std::string text = "# Active Completion Package\r\n\r\n";
  // Appends a title, its body and an empty line to text, which it holds by reference. Parts that
  // bring their own heading are appended directly below.
  auto section = [&text](std::string_view title, std::string_view body) {
    text += std::string(title) + "\r\n" + std::string(body) + "\r\n\r\n";
  };
  section("## Routing", "- Master target: " + std::string(masterId) + " " + masterName + "\r\n- Active target: " +
                            std::string(activeId) + " " + Field(active, kStubNameColumn) +
                            "\r\n- Override depth: " + std::to_string(depth) + "\r\n- Coding provider: " +
                            StageProviderKey("CODING") + "\r\n- Inspector provider: " +
                            StageProviderKey("INSPECTOR"));
  // With no deferral the reason is blank, and the fallback sentence says that master and active
  // are the same.
  section("## Deferral Reason", OrText(deferralReason, "The active target is also the master target."));
  section("## Caller Chain", CallerChainText(registry, callerChain));
  section("## Pending Upstream Todo Items For Active Target", OrText(registry.todos().For(activeId, "- "), "- (none)"));
  section("## Active Target Registry Summary",
          "- Stub ID: " + Field(active, kStubIdColumn) + "\r\n- Stub Name: " + Field(active, kStubNameColumn) +
              "\r\n- Owner File: " + Field(active, kOwnerFileColumn) + "\r\n- Purpose: " +
              Field(active, kPurposeSummaryColumn) + "\r\n- Interface: " + Field(active, kInterfaceSummaryColumn) +
              "\r\n- Caller IDs: " + OrText(Field(active, kCallerIdsColumn), "(none)") + "\r\n- Callee IDs: " +
              OrText(Field(active, kCalleeIdsColumn), "(none)"));
  section("## Direct Lower-Level Stubs This Target May Call",
          std::string(kCallRule) + "\r\n" + CalleeLines(registry, active));
  // Added without the helper because the notes carry their own heading and final empty line, and
  // an empty result must not leave a bare heading behind.
  text += BehaviorRepairNotes(activeId);
  section("## Active Target Dossier",
          ReadTextFile(StubDossierPath(Field(active, kStubIdColumn), Field(active, kStubNameColumn))));
  section("## Completed Caller Context", CompletedCallerContextOf(registry, contextRefs));
  text += ProjectCodeContextBlock() + "\r\n\r\n";
  section("## Toolchain Capability", ToolchainCapabilitySummary());
  section("## Execution Contract", ExecutionContract(active));
  section("## Language Preset Snapshots", "\r\n" + PresetSnapshotsBlock());
  // Cutting the newlines and adding one back makes the text end in a single line break whatever
  // the last section ended with.
  return StripTrailingNewlines(text) + "\r\n";
}

// A short status with the same routing facts as the package, followed by the latest attempt's
// summary when there is one.
std::string StatusText(const CompletionRegistry& registry, std::string_view masterId, std::string_view activeId,
                       std::string_view deferralReason, std::string_view callerChain, std::string_view contextRefs) {
  // A blank id becomes "(none)", while an id without a registry row is still shown, just without a
  // name.
  auto named = [&registry](std::string_view id) {
    if (TrimView(id).empty()) return std::string("(none)");
    const std::string* row = registry.Row(id);
    return std::string(id) + " " + (row == nullptr ? std::string() : Field(*row, kStubNameColumn));
  };
  std::string text = "Master target: " + named(masterId) + "\r\nActive target: " + named(activeId) +
                     "\r\nDeferral reason: " + OrText(deferralReason, "(none)") + "\r\nCaller chain: " +
                     CallerChainText(registry, callerChain) + "\r\nContext refs: " + OrText(contextRefs, "(none)");
  const std::string summary = LatestAttemptSummary();
  if (!summary.empty()) text += "\r\n\r\n" + summary;
  return text + "\r\n";
}

void LogPrepare(std::string_view completionLine, std::string_view workflowLine) {
  AppendLogLine(CompletionLogPath(), completionLine);
  AppendLogLine(JoinPath(ProjectLogsFolder(), "workflow.log"), workflowLine);
}

/// The registry with the previous preparation's marks cleared and the new master and active rows marked.
std::string MarkedRegistryText(const CompletionRegistry& registry, std::string_view master,
                               const CompletionResolution& resolved) {
  // Each row goes through three steps whose order matters: old marks are cleared, then the master
  // is marked, then the active row. Say S000002 was in work and S000004 now defers to S000009: the
  // first returns to NotStarted, the second becomes DeferredByCaller and the third InWork.
  std::string text = StubRegistryHeader() + "\r\n";
  // An estimate of 256 bytes per row that saves repeated growth; longer rows are no problem.
  text.reserve(registry.rows().size() * 256);
  // When the target resolved to itself there is no deferral, and its row is marked only as InWork.
  const bool deferred = !SameTextIgnoringCase(resolved.activeId, master);
  for (const std::string& row : registry.rows()) {
    const std::string id = Field(row, kStubIdColumn);
    std::string state = NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn, "NotStarted"));
    std::string blockedBy = Field(row, kCompletionBlockedByColumn);
    std::string contextRefs = Field(row, kCompletionContextRefsColumn);
    // The depth is not carried over from the old row; only the master and active rows receive one.
    int32_t depth = 0;
    // These two states are marks of an earlier preparation. Without clearing them, more than one
    // row could stay in work at the same time.
    if (state == "InWork" || state == "DeferredByCaller") {
      state = "NotStarted";
      blockedBy.clear();
      contextRefs.clear();
    }
    if (deferred && SameTextIgnoringCase(id, master)) {
      state = "DeferredByCaller";
      blockedBy = resolved.deferralReason;
      depth = resolved.depth;
      contextRefs = resolved.contextRefs;
    }
    // Comes last, so the active row ends as InWork without a blocking reason whatever was set
    // before.
    if (SameTextIgnoringCase(id, resolved.activeId)) {
      state = "InWork";
      blockedBy.clear();
      depth = resolved.depth;
      contextRefs = resolved.contextRefs;
    }
    // The remaining fields are carried over, with the index and the revisit flag brought into a
    // uniform form.
    AppendCompletionRegistryRow(registry.index(), text, row,
                                RoundedNumber(StubRegistryFieldOr(row, kCompletionIndexColumn, "0")),
                                Field(row, kCallerIdsColumn), Field(row, kCalleeIdsColumn), state, blockedBy, depth,
                                contextRefs, NormalizeYesNo(Field(row, kNeedsRevisitColumn), "No"),
                                Field(row, kLastCompletedAtColumn));
  }
  return text;
}

}  // namespace

// Returns true once registry, package and status file are all written. On false the message gives
// the reason, and what was written before the failing step remains. A requested target takes
// precedence over one in work, and that one over the list's own choice.
bool PrepareCompletion(std::string& message, std::string_view requestedTarget) {
  if (!EnsureCompletionWorkspace(message)) return false;
  // The gate is checked before the registry is touched, so a denial leaves the marks alone but is
  // recorded in both logs.
  if (!CheckCompletionStageGate(message)) {
    LogPrepare("Completion prepare denied | " + message, "Completion prepare denied | " + message);
    return false;
  }
  const std::string registryPath = StubRegistryPath();
  std::string master;
  std::string active;
  // Declared outside the locked block because the package built after it still needs the resolved
  // chain, references and depth.
  CompletionResolution resolved;
  {
    // From the read to the last write of the registry (the blocked marks included) no other writer may step in.
    const StubRegistryLock lock;
    if (!lock.held()) {
      message = lock.refusal();
      return false;
    }
    const std::string registryText = ReadTextFile(registryPath);
    const CompletionRegistry registry(registryText);
    master = SelectMasterListTarget(registry);
    // Only provisional: an id found in work becomes the master below, so that started work is
    // continued before something new is chosen.
    active = FindInWorkStubId(registryText);
    // A run with test providers takes its target from the unfinished stubs instead of the master
    // list, unless one is already in work.
    if (CurrentCliRun().UseTestProviders != 0 && active.empty()) master = FindFirstUnfinishedStub(registryText);
    const std::string requested = UpperTrim(requestedTarget);
    if (!requested.empty()) {
      active = requested;
      // The request comes from the caller and is checked against the registry before it can become
      // the master.
      if (registry.Row(active) == nullptr) {
        message = "Requested completion target " + active + " is not present in the active stub registry.";
        return false;
      }
      master = active;
    } else if (!active.empty()) {
      master = active;
    }
    // No target is a failure for the caller, but the message says whether everything is finished
    // or blocked items are in the way. It also replaces the old status text.
    if (master.empty()) {
      message = CountStubsByCompletionState("Blocked", registryText) > 0
                    ? "No runnable completion target is available because blocked items remain."
                    : "No unfinished completion targets remain.";
      WriteReportFile(CompletionStatusPath(), message + "\r\n");
      return false;
    }
    if (!ResolveCompletionTarget(registry, master, resolved)) {
      const std::string reason = TrimView(resolved.message).empty() ? "Completion resolution failed." : resolved.message;
      // Done while the lock is still held, because this marks rows in the registry. The message is
      // set after the call, so the caller reads the reason for the block.
      MarkCompletionBlocked(resolved.blockedList, reason, message);
      message = "Completion blocked: " + reason;
      return false;
    }
    // The whole registry text is replaced in one atomic write, so a reader does not meet a
    // half-written set of marks.
    if (!WriteTextFileAtomic(registryPath, MarkedRegistryText(registry, master, resolved))) {
      message = "Could not write the stub registry.";
      return false;
    }
  }
  // The resolved target can differ from the master, for example when the master has to wait for
  // another stub.
  active = resolved.activeId;
  BumpProjectVersion("Prepared completion target " + active + ".");
  // Projects without a graph file skip the sync. Its outcome does not decide whether the
  // preparation succeeds.
  if (FileExists(ProgramGraphCsvPath())) {
    std::string graphMessage;
    SyncProgramGraphFromRegistry(graphMessage);
  }
  // Must run before the package is built, since PackageText copies the active stub's dossier into
  // it.
  SyncStubDossiers();
  // The registry is read from disk again because the object used under the lock still holds the
  // old marks.
  const std::string registryText = ReadTextFile(registryPath);
  const CompletionRegistry registry(registryText);
  // The status file is written only after the package succeeded, so it does not announce a package
  // that could not be stored.
  const bool written =
      WriteTextFileAtomic(ActiveCompletionPackagePath(),
                          PackageText(registry, master, active, resolved.callerChain, resolved.contextRefs,
                                      resolved.deferralReason, resolved.depth)) &&
      WriteTextFileAtomic(CompletionStatusPath(), StatusText(registry, master, active, resolved.deferralReason,
                                                             resolved.callerChain, resolved.contextRefs));
  // The registry marks stay in place here. A later call that finds the stub in work starts from it
  // again.
  if (!written) {
    message = "Could not write the completion package.";
    return false;
  }
  message = "Prepared completion package. Master target: " + master + ". Active target: " + active + ".";
  LogPrepare(message, "Completion prepare started | master=" + master + " | active=" + active);
  return true;
}

// The temporary registry lives until the whole return expression is finished, so PackageText may
// use it by reference.
std::string BuildActiveCompletionPackage(std::string_view registryText, std::string_view masterId,
                                         std::string_view activeId, std::string_view callerChain,
                                         std::string_view contextRefs, std::string_view deferralReason,
                                         int32_t depth) {
  return PackageText(CompletionRegistry(registryText), masterId, activeId, callerChain, contextRefs, deferralReason,
                     depth);
}

bool CompletionStatusFile(std::string_view registryText, std::string_view masterId, std::string_view activeId,
                          std::string_view deferralReason, std::string_view callerChain,
                          std::string_view contextRefs) {
  return WriteTextFileAtomic(CompletionStatusPath(), StatusText(CompletionRegistry(registryText), masterId, activeId,
                                                                deferralReason, callerChain, contextRefs));
}

// Reads the registry afresh from disk. Code that already holds the text, as PrepareCompletion does
// under its lock, should use the other overload so that both work from the same state.
int32_t CountStubsByCompletionState(std::string_view state) {
  return CountStubsByCompletionState(state, ReadTextFile(StubRegistryPath()));
}

int32_t CountStubsByCompletionState(std::string_view state, std::string_view registryText) {
  const std::string wanted = UpperTrim(state);
  int32_t count = 0;
  ForEachStubRegistryRow(registryText, [&](std::string_view row) {
    // Both sides are upper-cased, so the caller's spelling of the state does not matter. The row's
    // state is normalised first, with NotStarted as the default.
    if (UpperText(NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn, "NotStarted"))) ==
        wanted) {
      ++count;
    }
  });
  return count;
}

std::string CompletionStateCountsText() { return CompletionStateCountsText(ReadTextFile(StubRegistryPath())); }

std::string CompletionStateCountsText(std::string_view registryText) {
  // Pairs the label with the state it counts, and its order is the order of the output. The array
  // size is fixed at 8 and must grow with a new state.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kLines = {{
      {"Not started: ", "NotStarted"},
      {"Deferred: ", "DeferredByCaller"},
      {"In work: ", "InWork"},
      {"Completed: ", "Completed"},
      {"Inspected: ", "Inspected"},
      {"Tested: ", "Tested"},
      {"Certified: ", "Certified"},
      {"Blocked: ", "Blocked"},
  }};
  std::vector<int32_t> counts(kLines.size(), 0);
  ForEachStubRegistryRow(registryText, [&](std::string_view row) {
    const std::string state = NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn, "NotStarted"));
    for (size_t i = 0; i < kLines.size(); ++i) {
      // An exact comparison, which relies on the normalised spelling being the one in the table. A
      // state that is not listed is counted nowhere.
      if (state == kLines[i].second) ++counts[i];
    }
  });
  std::string text;
  for (size_t i = 0; i < kLines.size(); ++i) {
    // The separator goes before each line but the first, so the text ends without a line break.
    if (i > 0) text += "\r\n";
    text += std::string(kLines[i].first) + std::to_string(counts[i]);
  }
  return text;
}

std::string CompletedCallerContext(std::string_view registryText, std::string_view contextRefs) {
  return CompletedCallerContextOf(CompletionRegistry(registryText), contextRefs);
}

// Gathers the Markdown files of 25_CodeContext in listing order, each under its file name. The
// heading stays even when the folder holds none.
std::string ProjectCodeContextBlock() {
  std::string text = "## Project Code Context\r\n\r\n";
  const std::string folder = ProjectPath("25_CodeContext");
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind != PathKind::File || !MatchesPattern(entry.name, "*.md")) continue;
    text += "### " + entry.name + "\r\n" + ReadTextFile(JoinPath(folder, entry.name)) + "\r\n\r\n";
  }
  return StripTrailingNewlines(text);
}

// Goes through the language list and adds one context per language, from the project's snapshot if
// it exists and otherwise from the preset itself. A language with neither adds nothing.
std::string PresetSnapshotsBlock() {
  std::string text;
  int32_t number = 0;
  for (const std::string& line : SplitLines(ReadTextFile(LanguagesListPath()))) {
    if (TrimView(line).empty()) continue;
    // Counted for each non-blank line, even one that adds no text, because the number is part of
    // the snapshot lookup. Counting only the hits would shift the languages after a miss to other
    // folders.
    ++number;
    std::string word = Trim(line);
    // Accepts a list written with bullet marks: "- C" becomes "C".
    if (word.rfind("- ", 0) == 0) word = Trim(word.substr(2));
    const std::string canonical = CanonicalLanguageName(word);
    // A word without a canonical name is used as it stands, so a language the program does not
    // know can still have a snapshot.
    const std::string language = canonical.empty() ? word : canonical;
    const std::string snapshot = PresetSnapshotFolder(language, number);
    if (!snapshot.empty() && FolderExists(snapshot)) {
      const std::string display =
          IniRead(PresetSnapshotConfigPath(language, number), "Snapshot", "PresetDisplayName", language);
      text += ComposeLanguageCodeContext(snapshot, display, language, true) + "\r\n\r\n";
      // The snapshot wins, and the preset must not be added a second time for the same language.
      continue;
    }
    const std::string key = ResolvePresetKey(language);
    if (!key.empty() && FolderExists(PresetFolder(key))) {
      text += ComposeLanguageCodeContext(PresetFolder(key), GetPresetDisplayName(key), language, false) + "\r\n\r\n";
    }
  }
  return text.empty() ? std::string("(no preset snapshots applied)") : text;
}

}  // namespace velmaris
