/*
 * Ties the offline target fixture to its inputs and checks the proof left by its latest attempt.
 * One function digests the scope manifest, program graph and project version; the other reads exit
 * codes and output from the attempt folder and stops at the first missing proof, which it names in
 * the message.
 */
#include "completion/fixture_receipts.h"

#include "completion/attempt_evidence.h"
#include "completion/completion_workspace.h"
#include "definition/target_scope.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "stubs/program_graph.h"

namespace velmaris {

std::string ComputeAssignmentManifestHash() {
  std::string text;
  if (IsOfflineTargetFixture()) {
    text = ReadTextFile(TargetScopeManifestPath()) + ReadTextFile(ProgramGraphCsvPath());
    // The version is added only to real content, so with both files blank the digest does not
    // change with it.
    if (!Trim(text).empty()) text += std::to_string(ReadProjectVersion());
  }
  return Sha256Hex(text);
}

bool CheckOfflineFixtureReceipts(std::string& message) {
  message.clear();
  // False with an empty message means that the check does not apply; each later failure sets a
  // message, so callers can tell the two apart.
  if (!IsOfflineTargetFixture()) return false;
  const std::string folder = ReadLastAttemptFolder();
  if (Trim(folder).empty() || !FolderExists(folder)) {
    message = "Offline target fixture attempt folder is missing.";
    return false;
  }
  const std::string build = JoinPath(folder, "build_exitcode.txt");
  const std::string test = JoinPath(folder, "test_exitcode.txt");
  if (!FileExists(build) || !FileExists(test)) {
    message = "Offline target fixture build/test receipts are missing.";
    return false;
  }
  // An empty or non-numeric receipt proves nothing, so it fails like a non-zero one.
  int64_t buildCode = 0;
  int64_t testCode = 0;
  if (!ReadExitCodeFile(build, buildCode) || !ReadExitCodeFile(test, testCode) || buildCode != 0 || testCode != 0) {
    message = "Offline target fixture build/test receipts are not zero.";
    return false;
  }
  // Upper-casing lets the markers match in any letter case, and either stream may carry them.
  const std::string output =
      UpperText(ReadTextFile(JoinPath(folder, "test_stdout.txt")) + ReadTextFile(JoinPath(folder, "test_stderr.txt")));
  if (output.find("ISO_MODULA2_X86_ACCEPTANCE=PASS") == std::string::npos) {
    message = "Offline target fixture acceptance marker is missing.";
    return false;
  }
  if (output.find("OFFLINE_BUILD_REPAIR=PASS") == std::string::npos) {
    message = "Offline target fixture deliberate build failure and repair marker is missing.";
    return false;
  }
  return true;
}

}  // namespace velmaris
