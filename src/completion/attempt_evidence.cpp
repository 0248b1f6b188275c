/*
 * Writes the records of a completion attempt, keeps a cycle file that counts repeats without
 * progress, and later judges whether the latest attempt counts as proof. The writing side stores
 * target, verdict, project version, origin and manifest hashes in the attempt folder. The checking
 * side finds that folder again through the last-attempt record and compares the stored values with
 * the current state and the caller's expectations, so evidence goes stale once the project version
 * or behavior manifest changes. The key names are the only link between both sides and must be
 * changed together.
 */
#include "completion/attempt_evidence.h"

#include <charconv>

#include "completion/completion_workspace.h"
#include "completion/fixture_receipts.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/provider_table.h"
#include "foundation/run_cancel.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/numeric_text.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "stubs/productive_evidence.h"

namespace velmaris {
namespace {

bool TestProvidersInUse() { return CurrentCliRun().UseTestProviders != 0; }

// Keeps a text of several lines inside one INI value, since a line break would end the value and
// turn the rest into lines of their own. "a\r\nb" becomes "a || b".
std::string OneLine(std::string_view text) { return ReplaceAll(text, "\r\n", " || "); }

// Tries up to three sources in turn, and a later one is asked only while the hash is still blank,
// so a value bound in the runtime section wins. The result may stay blank, for example with test
// providers on and a target that is no offline fixture.
std::string AssignmentHashForEvidence() {
  if (!TestProvidersInUse()) {
    std::string ignored;
    // Called for its side effect, so its message is dropped. It has to run before the runtime
    // value is read below.
    WriteIndependentBehaviorManifest(ignored);  // binds AssignmentManifestHash into [Execution] while it is empty
  }
  std::string hash = ExecutionRuntimeValue("AssignmentManifestHash");
  if (Trim(hash).empty() && !TestProvidersInUse()) hash = ComputeDefinitionAssignmentHash();
  if (Trim(hash).empty() && IsOfflineTargetFixture()) hash = ComputeAssignmentManifestHash();
  return hash;
}

// Hashes the manifest as it stands on disk at the moment of the call. The writer stores this value
// and the check computes it again, so an edit in between breaks the match.
std::string BehaviorManifestHash() { return Sha256Hex(ReadTextFile(IndependentBehaviorManifestPath())); }

bool Fail(std::string& message, std::string_view text) {
  message = std::string(text);
  return false;
}

}  // namespace

std::string QualityCyclePath() { return ProjectPath("70_Readiness/QualityCycle.cfg"); }

// Each write takes a fresh QualityCycleId from the clock, even when the no-progress count carries
// on. The folder is made first, and if that fails no write is tried.
bool WriteQualityCycle(const QualityCycleRecord& r) {
  const std::string path = QualityCyclePath();
  if (path.empty()) return false;
  std::string text = "[QualityCycle]\r\n";
  text += "QualityCycleId=QC-" + SafeIdentifier(TimeStampText()) + "\r\n";
  text += "LastCandidateHash=" + r.candidateHash + "\r\n";
  text += "LastFailureFingerprint=" + r.failureFingerprint + "\r\n";
  text += "NoProgressCount=" + std::to_string(r.noProgressCount) + "\r\n";
  text += "QualityStatus=" + r.status + "\r\n";
  text += "LastFailure=" + OneLine(r.lastFailure) + "\r\n";
  text += "LastUpdated=" + TimeStampText() + "\r\n";
  return MakeFolderTree(ParentFolder(path)) && WriteTextFileAtomic(path, text);
}

int32_t QualityCycleNoProgressCount() {
  const std::string path = QualityCyclePath();
  if (path.empty()) return 0;
  return RoundedNumber(IniRead(path, "QualityCycle", "NoProgressCount", "0"));
}

// Test providers outrank the runtime value. A blank or unknown runtime value counts as Provider.
std::string CurrentCandidateOrigin() {
  if (TestProvidersInUse()) return "TestFixture";
  if (UpperTrim(ExecutionRuntimeValue("CandidateOrigin")) == "RECOVERYFALLBACK") return "RecoveryFallback";
  return "Provider";
}

std::string LastAttemptCandidateOrigin() {
  const std::string origin = CurrentCandidateOrigin();
  // A fixture or fallback run settles the origin without looking at the disk. Only a Provider run
  // can be overruled by what the attempt recorded.
  if (origin != "Provider") return origin;
  const std::string lastAttempt = Trim(ReadLastAttemptFolder());
  if (lastAttempt.empty()) return "Provider";
  const std::string evidencePath = JoinPath(lastAttempt, "attempt_evidence.cfg");
  if (!FileExists(evidencePath)) return "Provider";
  const std::string attemptOrigin = IniRead(evidencePath, "AttemptEvidence", "CandidateOrigin", "Provider");
  return Trim(attemptOrigin).empty() ? origin : attemptOrigin;
}

void WriteAttemptEvidence(std::string_view attemptFolder, std::string_view target, std::string_view touchedFiles,
                          std::string_view verdict, std::string_view summary) {
  if (Trim(attemptFolder).empty()) return;
  const std::string version = std::to_string(ReadProjectVersion());
  // The order of the rows matters: a braced list is evaluated from left to right, so
  // AssignmentHashForEvidence, which may write the behavior manifest, runs before
  // BehaviorManifestHash reads it. InspectorMode is derived from the wording of the summary, not
  // from a flag. The fixed file names are recorded whether or not those files exist.
  const std::pair<const char*, std::string> keys[] = {
      {"ActiveTargetId", std::string(target)},
      {"TouchedFiles", ReplaceAll(touchedFiles, "\r\n", ";")},
      {"InspectVerdict", std::string(verdict)},
      {"Status", OneLine(summary)},
      {"Prompt", "coding_prompt.md"},
      {"CodingResult", "coding_result.md"},
      {"MutationResult", "mutation_result.md"},
      {"BuildStdout", "build_stdout.txt"},
      {"BuildStderr", "build_stderr.txt"},
      {"BuildExitCode", "build_exitcode.txt"},
      {"TestStdout", "test_stdout.txt"},
      {"TestStderr", "test_stderr.txt"},
      {"TestExitCode", "test_exitcode.txt"},
      {"InspectResult", "inspect_result.md"},
      {"InspectorMode",
       UpperText(summary).find("DETERMINISTIC NATIVE GATE") != std::string::npos ? "DeterministicNativeGate"
                                                                                 : "Provider"},
      {"CandidateOrigin", CurrentCandidateOrigin()},
      {"ProviderKey", StageProviderKey("Coding")},
      {"Provider", "Provider"},
      {"TestFixture", "TestFixture"},
      {"RecoveryFallback", "RecoveryFallback"},
      {"AssignmentManifestHash", AssignmentHashForEvidence()},
      {"BehaviorManifestHash", BehaviorManifestHash()},
      {"SourceVersion", version},
      {"QualityCycleId", IniRead(QualityCyclePath(), "QualityCycle", "QualityCycleId", "")},
      {"ProjectVersion", version},
      {"LastUpdated", TimeStampText()},
  };
  std::string text = "[AttemptEvidence]\r\n";
  for (const auto& [key, value] : keys) text += std::string(key) + "=" + value + "\r\n";
  // Without the file the completion check that reads it fails as missing evidence.
  WriteReportFile(JoinPath(attemptFolder, "attempt_evidence.cfg"), text);
}

void WriteAttemptMetrics(std::string_view attemptFolder, std::string_view target, const AttemptCounts& counts,
                         std::string_view reason, bool approved) {
  if (Trim(attemptFolder).empty()) return;
  // The first attempt is no repair: 3 attempts give 2 repairs, while 1 or 0 give 0.
  const int32_t repairs = counts.attempts >= 2 ? counts.attempts - 1 : 0;
  std::string text = "[AttemptMetrics]\r\n";
  text += "ActiveTargetId=" + std::string(target) + "\r\n";
  text += "AttemptCount=" + std::to_string(counts.attempts) + "\r\n";
  text += "ProviderFailureCount=" + std::to_string(counts.providerFailures) + "\r\n";
  text += "BuildFailureCount=" + std::to_string(counts.buildFailures) + "\r\n";
  text += "TestFailureCount=" + std::to_string(counts.testFailures) + "\r\n";
  text += "RepairAttemptCount=" + std::to_string(repairs) + "\r\n";
  text += std::string("TerminalState=") + (approved ? "Completed" : "Blocked") + "\r\n";
  text += "TerminalReason=" + OneLine(reason) + "\r\n";
  text += "LastUpdated=" + TimeStampText() + "\r\n";
  WriteReportFile(JoinPath(attemptFolder, "attempt_metrics.cfg"), text);
}

void UpdateQualityCycle(std::string_view target, std::string_view failureText) {
  if (Trim(target).empty()) return;
  QualityCycleRecord r;
  r.candidateHash = Sha256Hex(ReadTextFile(RootSourcePath()));
  r.failureFingerprint = Sha256Hex(failureText);
  const std::string path = QualityCyclePath();
  // The old hashes have to be read before WriteQualityCycle replaces the file. Both must match, so
  // a changed source with the same failure, or a new failure from the same source, counts as
  // progress.
  const bool same = SameDigest(r.candidateHash, IniRead(path, "QualityCycle", "LastCandidateHash", "")) &&
                    SameDigest(r.failureFingerprint, IniRead(path, "QualityCycle", "LastFailureFingerprint", ""));
  // The count holds repeats, not failures. Four identical failures in a row after a change give 0,
  // 1, 2 and 3, and the fourth is the first to reach PausedNoProgress below.
  r.noProgressCount = same ? QualityCycleNoProgressCount() + 1 : 0;
  const std::string upper = UpperText(failureText);
  // Cancellation is tested first, so a cancelled run is not put down to a provider or toolchain
  // that its text happens to name. Those external causes in turn outrank the no-progress pause.
  if (CancelRequested()) {
    r.status = "Cancelled";
  } else if (upper.find("PROVIDER") != std::string::npos || upper.find("TOOLCHAIN") != std::string::npos ||
             upper.find("NO BUILD") != std::string::npos) {
    r.status = "BlockedExternal";
  } else {
    r.status = r.noProgressCount < 3 ? "NotReady" : "PausedNoProgress";
  }
  r.lastFailure = std::string(failureText);
  WriteQualityCycle(r);
}

bool ReadExitCodeFile(std::string_view path, int64_t& value) {
  std::string text;
  if (!ReadFileBytes(ToDiskPath(path), text)) return false;
  const std::string trimmed = Trim(TrimLine(text));
  if (trimmed.empty()) return false;
  const char* end = trimmed.data() + trimmed.size();
  // from_chars stops at the first character that is no digit, so the test against the end is what
  // refuses "12abc". In that case 12 has already been stored in value, so callers must look at the
  // result first. A number too large for 64 bits also returns false.
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// The first failing check sets the message and ends the run, so the order decides which reason is
// reported: identity, version, origin, manifest bindings, verdict, then build and test. On success
// the message is left as it was.
bool CheckLatestAttemptEvidence(std::string_view target, std::string_view expectedVerdict, std::string& message) {
  const std::string folder = ReadLastAttemptFolder();
  if (Trim(folder).empty() || !FolderExists(folder)) return Fail(message, "Latest completion attempt folder is missing.");
  const std::string evidence = JoinPath(folder, "attempt_evidence.cfg");
  if (!FileExists(evidence)) return Fail(message, "Latest completion attempt evidence is missing: " + evidence);
  auto value = [&](std::string_view key, std::string_view def = "") {
    return IniRead(evidence, "AttemptEvidence", key, def);
  };
  if (UpperTrim(value("ActiveTargetId")) != UpperTrim(target)) {
    return Fail(message, "Latest completion attempt evidence belongs to a different target.");
  }
  // A missing key reads as -1 and fails. The negated comparison also refuses a value that is not a
  // number, which a plain "version <= 0" would let through.
  const double version = NumberValue(value("ProjectVersion", "-1"));
  if (!(version > 0)) return Fail(message, "Latest completion attempt evidence does not record a valid project version.");
  if (version != static_cast<double>(ReadProjectVersion())) {
    return Fail(message, "Latest completion attempt evidence is not fresh for the current project version.");
  }
  // A missing origin reads as blank here and is not taken for PROVIDER, unlike in
  // LastAttemptCandidateOrigin, where the default is Provider.
  const std::string origin = UpperTrim(value("CandidateOrigin"));
  if (origin != "PROVIDER") {
    std::string receiptMessage;
    // The receipts are checked only after target and origin both fit, so receiptMessage stays
    // empty in the other cases and the general message is used.
    const bool fixtureOk = IsOfflineTargetFixture() && origin == "TESTFIXTURE" && CheckOfflineFixtureReceipts(receiptMessage);
    if (!fixtureOk) {
      return Fail(message, !receiptMessage.empty() ? receiptMessage
                                                   : "Fixture and recovery-fallback candidates cannot be accepted as "
                                                     "production completion evidence.");
    }
  }
  const std::string assignment = Trim(value("AssignmentManifestHash"));
  // Evidence is bound by an assignment hash equal to the runtime one. A fixture attempt may
  // instead rest on a recorded behavior hash, whose value the next check compares.
  const bool bound = (!assignment.empty() && assignment == Trim(ExecutionRuntimeValue("AssignmentManifestHash"))) ||
                     (IsOfflineTargetFixture() && origin == "TESTFIXTURE" && !Trim(value("BehaviorManifestHash")).empty());
  if (!bound) return Fail(message, "Latest completion attempt evidence is not bound to the current assignment manifest.");
  if (!SameDigest(Trim(value("BehaviorManifestHash")), BehaviorManifestHash())) {
    return Fail(message, "Latest completion attempt evidence is not bound to the current behavior manifest.");
  }
  const std::string verdict = UpperTrim(value("InspectVerdict"));
  // The verdict must be the expected one and an approval as well, so expecting REJECT cannot pass.
  // A recorded ApproveWithNotes also fails when Approve is expected.
  if (verdict != UpperTrim(expectedVerdict) || (verdict != "APPROVE" && verdict != "APPROVEWITHNOTES")) {
    return Fail(message, "Latest completion attempt evidence does not contain an approving inspector verdict.");
  }
  // An exit-code file that is missing, empty or not a number proves nothing.
  int64_t code = 0;
  if (!ReadExitCodeFile(JoinPath(folder, "build_exitcode.txt"), code) || code != 0) {
    return Fail(message, "Latest completion attempt build exit code is not zero.");
  }
  // Tested before the test exit code, so an attempt without a test command gets this reason
  // whatever its exit code is. The notice may stand in either stream.
  const std::string testOutput =
      UpperText(ReadTextFile(JoinPath(folder, "test_stdout.txt")) + ReadTextFile(JoinPath(folder, "test_stderr.txt")));
  if (testOutput.find("NO TEST COMMAND CONFIGURED") != std::string::npos) {
    return Fail(message, "Latest completion attempt has no configured runtime test command.");
  }
  if (!ReadExitCodeFile(JoinPath(folder, "test_exitcode.txt"), code) || code != 0) {
    return Fail(message, "Latest completion attempt test exit code is not zero.");
  }
  return true;
}

}  // namespace velmaris
