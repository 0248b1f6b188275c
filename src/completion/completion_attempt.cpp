#include "completion/completion_attempt.h"

#include <chrono>
#include <exception>
#include <future>
#include <optional>

#include "completion/attempt_evidence.h"
#include "completion/attempt_inspection.h"
#include "completion/coding_prompt.h"
#include "completion/completion_answer.h"
#include "completion/completion_mutation.h"
#include "completion/completion_prepare.h"
#include "completion/completion_services.h"
#include "completion/completion_text.h"
#include "completion/completion_workspace.h"
#include "completion/native_probes.h"
#include "completion/target_refusal.h"
#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "definition/mingw_compiler.h"
#include "definition/preset_store.h"
#include "foundation/cli_run_records.h"
#include "foundation/exe_run_finding.h"
#include "foundation/internal_log.h"
#include "foundation/process_runner.h"
#include "foundation/project_paths.h"
#include "foundation/provider_table.h"
#include "foundation/result_contracts.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "lib/containers/numeric_text.h"
#include "platform/confinement/exe_runner.h"
#include "platform/file_lock.h"
#include "providers/answer_refusal.h"
#include "providers/provider_dispatch.h"
#include "stubs/completion_metadata.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

using detail::ContainsText;

constexpr int kCodingTries = 5;
constexpr std::string_view kPausedMessage =
    "Quality cycle paused after repeated identical candidate/failure results; resume after a materially new "
    "candidate is available.";

std::string TwoDigits(int n) {
  std::string text = std::to_string(n);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

void Log(std::string_view text) { AppendLogLine(CompletionLogPath(), text); }

/// For a MinGW project whose test runs its program through the probe: the exe runner's prefix made ready and the
/// Wine session of the project's program folder started while the build compiles (WarmUpProgramRunner). Nothing is
/// started for any other project.
std::future<void> StartProgramRunnerWarmUp(const std::string& testCommand) {
  const std::string key = ActivePresetKey();
  if (!IsMinGWPresetKey(key) || testCommand.find(ProbeExecutablePath()) == std::string::npos) return {};
  return WarmUpProgramRunner(ExeRunnerPrefixFolder(), ParentFolder(MinGWProgramPath()), ProjectMinGWCompiler(key).gcc);
}

/// The state of one attempt from its start to its closing step.
class CompletionAttempt {
 public:
  explicit CompletionAttempt(std::string_view guidance) : guidance_(guidance) {}

  bool Run(std::string& message) {
    Execute();
    Close();
    message = message_;
    return approved_;
  }

 private:
  void Execute() {
    if (!EnsureCompletionWorkspace(message_)) return;
    registry_ = ReadTextFile(StubRegistryPath());
    target_ = FindInWorkStubId(registry_);
    if (QualityCycleNoProgressCount() >= 3) {
      // The pause names what kept failing, so a run that ends here says why.
      message_ = std::string(kPausedMessage);
      const std::string lastFailure = Trim(IniRead(QualityCyclePath(), "QualityCycle", "LastFailure", ""));
      if (!lastFailure.empty()) message_ += " Last failure: " + lastFailure + " (" + QualityCyclePath() + ")";
      return;
    }
    if (Trim(target_).empty()) {
      message_ = "No active completion item is currently in work. Prepare the next package first.";
      return;
    }
    row_ = FindStubRegistryRow(registry_, target_);
    if (row_.empty()) {
      message_ = "The active completion target could not be resolved in the registry.";
      return;
    }
    stubName_ = StubRegistryField(row_, kStubNameColumn);
    codingIndex_ = CheckStageProvider("Coding", message_);
    if (codingIndex_ == 0) return;
    if (!Prepare()) return;
    if (!CodeAndBuild()) return;
    if (!Test()) return;
    Inspect();
  }

  bool Prepare() {
    runId_ = NewAttemptRunId();
    folder_ = CompletionAttemptFolder(runId_, 0);
    MakeFolderTree(folder_);
    folderChosen_ = true;
    const std::string depth = StubRegistryField(row_, kCompletionOverrideDepthColumn);
    const std::string package = BuildActiveCompletionPackage(
        registry_, target_, target_, StubRegistryField(row_, kCallerIdsColumn),
        StubRegistryField(row_, kCompletionContextRefsColumn), "Active package refreshed before implementation attempt.",
        RoundedNumber(Trim(depth).empty() ? "0" : depth));
    // The prompt is built from the file: an earlier package must not stand in for this one.
    if (!WriteTextFileAtomic(ActiveCompletionPackagePath(), package)) {
      message_ = "Could not write " + ActiveCompletionPackagePath() + ".";
      Log(message_);
      return false;
    }
    // What a program printed reaches the prompt as text: its control bytes are shown, never sent raw to a model.
    fullPrompt_ = EscapeControlBytes(
        BuildCompletionCodingPrompt(registry_, row_, ReadTextFile(ActiveCompletionPackagePath()), guidance_));
    WriteRedactedPromptFile(File("coding_prompt.md"), fullPrompt_);
    buildCommand_ = BuildCommandForPreset();
    if (Trim(buildCommand_).empty()) {
      message_ = "No build or rebuild command is configured for the active preset.";
      Record(0, "Prepared", "Missing", "", "", message_);
      Progress("Prepared", message_, 4);
      return false;
    }
    warmUp_ = StartProgramRunnerWarmUp(SelectTestCommand());
    Record(0, "Prepared", "", "", "", "Completion attempt prepared.");
    Progress("Prepared", "Provider waiting", 1);
    Log("Completion execute started | active=" + target_ + " | folder=" + folder_);
    SetMainWindowStatusNow("Completion attempt in progress for " + target_ + "...");
    return true;
  }

  std::string TryPrompt(int n) const {
    std::string prompt = fullPrompt_;
    const std::string failure = UpperText(lastFailure_);
    if (n > 1 && (failure.find("12002") != std::string::npos || failure.find("TIMED OUT") != std::string::npos)) {
      prompt = BuildCompactCodingPrompt(row_);
    }
    if (n == 2) {
      prompt += "\r\n\r\nRetry: your previous answer was not directly applyable. Return only the marked sections. "
                "CODE must contain actual domain behavior for this target, not status-message prints, dummy local "
                "error branches, ellipses, placeholders, instructions, trivial declarations, Exit Sub only, or "
                "explanations.\r\nIf this target owns result.txt, print the exact required contract lines as literal "
                "strings. Do not build those lines with STR$, FORMAT$ masks, or alternate labels.";
    } else if (n == 3) {
      prompt += "\r\n\r\nFinal retry: output exactly TARGETFILE, MODE, SYMBOL, CODE, BUILD_NOTES sections. Write real "
                "target behavior after CODE. Never answer with only status-message output, dummy constants, dummy "
                "branches, ... or [statements]. Do not return only Exit Sub or Local declarations. No markdown list, "
                "no explanation.\r\nIf this target owns result.txt, PRINT # each approved result line as an exact "
                "quoted literal, for example PRINT #H, \"ROWS=5\". Do not use STR$ because it adds leading spaces.";
    }
    if (!Trim(lastFailure_).empty()) {
      prompt += "\r\n\r\nPrevious attempt failed. Fix this exact problem and return a corrected replacement body:\r\n" +
                lastFailure_;
    }
    return prompt;
  }

  /// One coding try up to an applied answer; false when the try is lost.
  bool CodeOnce(int n) {
    const std::string nn = TwoDigits(n);
    const std::string prompt = EscapeControlBytes(TryPrompt(n));
    WriteRedactedPromptFile(File("coding_prompt_attempt_" + nn + ".md"), prompt);
    Progress("Prepared", "Provider waiting, coding attempt " + std::to_string(n) + " of 5.", 1);
    std::string answer;
    std::string error;
    const std::string tag = "completion_code_" + SafeIdentifier(target_ + "_" + runId_) + "_attempt_" + nn;
    RunProviderRequest(codingIndex_, std::string_view(Provider(codingIndex_).WorkingDir), prompt, tag, answer, error);
    if (Trim(answer).empty()) {
      ++counts_.providerFailures;
      WriteRedactedResultFile(File("coding_error_attempt_" + nn + ".txt"), error);
      failureFile_ = File("coding_error_attempt_" + nn + ".txt");
      message_ = "Coding provider returned no implementation result on attempt " + std::to_string(n) + ". " +
                 RedactSecrets(error);
      lastFailure_ = error;
      return false;
    }
    WriteRedactedResultFile(File("coding_result_attempt_" + nn + ".md"), answer + "\r\n");
    WriteRedactedResultFile(File("coding_result.md"), answer + "\r\n");
    // A refusal is no code: the next try asks once more, and a second refusal in a row ends the tries.
    if (const std::string refusal = RefusalIn(answer); !refusal.empty()) {
      ++counts_.providerFailures;
      failureFile_ = File("coding_result_attempt_" + nn + ".md");
      codingStopped_ = !lastRefusal_.empty();
      lastRefusal_ = refusal;
      message_ = codingStopped_ ? std::string(kCodingStopped) +
                                      RefusalStopMessage("The coding provider", refusal, failureFile_)
                                : "Coding provider refused the request on attempt " + std::to_string(n) + ": \"" +
                                      refusal + "\". Raw answer: " + failureFile_ + ".";
      lastFailure_ = AfterRefusalInstruction();
      Progress("Generated", message_, 4);
      return false;
    }
    lastRefusal_.clear();
    std::string reason;
    if (!CheckOutputOwnershipContract(row_, answer, reason)) {
      ++counts_.providerFailures;
      WriteTextFile(File("ownership_error_attempt_" + nn + ".txt"), reason + "\r\n");
      failureFile_ = File("ownership_error_attempt_" + nn + ".txt");
      message_ = "Coding result violates output ownership on attempt " + std::to_string(n) + ". " + reason;
      lastFailure_ = message_;
      Progress("Generated", message_ + " Retrying if attempts remain.", 4);
      return false;
    }
    Progress("Generated", "Implementation returned; applying mutation attempt " + std::to_string(n) + ".", 0);
    Log("Completion mutation invoke | active=" + target_ + " | attempt=" + std::to_string(n));
    std::string mutationMessage;
    bool applied = false;
    try {
      applied = ApplyCompletionMutation(row_, answer, folder_, touched_, mutationMessage);
    } catch (const std::exception& e) {
      ++counts_.providerFailures;
      mutationMessage = "Completion mutation raised runtime error " + std::string(e.what()) + ".";
    }
    if (!applied) {
      message_ = RedactSecrets(mutationMessage);
      WriteTextFile(File("mutation_error_attempt_" + nn + ".txt"), message_);
      // The answer the mutation could not apply is what shows the refusal (a missing or unusable section).
      failureFile_ = File("coding_result_attempt_" + nn + ".md");
      lastFailure_ = message_;
      return false;
    }
    Record(n, "Generated", "", "", "", Trim("Implementation applied. " + mutationMessage));
    Progress("Generated", "Implementation applied; build attempt " + std::to_string(n) + " starting.", 0);
    Log("Completion mutation applied | active=" + target_ + " | touched=" + touched_);
    return true;
  }

  bool BuildOnce(int n) {
    const std::string nn = TwoDigits(n);
    const std::string key = UpperTrim(ActivePresetKey());
    if (key == "POWERBASIC" || key == "QRZB64" || key == "POWERBASIC_INLINE_ASM") DeleteFileIfAny(MainBuildLogPath());
    if (ActivePresetNormalizesCrlf()) {
      // The file the mutation wrote is the one handed to the normaliser.
      const std::string path = ProjectPath(touched_);
      if (NormalizeLineEndingsInPlace(path)) {
        WriteTextFile(File("line_endings_normalized_attempt_" + nn + ".txt"), path + "\r\n");
        Log("Completion pre-build line ending normalization | active=" + target_ + " | " + path);
      } else {
        // The build goes on with the file as the mutation wrote it; no record claims a normalisation.
        Log("Completion pre-build line ending normalization failed | active=" + target_ + " | " + path);
      }
    }
    MakeBuildFolder();
    const std::string workdir = ResolveWorkingDirectory();
    Log("Completion build start | active=" + target_ + " | workdir=" + workdir);
    Progress("Generated", "Build running for attempt " + std::to_string(n) + ".", 1);
    buildRan_ = true;
    int exitCode = 0;
    std::string commandMessage;
    bool passed = RunCommandCapture(workdir, buildCommand_, File("build_stdout.txt"), File("build_stderr.txt"),
                                    File("build_exitcode.txt"), exitCode, commandMessage, 0);
    if (passed) passed = CheckBuildOutputArtifact(commandMessage);
    if (passed) {
      // The program under test is the one the build made: its digest is compared before and after every step
      // that runs it.
      builtProgram_ = MinGWProgramPath();
      builtDigest_ = builtProgram_.empty() ? std::string() : Sha256FileHex(builtProgram_);
      Record(n, "Built", "Passed", "", "", "Build completed.");
      Progress("Built", "Build completed.", 0);
      return true;
    }
    if (MetFullDisk("Generated")) return false;
    ++counts_.buildFailures;
    message_ = "Build failed for " + target_ + ". " + commandMessage;
    lastFailure_ = message_ + "\r\n" + ReadTextFile(File("build_stdout.txt")) + "\r\n" +
                   ReadTextFile(File("build_stderr.txt")) + "\r\n" + ReadTextFile(MainBuildLogPath());
    WriteRedactedResultFile(File("build_error_attempt_" + nn + ".txt"), lastFailure_);
    failureFile_ = File("build_error_attempt_" + nn + ".txt");
    Record(n, "Generated", "Failed", "", "", message_);
    Progress("Generated", message_ + " Retrying if attempts remain.", 6);
    return false;
  }

  bool CodeAndBuild() {
    for (int n = 1; n <= kCodingTries; ++n) {
      tryNumber_ = n;
      counts_.attempts = n;
      if (!CodeOnce(n)) {
        if (codingStopped_) break;
        continue;
      }
      if (BuildOnce(n)) return true;
      if (diskFull_) return false;
    }
    // Every try lost: the target is refused for the last try's reason.
    RecordTargetRefusal(target_, message_, failureFile_, false);
    // Without any build the build result stays empty: nothing was built that could have failed.
    Record(tryNumber_, "Generated", buildRan_ ? "Failed" : "", "", "", message_);
    Progress("Generated", message_, 4);
    return false;
  }

  /// True, with the full disk as the message, when a write of this run (or of a helper its command started) found
  /// no room: the failure is the disk's, so it is neither counted against the program nor refuses the target, and
  /// no other try follows (the run stops naming the disk).
  bool MetFullDisk(std::string_view state) {
    const std::string full = DiskFullStopText();
    if (full.empty()) return false;
    counts_.attempts = tryNumber_ - 1;
    message_ = full;
    diskFull_ = true;
    Log("Completion stopped on a full disk | active=" + target_ + " | " + full);
    Progress(state, message_, 6);
    return true;
  }

  bool TestFailed(bool rewriteStatus) {
    if (MetFullDisk("Built")) return false;
    ++counts_.testFailures;
    const bool timedOut = ContainsText(UpperText(message_), "TIMED OUT") ||
                          ContainsText(ReadTextFile(File("test_stderr.txt")), "Program timed out");
    RecordTargetRefusal(target_, message_, File("test_stdout.txt"), timedOut);
    Record(tryNumber_, "Built", "Passed", "Failed", "", message_);
    Progress("Built", message_, 6);
    if (rewriteStatus) WriteReportFile(CompletionStatusPath(), message_ + "\r\n\r\n" + LatestAttemptSummary() + "\r\n");
    return false;
  }

  bool Test() {
    const std::string command = SelectTestCommand();
    const bool semantic = RequiresSemanticRuntimeTest();
    if (UpperTrim(target_) == "S000001" && semantic && IsMissingOrHelpOnlyTestCommand(command)) {
      message_ = "Semantic project completion requires a real runtime test; the selected test command is missing or "
                 "help-only.";
      WriteTextFile(File("test_stdout.txt"), "");
      WriteTextFile(File("test_stderr.txt"), message_ + "\r\n");
      WriteTextFile(File("test_exitcode.txt"), "97");
      return TestFailed(false);
    }
    if (Trim(command).empty()) {
      // An attempt that ran no test proves nothing, so it does not pass on to the inspector.
      message_ = "No test command is configured for the active preset.";
      WriteTextFile(File("test_stdout.txt"), "No test command configured.\r\n");
      WriteTextFile(File("test_stderr.txt"), "");
      WriteTextFile(File("test_exitcode.txt"), "0");
      ++counts_.testFailures;
      Record(tryNumber_, "Built", "Passed", "Missing", "", message_);
      Progress("Built", message_, 6);
      return false;
    }
    MakeBuildFolder();
    Progress("Built", "Test running.", 1);
    const std::string workdir = ResolveWorkingDirectory();
    // A result.txt left by an earlier run must not count as this test's evidence.
    const std::string resultPath = JoinPath(workdir, "result.txt");
    DeleteFileIfAny(resultPath);
    int exitCode = 0;
    std::string commandMessage;
    if (ProgramChanged()) return TestFailed(true);
    const bool ran = RunCommandCapture(workdir, command, File("test_stdout.txt"), File("test_stderr.txt"),
                                       File("test_exitcode.txt"), exitCode, commandMessage, 0);
    if (ProgramChanged()) return TestFailed(true);
    if (MetFullDisk("Built")) return false;
    if (!ran) {
      // The exit code alone does not tell two failures apart; the line that shows the failure does.
      const std::string output =
          JoinStreams(ReadTextFile(File("test_stdout.txt")), ReadTextFile(File("test_stderr.txt")));
      message_ = "Test command failed for " + target_ + ". " + commandMessage + FailingLineText(output);
      const std::string diagnostic = JoinPath(BuildFolder(), "vl_linker32_probe_failure.txt");
      if (IsLinker32Target() && FileExists(diagnostic)) {
        message_ += " PE32 diagnostic: " + Trim(ReplaceAll(ReplaceAll(ReadTextFile(diagnostic), "\r", ""), "\n", ""));
      }
      return TestFailed(true);
    }
    if (semantic && Trim(ReadTextFile(File("test_stdout.txt")) + ReadTextFile(File("test_stderr.txt"))).empty()) {
      if (!FileExists(resultPath)) {
        message_ = "Semantic test command returned exit code 0 but produced no runtime evidence for the active target.";
        return TestFailed(false);
      }
      const std::string result = ReadTextFile(resultPath);
      WriteTextFile(File("test_result.txt"), result);
      std::string contractMessage;
      if (!CheckResultContract(result, contractMessage)) {
        message_ = contractMessage;
        return TestFailed(false);
      }
    }
    if (IsLinker32Target() && UpperTrim(target_) == "S000001" && !IsOfflineTargetFixture()) {
      const std::string linked = JoinPath(BuildFolder(), "vl_linker32_probe_linked.exe");
      if (!FileExists(linked)) {
        message_ = "Linked PE32 output was not created by the PE32 test command: " + linked;
        return TestFailed(true);
      }
      WriteTextFile(File("linked_exitcode.txt"), "7");
      WriteTextFile(File("linked_stdout.txt"),
                    "PE32 linked output was already executed by the configured PE32 test command.\r\n");
      WriteTextFile(File("linked_stderr.txt"), "");
    }
    Record(tryNumber_, "Tested", "Passed", "Passed", "", "Build and test completed.");
    Progress("Tested", "Build and test completed; inspector running.", 1);
    return true;
  }

  /// True, with the message, when the program changed the executable the build made.
  bool ProgramChanged() {
    const std::string changed = CheckBuiltExecutable(builtProgram_, builtDigest_);
    if (changed.empty()) return false;
    message_ = "Test command failed for " + target_ + ". " + changed;
    Log("Completion test | active=" + target_ + " | " + changed);
    return true;
  }

  void Inspect() {
    std::string verdict;
    std::string summary;
    std::string inspectorMessage;
    const bool inspected = InspectCompletionAttempt(target_, folder_, verdict, summary, inspectorMessage);
    // The inspection runs the program again (the oracle, the entry trace).
    if (ProgramChanged()) {
      TestFailed(true);
      return;
    }
    if (inspected) {
      Record(tryNumber_, "Inspected", "Passed", "Passed", verdict, summary);
      WriteAttemptEvidence(folder_, target_, touched_, verdict, summary);
      Progress("Inspected", summary, 0);
      WriteReportFile(CompletionStatusPath(), "Implementation attempt completed for " + target_ +
                                                  ".\r\n- Build: Passed\r\n- Test: Passed\r\n- Inspector: " + verdict +
                                                  "\r\n- Attempt folder: " + folder_ + "\r\n");
      message_ = "Implementation attempt completed for " + target_ + ". Inspector verdict: " + verdict + ".";
      Log(message_);
      approved_ = true;
      return;
    }
    // A verdict that could not be read is no rejection: the message says so, quoting the answer and naming its
    // file, and the caller ends the completion there instead of coding the target again.
    const bool stopped = InspectionStopped(inspectorMessage);
    summary = stopped ? inspectorMessage : "Inspector did not approve the attempt. " + inspectorMessage;
    WriteRedactedResultFile(File("inspect_result.md"),
                            InspectRecordText("Failed", summary, "Retry implementation with reviewable evidence."));
    Record(tryNumber_, "Inspected", "Passed", "Passed", "Failed", summary);
    WriteAttemptEvidence(folder_, target_, touched_, "Failed", summary);
    Progress("Inspected", summary, 6);
    const std::string head = stopped ? "Implementation attempt stopped for " + target_ +
                                           ": the verdict of the inspector could not be read."
                                     : "Implementation attempt rejected by inspector for " + target_ + ".";
    WriteReportFile(CompletionStatusPath(), head + "\r\n- Build: Passed\r\n- Test: Passed\r\n- Inspector: Failed\r\n- "
                                            "Reason: " + summary + "\r\n- Attempt folder: " + folder_ + "\r\n");
    Log(std::string(stopped ? "Completion inspection stopped" : "Completion inspector rejected attempt") +
        " | active=" + target_ + " | reason=" + inspectorMessage);
    message_ = summary;
  }

  void Close() {
    // A full disk is no failure of the program: it does not count towards the pause of a target that makes no
    // progress.
    if (!approved_ && !diskFull_ && !Trim(target_).empty() && !Trim(message_).empty()) {
      UpdateQualityCycle(target_, message_);
    }
    if (folderChosen_) WriteAttemptMetrics(folder_, target_, counts_, message_, approved_);
  }

  std::string File(std::string_view name) const { return JoinPath(folder_, name); }

  void Record(int attemptNumber, std::string_view state, std::string_view build, std::string_view test,
              std::string_view inspect, std::string_view status) {
    WriteExecutionRuntime(runId_, attemptNumber, target_, state, touched_, build, test, inspect, "", status, folder_);
  }

  void Progress(std::string_view state, std::string_view text, int code) const {
    RecordAttemptRunProgress(target_, stubName_, state, text, folder_, code);
  }

  std::string guidance_;
  std::string builtProgram_;  // the program the last good build made, and its digest then
  std::string builtDigest_;
  std::string message_;
  std::string registry_;
  std::string target_;
  std::string row_;
  std::string stubName_;
  int codingIndex_ = 0;
  std::string runId_;
  std::string folder_;
  bool folderChosen_ = false;
  std::string fullPrompt_;
  std::string buildCommand_;
  std::string lastFailure_;
  std::string failureFile_;  // the file that holds the last lost try's failure
  std::string lastRefusal_;  // the refusal of the try before, when that try's answer was one
  bool codingStopped_ = false;
  std::string touched_;
  int tryNumber_ = 0;
  bool buildRan_ = false;
  bool diskFull_ = false;  // a write of the attempt or of its commands' helpers found no room
  AttemptCounts counts_;
  bool approved_ = false;
  std::future<void> warmUp_;  // the exe runner's prefix made ready meanwhile; waited for at the attempt's end
};

}  // namespace

std::string NewAttemptRunId() {
  const std::string base = SafeIdentifier(TimeStampText());
  std::string id = base;
  // Two attempts within one second get folders of their own instead of overwriting each other.
  for (int n = 1; FolderExists(JoinPath(CompletionAttemptsFolder(), SafeIdentifier(id))); ++n) {
    id = base + "_" + std::to_string(n);
  }
  return id;
}

std::string CompletionAttemptLockPath() {
  const std::string folder = CompletionFolder();
  return folder.empty() ? std::string() : JoinPath(folder, ".attempt.lock");
}

bool RunCompletionAttempt(std::string_view guidance, std::string& message) {
  // One attempt at a time per project: two would write, build and test in the same source tree and build folder.
  const std::string lockPath = CompletionAttemptLockPath();
  std::optional<FileLock> lock;
  if (!lockPath.empty() && MakeFolderTree(ParentFolder(lockPath))) {
    lock.emplace(lockPath, std::chrono::milliseconds(0));
    if (!lock->held()) {
      message = lock->opened() ? std::string(kCompletionAttemptBusyMessage)
                               : "Completion attempt lock " + lockPath +
                                     " cannot be used: it is not a regular file that Velmaris may open.";
      return false;
    }
  }
  // Nothing of the attempt is written while 40_Source leads out of the project.
  if (!CheckSourceFolderInsideProject(message)) return false;
  return CompletionAttempt(guidance).Run(message);
}

}  // namespace velmaris
