/*
 * Produces fixed answer texts for the registry's in-work stub. Start-up stores the entry function
 * among the test provider's answers; when called, it reads the registry, finds the row and picks a
 * root patch, a result-writer comment or a fallback patch. The root and fallback builders check
 * the run's test-provider switch themselves and give an empty text when it is off.
 */
#include "stubs/deterministic_patches.h"

#include <string>

#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/test_provider.h"
#include "stubs/completion_metadata.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

}  // namespace

std::string DeterministicCodePatch() {
  // Both lookups use this one read, so the StubID and its row come from the same state of the
  // registry.
  const std::string registry = ReadTextFile(StubRegistryPath());
  const std::string row = FindStubRegistryRow(registry, FindInWorkStubId(registry));
  if (row.empty()) return {};
  const std::string targetFile = "40_Source\\" + StubRegistryField(row, kOwnerFileColumn);
  const std::string symbol =
      StubProcedureName(StubRegistryField(row, kStubIdColumn), StubRegistryField(row, kStubNameColumn));
  // Tested before output ownership, so a root coordinator that also owns the output gets the root
  // patch.
  if (UpperTrim(StubRegistryField(row, kStubIdColumn)) == "S000001" &&
      UpperTrim(StubRegistryField(row, kNodeRoleColumn)) == "COORDINATOR") {
    return DeterministicRootPatch(targetFile, symbol);
  }
  if (ClassifyOutputOwner(row)) return DeterministicWriterComment(targetFile, symbol);
  return BuildNonOutputFallbackAnswer(row);
}

std::string DeterministicRootPatch(std::string_view targetFile, std::string_view symbol) {
  if (CurrentCliRun().UseTestProviders == 0) return {};
  std::string patch;
  for (const std::string& line : {"TARGETFILE:" + std::string(targetFile), std::string("MODE:ReplaceProcedureBody"),
                                  "SYMBOL:" + std::string(symbol),
                                  std::string("CODE:' Deterministic QRZB64 root implementation")}) {
    patch.append(line);
    patch.append(kCrLf);
  }
  return patch;
}

std::string DeterministicWriterComment(std::string_view targetFile, std::string_view symbol) {
  std::string comment;
  for (const std::string& line : {"' Deterministic result writer for " + std::string(symbol),
                                  "' Owner file: " + std::string(targetFile),
                                  std::string("' Emit the exact result contract and no generic ready/completed text.")}) {
    comment.append(line);
    comment.append(kCrLf);
  }
  return comment;
}

std::string BuildNonOutputFallbackAnswer(std::string_view registryRow) {
  if (CurrentCliRun().UseTestProviders == 0 || ActiveSourceFamily() != "PB") return {};
  // DeterministicCodePatch has already ruled out output owners by this point; the test here covers
  // direct callers.
  if (ClassifyOutputOwner(registryRow)) return {};
  const std::string targetFile = "40_Source\\" + StubRegistryField(registryRow, kOwnerFileColumn);
  const std::string symbol = StubProcedureName(StubRegistryField(registryRow, kStubIdColumn),
                                               StubRegistryField(registryRow, kStubNameColumn));
  // The sum in the patch is 2 + 3 + 8 - 1 + 4 = 16, so its <> 15 test holds and V_OK ends as -1.
  return JoinLines({"TARGETFILE:" + targetFile, "MODE:ReplaceProcedureBody", "SYMBOL:" + symbol,
                    "CODE:LOCAL V_OK AS LONG", "V_OK = 0", "IF (2 + 3 + 8 - 1 + 4 * 1) <> 15 THEN V_OK = -1",
                    "BUILD_NOTES:Deterministic non-output fallback uses local validation only and preserves "
                    "result.txt ownership."});
}

// Stores the function and not its text, so the registry and the run's switches are read anew on
// each call.
void InstallDeterministicPatches() { TestProviderAnswers().basicCodePatch = DeterministicCodePatch; }

}  // namespace velmaris
