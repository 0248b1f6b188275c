/*
 * Decides whether a completion attempt is approved and, separately, whether its target has
 * independent proof. The inspection first tries a deterministic gate over the attempt's files; if
 * that does not hold, it builds a prompt from the same folder, asks the inspector provider and
 * reduces the free-form answer to one verdict. A non-blank answer without a readable verdict gets
 * one more request, and a second failure of that kind is marked by a message prefix that callers
 * can test. An approval from the provider must still survive checks of its summary and of the
 * source text. The oracle check works on project-wide files and ties them to target, manifest and
 * project version.
 */
#include "completion/attempt_inspection.h"

#include <vector>

#include "completion/coding_prompt.h"
#include "completion/completion_mutation.h"
#include "completion/completion_text.h"
#include "completion/completion_workspace.h"
#include "completion/fixture_receipts.h"
#include "completion/native_c_oracle.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/provider_table.h"
#include "foundation/result_contracts.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/numeric_text.h"
#include "providers/provider_dispatch.h"
#include "providers/answer_cleaning.h"
#include "providers/answer_refusal.h"
#include "providers/tagged_sections.h"
#include "providers/verdict_reader.h"
#include "stubs/productive_evidence.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

using detail::ContainsAnyText;
using detail::ContainsText;

constexpr std::string_view kCrLf = "\r\n";

std::string AttemptFile(std::string_view folder, std::string_view name) { return ReadTextFile(JoinPath(folder, name)); }

bool Fail(std::string& message, std::string_view text) {
  message = std::string(text);
  return false;
}

// Returns an empty path when the registry has no row for the target. The inspection then goes on
// with an empty excerpt instead of failing.
std::string OwnerFilePath(std::string_view target) {
  const std::string row = FindStubRegistryRow(ReadTextFile(StubRegistryPath()), target);
  if (row.empty()) return {};
  return ProjectPath("40_Source\\" + StubRegistryField(row, kOwnerFileColumn));
}

bool NativeGateHolds(std::string_view folder, std::string_view ownerPath, std::string_view excerpt) {
  if (CurrentCliRun().UseTestProviders != 0) return false;
  if (Trim(TrimLine(AttemptFile(folder, "build_exitcode.txt"))) != "0") return false;
  if (Trim(TrimLine(AttemptFile(folder, "test_exitcode.txt"))) != "0") return false;
  const std::string resultPath = JoinPath(folder, "test_result.txt");
  // The contract is checked against the owner path, so a result file alone is not enough.
  if (!FileExists(resultPath) || !ResultContractSatisfied(ReadTextFile(resultPath), ownerPath)) return false;
  const std::string upper = UpperText(excerpt);
  return ContainsText(upper, "#COMPILE EXE") && ContainsText(upper, "FUNCTION PBMAIN") &&
         ContainsText(upper, "RESULT.TXT") && !ContainsAnyText(upper, {"TODO", "MSGBOX"});
}

// Puts the rules first, then the approved definition, the syntax context, the attempt's files and
// the source. A label is written even when its file yields no text, so the inspector can see that
// the evidence is empty and apply the rules on missing evidence and quiet commands.
std::string InspectionPrompt(std::string_view target, std::string_view folder, std::string_view excerpt) {
  std::string p;
  auto line = [&](std::string_view text) {
    p.append(text);
    p.append(kCrLf);
  };
  auto labelled = [&](std::string_view label, const std::string& text) {
    line(label);
    line(text);
  };
  line("Review this Velmaris implementation attempt.");
  line("Return marked sections VERDICT, SUMMARY, IMPROVEMENTS.");
  line("Allowed VERDICT values are APPROVE, APPROVEWITHNOTES, or REJECT. Do not use ACCEPTED.");
  line("Use REJECT as the VERDICT if the evidence is missing, empty, contradictory, or too weak to review.");
  line("");
  line("Important evidence rule: exit code 0 is successful execution. Empty stdout/stderr is normal for quiet "
       "build/test commands and is not, by itself, missing evidence.");
  line("");
  // The 312 follows from the PE layout: 64 for e_lfanew, 4 signature bytes, 20 bytes of file
  // header and 224 of optional header add up to 312. A section header starts with an 8-byte name,
  // hence bytes 312 to 319 for .text.
  line("Deterministic test evidence rule: if the final test exit code is 0, the configured local test has already "
       "executed its structural and runtime assertions. Do not reject by speculating that a checked file format is "
       "malformed unless the current evidence directly contradicts the local test. For PE32 tests with e_lfanew=64 "
       "and optional header size 224, the first section header begins at byte 312; .text bytes at 312..319 are "
       "expected, not optional-header corruption.");
  line("Linked-output evidence rule: when linked_stdout.txt says the linked output was already executed by the "
       "configured test command, treat the test stdout/exitcode as the runtime proof and do not demand a duplicate "
       "manual run.");
  line("");
  labelled("Approved requirements:", ReadTextFile(ApprovedDescriptionPath()));
  labelled("Approved features:", ReadTextFile(FeatureListPath()));
  labelled("Approved flow:", ReadTextFile(ProcessFlowPath()));
  labelled("Approved subsystems:", ReadTextFile(SubsystemsListPath()));
  labelled("Approved commands:", ReadTextFile(CommandsListPath()));
  line("Active compiler and syntax context:");
  line(LanguageGuidanceText());
  line(CompletionSyntaxContextText());
  line("Acceptance rule: do not approve solely because build or test exit code is 0. Reject when the source does not "
       "implement the approved behavior, omits required commands, or relies on status-only, demo, placeholder, or "
       "hollow logic.");
  line("");
  line("Active target: " + std::string(target));
  // The labels set final results apart from historical repair notes. Without that an old build
  // error could be read as the current state. The three note files are listed however many
  // attempts were made.
  const std::pair<const char*, const char*> files[] = {
      {"Final build exit code:", "build_exitcode.txt"},
      {"Final test exit code:", "test_exitcode.txt"},
      {"Linked output stdout:", "linked_stdout.txt"},
      {"Linked output stderr:", "linked_stderr.txt"},
      {"Linked output exit code:", "linked_exitcode.txt"},
      {"Provider coding result:", "coding_result.md"},
      {"Mutation result:", "mutation_result.md"},
      {"Final build stdout:", "build_stdout.txt"},
      {"Final build stderr:", "build_stderr.txt"},
      {"Historical failed build repair notes attempt 1:", "build_error_attempt_01.txt"},
      {"Historical failed build repair notes attempt 2:", "build_error_attempt_02.txt"},
      {"Historical failed build repair notes attempt 3:", "build_error_attempt_03.txt"},
      {"Final test stdout:", "test_stdout.txt"},
      {"Final test stderr:", "test_stderr.txt"},
  };
  // What the programs and the provider wrote reaches the inspector with its control bytes escaped: a program's
  // output may hold anything.
  for (const auto& [label, file] : files) labelled(label, EscapeControlBytes(AttemptFile(folder, file)));
  p += "Current owner source excerpt:\r\n" + std::string(excerpt);
  return p;
}

// One phrase to look for, the verdict it stands for, and whether it counts only while no earlier
// rule has set a verdict. The phrase must be in upper case, because it is sought in the
// upper-cased answer.
struct FallbackRule {
  std::string_view text;
  std::string_view verdict;
  bool onlyWhileBlank;
};

// The order carries meaning, since a later match replaces an earlier one unless its flag holds it
// back. The plain approvals need that flag: "VERDICT: APPROVEWITHNOTES" also contains "VERDICT:
// APPROVE", which would otherwise turn ApproveWithNotes into Approve. The last three phrases come
// from running text and are used only when no verdict phrase matched.
constexpr FallbackRule kFallbackRules[] = {
    {"VERDICT: REJECT", "REJECT", false},
    {"VERDICT: FAILED", "FAILED", false},
    {"VERDICT: FAIL", "FAILED", false},
    {"VERDICT: APPROVEWITHNOTES", "ApproveWithNotes", false},
    {"VERDICT: APPROVE WITH NOTES", "ApproveWithNotes", false},
    {"**VERDICT:** REJECT", "REJECT", false},
    {"**VERDICT:** FAILED", "FAILED", false},
    {"**VERDICT:** FAIL", "FAILED", false},
    {"**VERDICT:** APPROVEWITHNOTES", "ApproveWithNotes", false},
    {"**VERDICT:** APPROVE WITH NOTES", "ApproveWithNotes", false},
    {"**VERDICT: REJECT", "REJECT", false},
    {"**VERDICT: FAILED", "FAILED", false},
    {"**VERDICT: FAIL", "FAILED", false},
    {"**VERDICT: APPROVEWITHNOTES", "ApproveWithNotes", false},
    {"**VERDICT: APPROVE WITH NOTES", "ApproveWithNotes", false},
    {"**VERDICT: APPROVE", "Approve", true},
    {"VERDICT\r\nREJECT", "REJECT", false},
    {"VERDICT\r\nFAILED", "FAILED", false},
    {"VERDICT\r\nAPPROVEWITHNOTES", "ApproveWithNotes", false},
    {"VERDICT\r\nAPPROVE WITH NOTES", "ApproveWithNotes", false},
    {"VERDICT\r\nAPPROVE", "Approve", true},
    {"VERDICT: APPROVE", "Approve", true},
    {"BROKEN IMPLEMENTATION", "REJECT", true},
    {"COMPILATION FAILED", "REJECT", true},
    {"STILL FAILED", "REJECT", true},
};

// Works on parts of words, so FAIL, FAILED and REJECTED all count as rejecting.
bool IsRejecting(std::string_view verdict) {
  const std::string v = UpperTrim(verdict);
  return ContainsText(v, "REJECT") || ContainsText(v, "FAIL");
}

/// The inspector's verdict read from its answer in the forms models write it, normalised; empty when the answer
/// holds none that can be read (no verdict, or a word that is neither an approval nor a rejection).
std::string InspectorVerdictOf(std::string_view answer, std::string& summary) {
  if (!RefusalIn(answer).empty()) return {};  // a refusal is no verdict, whatever words it holds
  const std::string normalized = NormalizeProviderAnswer(answer);
  // The summary is filled even when no verdict is found afterwards, so a filled summary does not
  // show that the answer was readable.
  summary = StripTrailingNewlines(ExtractMarkerSection(normalized, "SUMMARY"));
  std::string verdict = StripTrailingNewlines(VerdictTextOf(normalized));
  // The phrase search is the second choice, used only when the regular reading yields nothing.
  if (Trim(verdict).empty()) verdict = FallbackInspectorVerdict(normalized);
  if (Trim(verdict).empty()) return {};
  verdict = NormalizeInspectorVerdict(verdict);
  const std::string v = UpperTrim(verdict);
  // NormalizeInspectorVerdict hands an unknown word back as it came. Here it becomes empty, which
  // tells the inspection to ask again instead of treating it as a rejection.
  const bool readable = IsRejecting(v) || v == "APPROVE" || v == "APPROVEWITHNOTES";
  return readable ? verdict : std::string();
}

}  // namespace

// Gives a gate approval the same three marked sections that the prompt asks of the inspector, so
// both kinds of record have one shape.
std::string InspectRecordText(std::string_view verdict, std::string_view summary, std::string_view improvements) {
  return "===VERDICT===\r\n" + std::string(verdict) + "\r\n===SUMMARY===\r\n" + std::string(summary) +
         "\r\n===IMPROVEMENTS===\r\n" + std::string(improvements) + "\r\n";
}

// Runs through the whole table instead of stopping at the first hit, because a rejection further
// down must still count. Returns empty when no phrase matches.
std::string FallbackInspectorVerdict(std::string_view answer) {
  const std::string upper = UpperText(answer);
  std::string verdict;
  bool rejected = false;
  for (const FallbackRule& rule : kFallbackRules) {
    if (rule.onlyWhileBlank && !verdict.empty()) continue;
    if (!ContainsText(upper, rule.text)) continue;
    verdict = std::string(rule.verdict);
    // Remembers a rejection that a later rule may replace. With both "VERDICT: REJECT" and
    // "VERDICT: APPROVEWITHNOTES" in the answer, the verdict goes from REJECT to ApproveWithNotes,
    // and this flag brings it back to REJECT after the loop.
    rejected = rejected || IsRejecting(verdict);
  }
  // A rejecting match is never overridden by a later approving one.
  if (rejected && !IsRejecting(verdict)) verdict = "REJECT";
  return verdict;
}

// Judges the first line alone, and tests rejections before approvals. Reasons that follow on later
// lines therefore do not sway the verdict.
std::string NormalizeInspectorVerdict(std::string_view verdict) {
  const std::string first = UpperTrim(LineAt(verdict, 1));
  // A first line that holds REJECT or FAIL rejects, whatever approving word stands beside it.
  if (ContainsText(first, "REJECT")) return "REJECT";
  if (ContainsText(first, "FAIL")) return "FAILED";
  // A negated approval ("I cannot approve this attempt.", "Do not approve", "can't approve") and REVISE reject.
  if (VerdictRejects(first)) return "REJECT";
  // The longer form has to be tested before the plain one, which it contains. Otherwise the notes
  // would be lost and the result would be Approve.
  if (ContainsAnyText(first, {"APPROVEWITHNOTES", "APPROVE WITH NOTES"})) return "ApproveWithNotes";
  if (ContainsText(first, "APPROVE")) return "Approve";
  return std::string(verdict);
}

// Returns true only for an approval. On false the message holds the reason, while verdict and
// summary may already be filled, even with an approval that a later check turned down, so callers
// must go by the return value.
bool InspectCompletionAttempt(std::string_view target, std::string_view attemptFolder, std::string& verdict,
                              std::string& summary, std::string& message) {
  if (Trim(target).empty()) return Fail(message, "Active target identifier is empty.");
  if (Trim(attemptFolder).empty()) return Fail(message, "Attempt folder is empty.");
  // Runs ahead of the gate, so an attempt that the gate would approve still needs a usable
  // inspector provider.
  const int inspector = CheckStageProvider("Inspector", message);
  if (inspector == 0) return false;
  const std::string ownerPath = OwnerFilePath(target);
  // The same capped excerpt serves the gate, the prompt and the final status check, so all three
  // judge the same text. A file shorter than the cap is taken whole.
  const std::string excerpt =
      ownerPath.empty() ? std::string() : ReadTextFile(ownerPath).substr(0, static_cast<size_t>(MaxSourceFileBytes()));
  const std::string recordPath = JoinPath(attemptFolder, "inspect_result.md");
  const bool gate = NativeGateHolds(attemptFolder, ownerPath, excerpt);
  // Both native-gate approvals record the same way, with their own summary and improvements.
  auto approveByGate = [&](std::string_view gateSummary, std::string_view improvements) {
    verdict = "ApproveWithNotes";
    summary = std::string(gateSummary);
    message = summary;
    WriteRedactedResultFile(recordPath, InspectRecordText(verdict, summary, improvements));
    return true;
  };
  if (gate) {
    // The wording matters: WriteAttemptEvidence looks for "DETERMINISTIC NATIVE GATE" in the
    // upper-cased summary it is given to record InspectorMode. Rewording the start of this text
    // would make such an attempt count as inspected by the provider.
    return approveByGate("Deterministic native gate approved the provider-generated source; live inspector call was "
                         "not required after complete native evidence.",
                         "Native build, execution, and source-contract evidence are complete.");
  }
  std::string answer;
  std::string error;
  const std::string prompt = InspectionPrompt(target, attemptFolder, excerpt);
  // Joins target and attempt folder name, so that requests of different attempts get different
  // tags. The second request adds "_again" for the same reason.
  const std::string tag = "completion_inspect_" + SafeIdentifier(std::string(target) + "_" + FileNameOf(attemptFolder));
  RunProviderRequest(inspector, std::string_view(Provider(inspector).WorkingDir), prompt, tag, answer, error);
  // The answer is stored before it is interpreted, so that one without a readable verdict can
  // still be looked up.
  if (!Trim(answer).empty()) WriteRedactedResultFile(recordPath, answer + "\r\n");
  verdict = InspectorVerdictOf(answer, summary);
  // A blank answer is not asked for again; it falls through to the missing-verdict message below.
  if (Trim(verdict).empty() && !Trim(answer).empty()) {
    // An answer whose verdict cannot be read is no rejection: the inspector is asked once more.
    // It is shown its own first answer and asked for its verdict word; after a refusal it is told so too.
    const std::string againPath = JoinPath(attemptFolder, "inspect_result_again.md");
    const std::string refused = RefusalIn(answer).empty() ? std::string() : AfterRefusalInstruction() + "\r\n";
    // Kept apart because the second request overwrites answer, while its prompt quotes the first
    // one.
    const std::string first = answer;
    RunProviderRequest(inspector, std::string_view(Provider(inspector).WorkingDir),
                       prompt + "\r\n" + refused + VerdictAgainInstruction("APPROVE, APPROVEWITHNOTES or REJECT", first),
                       tag + "_again", answer, error);
    if (!Trim(answer).empty()) WriteRedactedResultFile(againPath, answer + "\r\n");
    // The second answer replaces the first verdict, and if it can be read it goes through the same
    // checks below as a first answer would.
    verdict = InspectorVerdictOf(answer, summary);
    // A refusal also yields an empty verdict, so it has to be tested before the unreadable case,
    // or it would be reported as one.
    if (const std::string refusal = RefusalIn(answer); !refusal.empty()) {
      return Fail(message, std::string(kInspectionStopped) + RefusalStopMessage("The inspector", refusal, againPath));
    }
    if (Trim(verdict).empty() && !Trim(answer).empty()) {
      return Fail(message,
                  std::string(kInspectionStopped) + UnreadableVerdictMessage("the inspector", answer, againPath));
    }
  }
  const std::string v = UpperTrim(verdict);
  // Only a blank answer, from the first or the second request, gets this far without a verdict.
  // Other unreadable answers have returned above.
  if (v.empty()) return Fail(message, "Inspector returned no VERDICT section.");
  if (ContainsAnyText(v, {"REJECT", "FAILED"}) || v == "FAIL") {
    return Fail(message, "Inspector rejected the attempt: " + verdict +
                             (Trim(summary).empty() ? std::string() : ". Summary: " + summary));
  }
  if (v != "APPROVE" && v != "APPROVEWITHNOTES") {
    return Fail(message, "Inspector returned unsupported VERDICT value: " + verdict);
  }
  // An approval whose own summary says that nothing could be reviewed, or that the build is
  // broken, does not count.
  if (ContainsAnyText(UpperTrim(summary), {"CANNOTREVIEW", "EMPTYINPUT", "MISSINGEVIDENCE", "NOEVIDENCE",
                                           "COMPILATIONFAILED", "STILLFAILED", "BROKENIMPLEMENTATION"})) {
    return Fail(message, "Inspector approval contradicted by summary: " + summary);
  }
  // Looks for a program that merely reports a fixed status. The word must stand in quotes, and a
  // print or status marker must be present too: printf("Ready") becomes PRINTF("READY") and is
  // turned down, while "ready" in plain prose is not. Gate approvals have returned before this
  // point.
  const std::string t = UpperText(AttemptFile(attemptFolder, "coding_result.md") + "\r\n" + excerpt);
  if (ContainsText(t, "\"READY\"") && ContainsAnyText(t, {"PRINTF", "CONST CHAR *STATUS", "STATUS ="})) {
    return Fail(message, "Inspector approval rejected by deterministic supervisor: generic Ready/status implementation.");
  }
  if (Trim(summary).empty()) summary = "Inspector completed without a summary.";
  return true;
}

// Depends on the prefix that both stop returns above put in front of their messages. A message
// shorter than the prefix simply compares unequal.
bool InspectionStopped(std::string_view message) {
  return message.substr(0, kInspectionStopped.size()) == kInspectionStopped;
}

// Lets a caller tell a run that stopped on a provider's answer from one in which the attempt
// itself was rejected.
bool CompletionStoppedOnAnswer(std::string_view message) {
  return InspectionStopped(message) || message.substr(0, kCodingStopped.size()) == kCodingStopped;
}

bool CheckIndependentOracleBinding(std::string_view target, std::string& message) {
  message.clear();
  // Comes before the test-provider refusal, so that an offline fixture is judged by its receipts
  // even when test providers are on.
  if (IsOfflineTargetFixture()) return CheckOfflineFixtureReceipts(message);
  if (CurrentCliRun().UseTestProviders != 0) {
    return Fail(message, "TestFixture candidates cannot mark production completion.");
  }
  // The manifest has to be written before the oracle steps, since its hash is compared with the
  // one in the oracle file below.
  if (!WriteIndependentBehaviorManifest(message)) return false;
  // An oracle is written here only for certain kinds of target. For the rest the checks below
  // judge the oracle file as it already stands.
  if (IsMiniBasicOrFormsTarget() &&
      !WriteNativeMiniBasicOracle(ReadLastAttemptFolder(), JoinPath(SourceFolder(), "result.txt"), message)) {
    return false;
  }
  // A C program answers for itself: the root target runs the whole program, a target below it the program so far.
  if (IsNativeCOracleTarget() && !WriteNativeCOracle(target, UpperTrim(target) == "S000001", message)) return false;
  // Must follow the writers above, so that it sees the evidence of this run.
  if (!CheckIndependentOracleEvidence(message)) return false;
  const std::string oraclePath = IndependentOraclePath();
  // The target identifier may stand anywhere in the oracle file, in upper or lower case.
  if (!ContainsText(UpperText(ReadTextFile(oraclePath)), UpperTrim(target))) {
    return Fail(message, "Independent oracle is not bound to target " + std::string(target) + ".");
  }
  // The manifest is hashed as it now stands, so an oracle made from an earlier text of it fails.
  if (!SameDigest(IniRead(oraclePath, "IndependentOracle", "ManifestHash", ""),
                  Sha256Hex(ReadTextFile(IndependentBehaviorManifestPath())))) {
    return Fail(message, "Independent oracle manifest hash is stale.");
  }
  // A missing version reads as -1 and so cannot match a positive project version. Older and newer
  // versions are refused alike.
  if (NumberValue(IniRead(oraclePath, "IndependentOracle", "ProjectVersion", "-1")) !=
      static_cast<double>(ReadProjectVersion())) {
    return Fail(message, "Independent target evidence is stale.");
  }
  // A missing origin reads as Provider here and passes, while CheckLatestAttemptEvidence refuses
  // an attempt whose origin is missing.
  if (UpperTrim(IniRead(oraclePath, "IndependentOracle", "CandidateOrigin", "Provider")) != "PROVIDER") {
    return Fail(message, "Fixture or recovery evidence cannot mark a production target complete.");
  }
  return true;
}

}  // namespace velmaris
