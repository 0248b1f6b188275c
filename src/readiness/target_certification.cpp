/*
 * Decides whether a target-scoped project may be certified, stopping at the first obstacle and
 * leaving it in the message. CheckTargetCompletion starts with the implementation surface, which
 * covers source text, build and test commands and README, and then goes through the oracle's
 * origin, the requirement map, the evidence ledger, the native exit codes and finally the registry
 * rows. Projects that are not target-scoped pass both checks at once with an empty message.
 * Nothing is built or tested here: the receipts must already exist in the readiness evidence
 * folder.
 */
#include "readiness/target_certification.h"

#include "definition/target_scope.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "completion/attempt_evidence.h"
#include "readiness/readiness_files.h"
#include "readiness/requirement_evidence.h"
#include "readiness/source_inspection.h"
#include "stubs/productive_evidence.h"
#include "stubs/program_graph.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

bool Fail(std::string& message, std::string text) {
  message = std::move(text);
  return false;
}

// Makes spelling variants comparable: CODE_GEN, CODE-GEN and CODE GEN all become CODEGEN. Tabs and
// line breaks stay, so a name split over two lines does not match.
std::string Reduced(std::string_view text) {
  std::string reduced;
  for (char c : text) {
    if (c != ' ' && c != '_' && c != '-') reduced += c;
  }
  return reduced;
}

bool HasModulaSource(const std::string& folder) {
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind != PathKind::File) continue;
    for (const char* mask : {"*.mod", "*.def", "*.m2"}) {
      if (MatchesPattern(entry.name, mask)) return true;
    }
  }
  return false;
}

/// The failure of one registry row of a target project, or empty.
std::string RowFailure(std::string_view row) {
  const std::string id = StubRegistryField(row, kStubIdColumn);
  // Both columns must agree: a completed state without YES in the implementation-ready column
  // still blocks, and so does the reverse.
  if (!IsCompletionDone(Trim(StubRegistryField(row, kCompletionStateColumn))) ||
      UpperTrim(StubRegistryField(row, kImplementationReadyColumn)) != "YES") {
    return "Target completion is blocked because source target " + id +
           " has no completed implementation and independent test evidence.";
  }
  const std::string owner = SourceFilePath(Trim(StubRegistryField(row, kOwnerFileColumn)));
  if (Trim(StubRegistryField(row, kOwnerFileColumn)).empty() || owner.empty() || !FileExists(owner)) {
    return "Target completion source is missing for " + id + ".";
  }
  // The whole owner file is searched, not just the stub's own procedure, and as plain substrings
  // in any letter case. A marker inside a comment or a longer word therefore blocks too, for every
  // stub that shares the file.
  const std::string upper = UpperText(ReadTextFile(owner));
  for (const char* marker : {"TODO", "NOT IMPLEMENTED", "SUBSET", "STUB ONLY", "PLACEHOLDER"}) {
    if (upper.find(marker) != std::string::npos) {
      return "Target completion source contains a placeholder or subset marker: " + owner;
    }
  }
  return {};
}

}  // namespace

bool SurfaceProved(std::string_view sourceText, std::string_view surface) {
  const std::string upper = UpperText(sourceText);
  const std::string wanted = UpperTrim(surface);
  // A blank surface demands nothing and counts as proved. The plain search comes first; the
  // reduced one then lets SYMBOL TABLE be proved by symbol_table, since both become SYMBOLTABLE.
  if (wanted.empty() || upper.find(wanted) != std::string::npos) return true;
  const std::string reducedWanted = Reduced(wanted);
  if (Reduced(upper).find(reducedWanted) != std::string::npos) return true;
  return reducedWanted == "CODEGEN" && upper.find("CODE GENERATOR") != std::string::npos;
}

std::string CollectTargetSourceText() {
  std::string text = CollectCSourceText();
  const std::string folder = SourceFolder();
  if (folder.empty()) return text;
  for (const char* mask : {"*.mod", "*.def", "*.m2"}) {
    for (const FolderEntry& entry : ListFolder(folder)) {
      if (entry.kind != PathKind::File || !MatchesPattern(entry.name, mask)) continue;
      text += "\r\n";
      text += ReadTextFile(JoinPath(folder, entry.name));
    }
  }
  return text;
}

bool CheckTargetImplementationSurface(std::string& message) {
  message.clear();
  if (!IsTargetScopedProject()) return true;
  // The fixture is refused before any file is looked at, so even a complete source tree cannot
  // certify it.
  if (IsOfflineTargetFixture()) {
    return Fail(message, "Offline target fixture is workflow-only and cannot certify the ISO Modula-2 implementation.");
  }
  const std::string folder = SourceFolder();
  if (folder.empty() || !FolderExists(folder)) return Fail(message, "Target implementation source folder is missing.");
  const std::string source = CollectTargetSourceText();
  // The manifest value is a list separated by semicolons. Blank entries, such as the one after a
  // trailing semicolon, are skipped, and an empty list requires no surface.
  for (const std::string& entry : SplitFields(TargetManifestValue("Toolchain", "RequiredImplementationSurface"), ';')) {
    const std::string surface = UpperTrim(entry);
    if (surface.empty()) continue;
    if (!SurfaceProved(source, surface)) {
      return Fail(message, "Target implementation source does not prove the required surface: " + surface + ".");
    }
  }
  const std::string buildCommand = ProjectPath("build/build_toolchain.cmd");
  if (!FileExists(buildCommand)) {
    return Fail(message, "Target implementation build command is missing: " + buildCommand + ".");
  }
  // Either spelling of the folder is enough, which matters where file names are case-sensitive.
  if (!FileExists(ProjectPath("tests/run_all.ps1")) && !FileExists(ProjectPath("Tests/run_all.ps1"))) {
    return Fail(message, "Target implementation test command is missing: tests\\run_all.ps1.");
  }
  const bool namesStages = source.find("LEXER") != std::string::npos && source.find("PARSER") != std::string::npos &&
                           source.find("CODEGEN") != std::string::npos;
  if (!HasModulaSource(folder) && !namesStages) {
    return Fail(message,
                "Target implementation has neither Modula-2 source artifacts nor lexer/parser/codegen implementation "
                "evidence.");
  }
  const std::string readme = UpperText(ReadTextFile(ProjectPath("README.txt")));
  if (readme.find("SOURCE STUB") != std::string::npos || readme.find("WORKFLOW-ONLY") != std::string::npos) {
    return Fail(message,
                "Target implementation README still identifies the generated source as a stub or workflow-only "
                "fixture.");
  }
  return true;
}

bool CheckTargetCompletion(std::string& message) {
  message.clear();
  if (!IsTargetScopedProject()) return true;
  if (!CheckTargetImplementationSurface(message)) return false;
  // The default is empty, so a missing file or key blocks in the same way as a different origin.
  if (UpperTrim(IniRead(IndependentOraclePath(), "IndependentOracle", "CandidateOrigin", "")) != "PROVIDER") {
    return Fail(message, "Target completion is blocked because independent evidence is not provider-origin.");
  }
  if (!FileExists(RequirementMapPath())) {
    return Fail(message, "Target completion is blocked because the ProgramGraph requirement map is missing.");
  }
  // The ledger's failure is collected separately so that it can be appended to the blocking
  // message as its cause.
  std::string evidenceMessage;
  if (!CheckRequirementEvidence(evidenceMessage)) {
    return Fail(message, "Target completion is blocked because independent evidence is missing: " + evidenceMessage);
  }
  const std::string evidence = ReadinessEvidenceFolder();
  const std::string buildReceipt = JoinPath(evidence, "build_exitcode.txt");
  const std::string testReceipt = JoinPath(evidence, "test_exitcode.txt");
  if (!FileExists(buildReceipt) || !FileExists(testReceipt)) {
    return Fail(message, "Target completion is blocked because native build/test receipts are missing.");
  }
  // Zero is also the passing code, so the values alone cannot show that a receipt was read; the
  // result of each read must be tested before its code.
  int64_t buildCode = 0;
  int64_t testCode = 0;
  // An empty or unreadable receipt proves nothing: it blocks like a failed step.
  if (!ReadExitCodeFile(buildReceipt, buildCode) || !ReadExitCodeFile(testReceipt, testCode) || buildCode != 0 ||
      testCode != 0) {
    return Fail(message, "Target completion is blocked because native build/test did not pass.");
  }
  for (const std::string& row : ReadStubRegistryDataRows()) {
    // The message doubles as the row's result: empty means the row passed and the loop goes on,
    // otherwise it already holds the text to return.
    message = RowFailure(row);
    if (!message.empty()) return false;
  }
  // Success also sets a message here, so a caller must go by the return value and not by whether
  // the message is empty.
  message = "Target source, native receipts, and independent evidence are complete.";
  return true;
}

}  // namespace velmaris
