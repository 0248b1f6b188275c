/*
 * Takes one project from nothing, or from an unfinished earlier run, to a published result.
 * RunAcceptanceA2Z builds an AcceptanceRun, whose Run chooses or creates the project, takes its
 * run lock, seeds the definition of a new project and hands over to Finish. Finish drives the
 * workflow to its last milestone, runs the final readiness check and leads to publication. The
 * steps share folder_, the caller's details and message, and the globals CurrentProject and
 * CurrentCliRun. Plain runs find earlier work through a small record file in each project, target
 * runs through the run manifest or the project state.
 */
#include "app/acceptance.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/action_input.h"
#include "app/action_runner.h"
#include "app/supervisor.h"
#include "completion/completion_prepare.h"
#include "definition/boards_library.h"
#include "definition/target_acceptance.h"
#include "definition/target_scope.h"
#include "foundation/cli_run_records.h"
#include "foundation/command_line.h"
#include "foundation/internal_log.h"
#include "foundation/new_project.h"
#include "foundation/project_paths.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_state.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "readiness/publication.h"
#include "readiness/readiness_files.h"
#include "readiness/readiness_run.h"
#include "stubs/structural_gates.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// The separator goes in only once the text holds something, so an empty first line leaves no
// trace: {"", "a"} gives "a", while {"a", ""} gives "a" followed by a line break.
std::string JoinCrLf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (!text.empty()) text += kCrLf;
    text += line;
  }
  return text;
}

// Reads the global afresh on each call, so it shows the project that is open now; the run compares
// it with folder_ to notice a switch.
std::string OpenFolder() { return CurrentProject().ProjectFolder.str(); }

/// The record an acceptance run leaves in the project it made: which command made it and whether it finished.
std::string AcceptanceRecordPath(std::string_view folder) {
  return JoinPath(ProjectWorkspace(folder), "90_Logs/acceptance_a2z.cfg");
}

/// The projects an acceptance run of `name` may have made: `<ProjectsRoot>/<name>_001` up to the first free one,
/// newest first.
std::vector<std::string> EarlierProjectFolders(std::string_view name) {
  const std::string free = UniqueProjectFolder(name);
  // Counting back needs a free folder that ends in three digits; with any other ending there are
  // no candidates, and std::stoi below only ever sees digits.
  if (free.size() < 3 || free.find_first_not_of("0123456789", free.size() - 3) != std::string::npos) return {};
  const std::string stem = free.substr(0, free.size() - 3);
  std::vector<std::string> folders;
  // A free folder ending in 004 yields 003, 002 and 001 in that order. One ending in 001 starts
  // the loop at 0 and yields an empty list.
  for (int n = std::stoi(free.substr(free.size() - 3)) - 1; n >= 1; --n) {
    const std::string number = std::to_string(n);
    // Pads to three digits, so 7 becomes "007". The number is at most 998 here, so the count of
    // zeros cannot go below zero.
    folders.push_back(stem + std::string(3 - number.size(), '0') + number);
  }
  return folders;
}

/// The newest project an acceptance run of the same command (name, tool chain and brief, `key`) made and did not
/// finish, or empty; `otherUnfinished` gets the newest unfinished one of another brief. The newest finished project
/// of the command counts as unfinished once its contract changed: the command goes on with it.
std::string UnfinishedProjectOf(std::string_view name, std::string_view key, std::string& otherUnfinished,
                                const std::function<bool(const std::string&)>& finishedProjectChanged) {
  // Stays true until the first finished project of this command is met; the folders come newest
  // first, so that one is the newest.
  bool newestOfCommand = true;
  for (const std::string& folder : EarlierProjectFolders(name)) {
    const std::string record = AcceptanceRecordPath(folder);
    // A folder without a record is skipped, whether or not its project is complete.
    if (!FileExists(record)) continue;
    const bool sameCommand = IniRead(record, "Acceptance", "Command", "") == key;
    // A record without the Finished key reads as "0" and counts as unfinished.
    if (IniRead(record, "Acceptance", "Finished", "0") != "0") {
      // The order of the three conditions matters. A project of another brief must not use up the
      // flag, and std::exchange clears it before the callback runs, so at most one finished
      // project is judged. That keeps the search from opening every old project, as the callback
      // opens the folder it judges.
      if (sameCommand && std::exchange(newestOfCommand, false) && finishedProjectChanged(folder)) return folder;
      continue;
    }
    if (sameCommand) return folder;
    // Only the first hit is kept, which is the newest. It can be set even when an older project of
    // the same command is returned later in the loop.
    if (otherUnfinished.empty()) otherUnfinished = folder;
  }
  return {};
}

// Builds the record from an empty text, so each write replaces both keys together. A failed write
// is logged and does not stop the run.
void WriteAcceptanceRecord(std::string_view folder, std::string_view key, bool finished) {
  std::string text = IniSetKey("", "Acceptance", "Command", key);
  text = IniSetKey(text, "Acceptance", "Finished", finished ? "1" : "0");
  if (!WriteTextFileAtomic(AcceptanceRecordPath(folder), text + "\r\n")) {
    AppendLogLine(AppLogPath(), "Could not write " + AcceptanceRecordPath(folder) + ".");
  }
}

/// One acceptance call; `Fail` keeps the details and message of a refusal together with its code.
class AcceptanceRun {
 public:
  // The services and both texts are held by reference, so they must outlive this object; details
  // and message are the caller's own output strings.
  AcceptanceRun(const AcceptanceServices& services, std::string& details, std::string& message)
      : s_(services), details_(details), message_(message) {}

  // Also used for success: the code is returned unchanged, kCliOk included. The texts are taken by
  // value, so a caller may pass details_ itself or a message built from message_ without losing it
  // to the assignments.
  int Fail(int code, std::string details, std::string message) {
    details_ = std::move(details);
    message_ = std::move(message);
    return code;
  }

  // Runs one action of the action table with an empty stub id. The action writes straight into
  // details_ and message_, which callers wrap in their own wording when it fails.
  int Dispatch(const std::string& stage, const std::string& action, const std::string& testProject,
               const std::string& language, const std::string& preset, const std::string& templateKey,
               const std::string& inputFile, const std::string& inputText) {
    return CliRunAction(stage, action, testProject, language, preset, templateKey, inputFile, inputText, "",
                        details_, message_);
  }

  // Works in fixed phases: settle the project (target mode or plain), take its lock, apply the
  // board defaults, seed the definition if the project is new, then Finish. A failure in the
  // phases before Finish returns at once, without adding note_ to the result.
  int Run(const std::string& projectArg, const std::string& primaryLanguage, const std::string& preset,
          const std::string& templateKey, const std::string& inputFile, const std::string& inputText,
          const std::string& runId, int maxIterations, const std::string& targetSpec) {
    std::string name = Trim(projectArg);
    if (name.empty()) name = "Acceptance_A2Z_PB";
    std::string toolChain = Trim(primaryLanguage).empty() ? std::string("POWERBASIC") : primaryLanguage;
    const bool targetMode = !Trim(targetSpec).empty();
    bool resumed = false;
    std::string resolved;
    std::string m;

    if (targetMode) {
      resolved = ResolveTargetSpecPath(targetSpec);
      if (resolved.empty()) return Fail(kCliPrecondition, "", "Acceptance A-to-Z target-spec path does not exist.");
      // The manifest calls below receive no path, so the resolved one is put into the run's
      // globals before them. The open project is cleared as well, so that no folder or target of
      // an earlier project remains while the fresh workspace is worked out.
      CurrentCliRun().TargetSpecPath = resolved;
      CurrentCliRun().ProjectFolder.clear();
      CurrentProject().ProjectFolder = std::string();
      CurrentProject().TargetSpecPath = std::string();
      CurrentProject().TargetSpecId = std::string();
      if (!ValidateTargetScopeManifest(m)) return Fail(kCliPrecondition, "", m);
      // In target mode the folder is fixed before anything is created; the create step further
      // down is later held to exactly this path.
      folder_ = FreshTargetWorkspace();
      CurrentCliRun().ProjectFolder = folder_;
      const std::string manifest = RunManifestPath(runId);
      // A manifest of this run id that still says RUNNING at this point was left by a process that
      // ended without closing it. The step report records that before the resume attempts below;
      // the run itself goes on.
      if (FileExists(manifest) && UpperTrim(IniRead(manifest, "Run", "WorkflowState", "")) == "RUNNING") {
        const std::string now = TimeStampText();
        WriteStepReport(runId, "checkpoint", "stale-heartbeat", CommandLineText(), folder_, now, now, "",
                        "Previous process left the run manifest in WorkflowState=Running. The checkpoint was "
                        "fail-closed and is resumable.",
                        kCliPrecondition);
      }
      if (!ApplyTargetProviderLock(m)) return Fail(kCliProvider, "", m);
      // The tool chain comes from the target manifest, then from the command's option, then
      // MINGW32. The POWERBASIC default set above therefore never reaches a target run.
      toolChain = TargetManifestValue("Target", "HostLanguage");
      if (Trim(toolChain).empty()) toolChain = primaryLanguage;
      if (Trim(toolChain).empty()) toolChain = "MINGW32";
      if (!TargetProviderPreflight(resolved, runId, m)) {
        return Fail(kCliProvider, m, "Acceptance A-to-Z provider preflight blocked the target: " + m);
      }
      std::string resumeMessage;
      std::string stateMessage;
      // The project state is tried only when the run manifest gave nothing to resume. Each attempt
      // has its own message, so the reason of the first is still there if the second stays silent.
      resumed = ResumeTargetFromRunManifest(runId, resumeMessage) || ResumeTargetFromProjectState(runId, stateMessage);
      // A target that was not resumed has to be absent, since the run would otherwise create a
      // project over existing work.
      if (!resumed && !CheckFreshTargetAbsent(m)) {
        // Say why the existing target was not resumed: a damaged manifest or project state names its file here.
        const std::string why = Trim(stateMessage).empty() ? resumeMessage : stateMessage;
        if (!Trim(why).empty()) m += " It could not be resumed: " + why;
        return Fail(kCliPrecondition, m, m);
      }
    }

    // A plain run goes on with the project the same command made and did not finish, instead of making another.
    std::string earlierOfOtherBrief;
    if (!targetMode) {
      std::string brief;
      std::string unread;
      // Here the brief serves only to identify the command. When neither or both of file and text
      // are given, the file is missing or the text is blank, the built-in brief stands in and the
      // reason is dropped.
      if (!ReadCliInputText(inputFile, inputText, brief, unread) || Trim(brief).empty()) {
        brief = AcceptanceTargetBrief(toolChain);
      }
      // The same command must give the same key on each run. Case and outer blanks of the tool
      // chain do not count, so " mingw32" and "MINGW32" agree, and neither do outer blanks of the
      // brief; a different case in the project name gives another key.
      commandKey_ = Sha256Hex(name + "\n" + UpperTrim(toolChain) + "\n" + Trim(brief));
      const std::string earlier = UnfinishedProjectOf(name, commandKey_, earlierOfOtherBrief,
                                                      [this](const std::string& folder) { return Changed(folder); });
      if (!earlier.empty()) {
        // Opened explicitly even if the search has just opened it, because Changed may have left a
        // different, finished project open.
        if (!OpenProjectFolder(earlier, m)) {
          return Fail(kCliPrecondition, "", "Acceptance A-to-Z could not open the project it made before (" + earlier +
                                                "): " + m);
        }
        CurrentCliRun().ProjectFolder = earlier;
        resumed = true;
        note_ = "Went on with the project this command made before: " + earlier + ".";
      }
    }

    if (resumed && !targetMode) {
      folder_ = OpenFolder();
      // The lock comes before the record is rewritten, so a project held by another run keeps its
      // record as it is.
      if (!HoldProject(runId, m)) return Fail(kCliPrecondition, "", m);
      // A finished project gone on with (its contract changed) is unfinished until this run finishes it again.
      WriteAcceptanceRecord(folder_, commandKey_, false);
    } else if (resumed) {
      folder_ = OpenFolder();
      if (!HoldProject(runId, m)) return Fail(kCliPrecondition, "", m);
      // A resumed target goes through neither the create nor the seed action, so the registry
      // check that CliRunAction makes before each action is made here, ahead of attaching the
      // manifest.
      if (!CheckStubRegistryFile(m)) return Fail(kCliPrecondition, m, m);
      if (!AttachTargetManifest(resolved, m)) {
        return Fail(kCliPrecondition, m, "Acceptance A-to-Z target manifest re-attachment failed: " + m);
      }
    } else {
      const int code = Dispatch("project", "create", name, toolChain, preset, templateKey, "", "");
      if (code != kCliOk) return Fail(code, details_, "Acceptance A-to-Z project creation failed: " + message_);
      const std::string created = OpenFolder();
      // The paths are compared in upper case, so a difference in case alone is no mismatch.
      // Without this check a target run could go on in a folder other than the one it validated.
      if (targetMode && UpperTrim(created) != UpperTrim(folder_)) {
        return Fail(kCliPrecondition,
                    "- Expected project folder: " + folder_ + std::string(kCrLf) + "- Actual project folder: " + created,
                    "Acceptance A-to-Z created a project outside the authoritative fresh target path.");
      }
      folder_ = created;
      CurrentCliRun().ProjectFolder = folder_;
      if (!earlierOfOtherBrief.empty()) {
        note_ = "Started a new project for this brief at " + VisibleProjectFolder(folder_) +
                "; the unfinished project of another brief stays at " + earlierOfOtherBrief + ".";
      }
      // The lock needs the project's folder, which is known only now; creation itself therefore
      // runs without it, and everything after it runs under it.
      if (!HoldProject(runId, m)) return Fail(kCliPrecondition, "", m);
      if (targetMode && !AttachTargetManifest(resolved, m)) {
        return Fail(kCliPrecondition, m, "Acceptance A-to-Z target manifest attachment failed: " + m);
      }
    }
    // Applied to new and resumed projects alike, and before the seed, so the boards are routed by
    // the time the first definition work starts.
    if (!ApplyTaskBoardDefaults("PLAN_THEN_CODE", m)) {
      return Fail(kCliPrecondition, m, "Acceptance A-to-Z board initialization failed: " + m);
    }

    if (resumed) {
      Manifest("acceptance:a2z:resume", targetMode ? "Existing target checkpoint loaded; continuing the workflow."
                                                   : note_);
    } else {
      Manifest("acceptance:a2z:create", "Project created; seeding definition next.");
      std::string brief = targetMode ? TargetScopePromptBlock() : inputText;
      // The built-in brief is used only when the command gave neither a file nor a text; a target
      // run brings its own prompt block instead.
      if (Trim(inputFile).empty() && Trim(brief).empty()) brief = AcceptanceTargetBrief(toolChain);
      const int code = Dispatch("definition", "seed", "", "", "", "", inputFile, brief);
      if (code != kCliOk) return Fail(code, details_, "Acceptance A-to-Z definition seed failed: " + message_);
      Manifest("acceptance:a2z:seed", "Definition seeded; running workflow to project-completed.");
      // Written only after the seed succeeded. A project whose creation or seed failed has no
      // record, so the next run of the same command passes over it and makes another.
      if (!targetMode) WriteAcceptanceRecord(folder_, commandKey_, false);
    }
    const int code = Finish(runId, maxIterations);
    // Any other result leaves Finished at 0, and that is what lets the same command pick this
    // project up again.
    if (!targetMode && code == kCliOk) WriteAcceptanceRecord(folder_, commandKey_, true);
    // A new project beside an unfinished one of another brief is said first; going on with one is in the details.
    if (!earlierOfOtherBrief.empty()) {
      message_ = note_ + " " + message_;
    } else if (!note_.empty()) {
      // The line break is added only when there are details already: "- A" becomes "- A", a line
      // break and "- " with the note, while blank details get no break in front.
      details_ += (Trim(details_).empty() ? "" : "\r\n") + ("- " + note_);
    }
    return code;
  }

 private:
  /// True when the finished project in `folder` holds no more: a new approved brief or changed runs since its
  /// result was judged (its readiness no longer holds). The project is opened to be judged.
  bool Changed(const std::string& folder) const {
    std::string ignored;
    // The project has to be opened first, because readinessReady takes no folder. A folder that
    // cannot be opened counts as unchanged, so the search does not choose it.
    return OpenProjectFolder(folder, ignored) && !s_.readinessReady();
  }

  /// The project's run lock for the rest of the run, as `--until` holds it; false with why when another run holds
  /// the project or the lock path is no regular file.
  bool HoldProject(const std::string& runId, std::string& message) {
    // Works on folder_, which must be set before the call. An empty refusal text is the sign that
    // the lock is held; the lock then lives as long as this object.
    runLock_ = std::make_unique<ProjectRunLock>(folder_, runId);
    message = runLock_->RefusalText(folder_);
    return message.empty();
  }

  // Progress entries carry kCliRunning; the closing entries are written in Finish and
  // RunAcceptanceA2Z. Without an active command-line run it does nothing.
  static void Manifest(std::string_view item, std::string_view status) {
    if (IsCliRunActive()) UpdateRunManifest(item, status, kCliRunning, 0, 0, 0, "", "", "");
  }

  // Expects folder_ to be set and locked. Each way out leaves its explanation in message_, and
  // RunAcceptanceA2Z records that text when the code is a failure.
  int Finish(const std::string& runId, int maxIterations) {
    // Lives until Finish returns, so it spans the workflow, the readiness run and the publish step
    // in CheckReadyProject. It needs its name: an unnamed temporary would end on this line.
    const PublicationHold hold;
    std::string supervised;
    const int code = s_.runUntil("workflow:project-completed", folder_, runId, maxIterations, supervised);
    if (code != kCliOk) {
      if (Trim(supervised).empty()) {
        supervised = "Supervisor returned no blocker detail; inspect the retained run manifest and checkpoint evidence.";
      }
      // Set directly instead of through Fail, so details_ keeps what the earlier steps left there.
      message_ = "Acceptance A-to-Z workflow failed: " + supervised;
      return code;
    }
    // The readiness services take no folder, so a workflow that ended in another project has to be
    // caught before its readiness is taken for this one's.
    if (UpperTrim(OpenFolder()) != UpperTrim(folder_)) {
      return Fail(kCliPrecondition,
                  "- Expected project folder: " + folder_ + std::string(kCrLf) + "- Active project folder: " +
                      OpenFolder(),
                  "Acceptance A-to-Z workflow switched away from the created project.");
    }
    std::string readinessDetails;
    std::string readinessMessage;
    const bool passed = s_.finalReadiness(readinessDetails, readinessMessage);
    // Both have to agree: the readiness run passed, and the state it left counts as ready. After a
    // failed run the state is not asked at all.
    const bool ready = passed && s_.readinessReady();
    // Read after the readiness run, so the text describes that run and not an earlier one.
    const std::string runtimeText = ReadTextFile(s_.readinessRuntimePath());
    if (IsWorkflowOnlyFixture() && CurrentCliRun().UseTestProviders != 0) {
      // For this kind of run the expectation is reversed: a fixture with test providers must not
      // be ready, so Ready counts as the failure here.
      if (ready) {
        return Fail(kCliPrecondition, runtimeText,
                    "Offline workflow-only fixture unexpectedly reported Ready=Yes; publication remains blocked.");
      }
      // Called only to fill details_ and message_; the code it returns is not needed. It has to
      // come before the manifest entry, which uses message_.
      Fail(kCliOk, runtimeText,
           "Offline workflow-only fixture completed; readiness and publication were intentionally withheld.");
      if (IsCliRunActive()) {
        UpdateRunManifest("acceptance:a2z:workflow-only", message_, kCliOk, 0, 0, 0, "", "", "");
      }
      return kCliOk;
    }
    // The only way to the publish step.
    if (ready) return CheckReadyProject(runtimeText);
    return Fail(kCliPrecondition, s_.readinessSummary() + std::string(kCrLf) + readinessDetails,
                "Acceptance A-to-Z final readiness check failed: " + readinessMessage);
  }

  int CheckReadyProject(const std::string& runtimeText) {
    // Looks at the Ready key in the runtime file itself. A missing key counts as "No" and refuses,
    // and case and outer blanks do not matter.
    if (UpperTrim(IniRead(s_.readinessRuntimePath(), "Readiness", "Ready", "No")) != "YES") {
      return Fail(kCliPrecondition, runtimeText, "Acceptance A-to-Z readiness did not report Ready=Yes.");
    }
    // Checked before reading, because an empty text holds none of the markers below and would pass
    // as having no open rows.
    if (!FileExists(StubRegistryPath())) return Fail(kCliPrecondition, "", "Acceptance A-to-Z stub registry is missing.");
    const std::string registry = UpperTrim(ReadTextFile(StubRegistryPath()));
    // The commas on both sides make a state match only as a whole inner field: a row "a,InWork,b"
    // becomes "A,INWORK,B" and is found, while the same word inside a longer text is not. One hit
    // anywhere refuses the project.
    for (std::string_view marker : {",BLOCKED,", ",INWORK,", ",NOTSTARTED,"}) {
      if (registry.find(marker) != std::string::npos) {
        return Fail(kCliPrecondition, RoundStatusSummary() + std::string(kCrLf) + CompletionStateCountsText(),
                    "Acceptance A-to-Z still has unfinished or blocked registry rows.");
      }
    }
    // Every check passed: the one step that publishes the result and its completion marker.
    std::string published;
    if (!s_.publish(published)) {
      return Fail(kCliPrecondition, "", "Acceptance A-to-Z publication failed: " + published);
    }
    return Fail(kCliOk,
                JoinCrLf({"- Project folder: " + folder_, "- Readiness runtime: " + s_.readinessRuntimePath(),
                          "- Readiness report: " + s_.readinessReportPath(), "- Stub registry: " + StubRegistryPath(),
                          "- Completion runtime: " + ExecutionRuntimePath(),
                          "- Source root: " + ProjectPath("40_Source"), "- Publication: " + published}),
                "Acceptance A-to-Z workflow completed with readiness Ready=Yes.");
  }

  const AcceptanceServices& s_;
  std::string& details_;
  std::string& message_;
  // The project this run is bound to. In target mode it first holds the expected workspace; Finish
  // compares the open project with it.
  std::string folder_;
  std::string commandKey_;  // the digest of the command's name, tool chain and brief (plain runs)
  std::string note_;        // which project the run went on with, or that it started a new one beside another
  std::unique_ptr<ProjectRunLock> runLock_;  // held from the moment the project is known to the run's end
};

}  // namespace

// A target-scoped project takes precedence over any tool chain word. Otherwise the word picks one
// of three fixed texts, of which the MinGW and BASIC ones share their scope and limits.
std::string AcceptanceTargetBrief(std::string_view toolChain) {
  if (IsTargetScopedProject()) return TargetScopePromptBlock();
  // Case and outer blanks do not matter, so "mingw64" gets the C text. An unlisted or empty word
  // falls through to the PowerBASIC text at the end.
  const std::string word = UpperTrim(toolChain);
  constexpr std::string_view kSmall =
      "It must contain one feature, one command, one flow, and one subsystem: print a deterministic greeting, "
      "compute 2 + 3, and report PASS when the result is 5.";
  constexpr std::string_view kNarrow =
      "Do not add interactive input, persistence, multiple arithmetic operations, help systems, or broad test suites.";
  if (word == "MINGW32" || word == "MINGW64" || word == "MINGW32INLINEASM") {
    return JoinCrLf({"Build a minimal C command-line smoke project for the selected MinGW toolchain.", kSmall, kNarrow,
                     "Done means the generated project has approved definition, structure, code context, stubs, "
                     "completion artifacts, readiness report, C source files, and a passing build/test check."});
  }
  if (word == "FREEBASICX32" || word == "FREEBASICX64" || word == "O2BASIC" || word == "PUREBASICX32" ||
      word == "PUREBASICX64") {
    return JoinCrLf({"Build a minimal command-line smoke project for the selected BASIC toolchain.", kSmall, kNarrow,
                     "Done means the generated project has approved definition, structure, code context, stubs, "
                     "completion artifacts, readiness report, source files, and a passing build/test check."});
  }
  return JoinCrLf(
      {"Build a small PowerBASIC MiniBasic acceptance project.",
       "It must run headlessly, evaluate fixed integer expressions 2+3, 8-1, and 4*1, compute SUM=15, MIN=2, MAX=8, "
       "and write result.txt.",
       "The result.txt file must contain VELMARIS_MINIBASIC_OK, SUM=15, MIN=2, and MAX=8. Use exactly one feature, "
       "one command, one flow, and one subsystem. Treat headless/no-messagebox behavior as an acceptance "
       "constraint, not as its own feature, command, flow, or subsystem.",
       "Do not use MSGBOX, interactive input, or compile-only placeholder behavior.",
       "Done means the generated project has approved definition, structure, code context, stubs, completion "
       "artifacts, readiness report, source files, a compiled executable, and a passing run that creates the "
       "expected result file."});
}

AcceptanceServices DefaultAcceptanceServices() {
  AcceptanceServices s;
  s.runUntil = [](const std::string& milestone, const std::string& testProject, const std::string& runId,
                  int maxIterations, std::string& message) {
    return CliRunUntil(milestone, testProject, runId, maxIterations, message);
  };
  // The details name the report path whether the run passed or not; the first failure is looked up
  // only after a refusal.
  s.finalReadiness = [](std::string& details, std::string& message) {
    std::string reportPath;
    const bool passed = RunFinalReadiness(reportPath, message);
    details = "- Readiness report: " + reportPath;
    // The run's last line says which check refused and why, as the readiness action's does.
    const std::string why = passed ? std::string() : ReadinessFirstFailure();
    if (!why.empty()) message += " " + why;
    return passed;
  };
  s.readinessReady = [] { return IsReadinessReady(); };
  s.readinessRuntimePath = [] { return ReadinessRuntimePath(); };
  s.readinessReportPath = [] { return ReadinessReportPath(); };
  s.readinessSummary = [] { return ReadinessSummaryText(); };
  s.publish = [](std::string& message) { return PublishFinishedProject(message); };
  return s;
}

int RunAcceptanceA2Z(const AcceptanceServices& services, const std::string& testProject,
                     const std::string& primaryLanguage, const std::string& preset, const std::string& templateKey,
                     const std::string& inputFile, const std::string& inputText, const std::string& runId,
                     int maxIterations, const std::string& targetSpec, std::string& details, std::string& message) {
  details.clear();
  message.clear();
  // The AcceptanceRun is a temporary, destroyed at the end of this statement together with the
  // lock it holds. The blocked entry below is therefore written after the lock object is gone.
  const int code = AcceptanceRun(services, details, message)
                       .Run(testProject, primaryLanguage, preset, templateKey, inputFile, inputText, runId,
                            maxIterations, targetSpec);
  // Only a real refusal with something to say is recorded as blocked; kCliOk, kCliRunning and a
  // blank message are left out.
  if (IsCliRunActive() && code != kCliOk && code != kCliRunning && !Trim(message).empty()) {
    UpdateRunManifest("acceptance:a2z:blocked", message, code, 0, 0, 0, "", "", "");
  }
  return code;
}

int CliAcceptanceA2Z(const std::string& test_project, const std::string& primary_language,
                     const std::string& preset, const std::string& template_key, const std::string& input_file,
                     const std::string& input_text, const std::string& run_id, int max_iterations,
                     const std::string& target_spec, std::string& details, std::string& message) {
  // The default services are a temporary that lives until this call returns, which is long enough
  // for the reference the run keeps.
  return RunAcceptanceA2Z(DefaultAcceptanceServices(), test_project, primary_language, preset, template_key,
                          input_file, input_text, run_id, max_iterations, target_spec, details, message);
}

}  // namespace velmaris
