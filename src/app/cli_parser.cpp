#include "app/cli_parser.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "app/acceptance.h"
#include "app/action_runner.h"
#include "app/cli_usage.h"
#include "app/cli_vocabulary.h"
#include "app/powerbasic_smoke_test.h"
#include "app/provider_smoke_test.h"
#include "app/stage_launch.h"
#include "app/project_resolution.h"
#include "app/supervisor.h"
#include "app/test_providers.h"
#include "definition/builtin_presets.h"
#include "definition/pe32_template.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/command_line.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_run_lock.h"
#include "foundation/project_state.h"
#include "foundation/run_cancel.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/console.h"
#include "platform/confinement/exe_runner.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/path_kind_words.h"
#include "platform/confinement/sandbox.h"
#include "platform/stop_signals.h"
#include "readiness/fixture_acceptance_probe.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

enum class Option {
  Help, Version, Stage, Run, Until, SmokeTest, ProviderSmokeTest, TestProject, ProjectFolder, PrimaryLanguage,
  Preset, Template, RunId, InputFile, InputText, TargetSpec, StubId, CodingProvider, InspectorProvider,
  StubProvider, UseTestProviders, MaxIterations,
};

/// Which prefixes an option name is accepted with.
enum class Prefixes { All, DoubleDashOnly, SlashOnly, SingleDashOnly };

struct OptionName {
  std::string_view name;  // upper case, without its prefix
  Option option;
  Prefixes prefixes = Prefixes::All;
};

// In matching order; "--", "/" and "-" are accepted unless the row says otherwise ("-h" is help, as on most
// programs, but "--h" and "/h" are nothing).
constexpr OptionName kOptionNames[] = {
    {"HELP", Option::Help},
    {"?", Option::Help, Prefixes::SlashOnly},
    {"H", Option::Help, Prefixes::SingleDashOnly},
    {"VERSION", Option::Version},
    {"STAGE", Option::Stage},
    {"RUN", Option::Run},
    {"UNTIL", Option::Until},
    {"SMOKE-TEST", Option::SmokeTest},
    {"PROVIDER-SMOKE-TEST", Option::ProviderSmokeTest},
    {"TEST-PROJECT", Option::TestProject, Prefixes::DoubleDashOnly},
    {"PROJECT", Option::TestProject},
    {"PROJECT-FOLDER", Option::ProjectFolder},
    {"PRIMARY-LANGUAGE", Option::PrimaryLanguage},
    {"PRESET", Option::Preset},
    {"TEMPLATE", Option::Template},
    {"RUN-ID", Option::RunId},
    {"INPUT-FILE", Option::InputFile},
    {"INPUT-TEXT", Option::InputText},
    {"TARGET-SPEC", Option::TargetSpec},
    {"STUB-ID", Option::StubId},
    {"CODING-PROVIDER", Option::CodingProvider},
    {"INSPECTOR-PROVIDER", Option::InspectorProvider},
    {"STUB-PROVIDER", Option::StubProvider},
    {"USE-TEST-PROVIDERS", Option::UseTestProviders},
    {"MAX-ITERATIONS", Option::MaxIterations},
};

bool FindOption(std::string_view token, Option& option) {
  const std::string key = UpperTrim(token);
  std::string_view name = key;
  Prefixes used;
  if (name.substr(0, 2) == "--") {
    used = Prefixes::DoubleDashOnly;
    name.remove_prefix(2);
  } else if (name.substr(0, 1) == "/") {
    used = Prefixes::SlashOnly;
    name.remove_prefix(1);
  } else if (name.substr(0, 1) == "-") {
    used = Prefixes::SingleDashOnly;
    name.remove_prefix(1);
  } else {
    return false;
  }
  for (const OptionName& row : kOptionNames) {
    if (row.name == name && (row.prefixes == Prefixes::All || row.prefixes == used)) {
      option = row.option;
      return true;
    }
  }
  return false;
}

constexpr std::string_view kFixtureRoundTrip = "config:fixture-roundtrip";

bool TakesValue(Option option) {
  return option != Option::Help && option != Option::Version && option != Option::UseTestProviders;
}

void StoreValue(Option option, const std::string& value, CliParseState& state) {
  switch (option) {
    case Option::Stage: state.stage_key = NormalizeCliStage(value); break;
    case Option::Run:
      state.run_given = true;
      state.raw_run_value = value;
      state.run_spec = NormalizeRunSpec(value);
      break;
    case Option::Until:
      state.until_given = true;
      state.raw_until_value = value;
      state.milestone = NormalizeMilestone(value);
      break;
    case Option::SmokeTest:
      state.raw_smoke_test = value;
      state.smoke_test = NormalizeSmokeTestName(value);
      break;
    case Option::ProviderSmokeTest:
      state.raw_provider_smoke = value;
      state.provider_smoke_key = NormalizeCliProviderName(value);
      break;
    case Option::TestProject: state.test_project = value; break;
    case Option::ProjectFolder: state.project_folder = value; break;
    case Option::PrimaryLanguage:
      state.raw_primary_language = value;
      state.primary_language = CanonicalLanguageName(value);
      break;
    case Option::Preset:
      state.raw_preset = value;
      state.preset = NormalizePresetKey(value);
      break;
    case Option::Template:
      state.raw_template = value;
      state.template_key = NormalizeTemplateKey(value);
      break;
    case Option::RunId: state.run_id = value; break;
    case Option::InputFile: state.input_file = value; break;
    case Option::InputText: state.input_text = value; break;
    case Option::TargetSpec: state.target_spec = value; break;
    case Option::StubId: state.stub_id = UpperTrim(value); break;
    case Option::CodingProvider:
      state.raw_coding_provider = value;
      state.coding_provider = NormalizeCliProviderName(value);
      break;
    case Option::InspectorProvider:
      state.raw_inspector_provider = value;
      state.inspector_provider = NormalizeCliProviderName(value);
      break;
    case Option::StubProvider:
      state.raw_stub_provider = value;
      state.stub_provider = NormalizeCliProviderName(value);
      break;
    case Option::MaxIterations: state.max_iterations = RoundedNumber(value); break;
    case Option::Help:
    case Option::Version:
    case Option::UseTestProviders: break;
  }
}

void Log(std::string_view text) { AppendLogLine(AppLogPath(), text); }

/// One line on the terminal (standard error). It may quote a program's output or a provider's answer (a refusal's
/// failing line): their control bytes are shown escaped, never obeyed by the terminal.
void SayOnTerminal(std::string_view line) { WriteToStandardError(EscapeControlBytes(line) + "\n"); }

/// A refusal of what the command line asks: its log line, and the same line on standard error ahead of the
/// closing status line, which alone would not say what is wrong; `hint` (what to do instead) follows it on the
/// terminal only.
void Refuse(const std::string& line, const std::string& hint = "") {
  Log(line);
  std::string one_line = line;
  for (char& c : one_line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (!hint.empty()) one_line += (one_line.ends_with('.') ? " " : ". ") + hint;
  SayOnTerminal(one_line);
}

constexpr std::string_view kHelpHint = "velmaris --help lists the commands.";

/// "The actions of stubs are: create, run-round, ...", for a run spec whose stage word is known and whose action
/// is not; empty when the word before the colon names no stage with actions.
std::string StageActionsSentence(std::string_view run_value) {
  const std::string stage_word = Trim(run_value.substr(0, run_value.find(':')));
  const std::string actions = CliStageActionsText(stage_word);
  if (actions.empty()) return {};
  return "The actions of " + LowerText(NormalizeCliStage(stage_word)) + " are: " + actions + ".";
}

/// A provider override as the user typed it when it names no known provider, so that the
/// override is refused with its own message instead of being dropped.
std::string OverrideKey(const std::string& normalized, const std::string& raw) {
  if (!normalized.empty()) return normalized;
  return Trim(raw);
}

std::string OpenProjectFolder() { return CurrentProject().ProjectFolder; }

struct ActionOutcome {
  int code = 0;
  std::string details;
  std::string message;
};

ActionOutcome RunAction(const std::string& stage, const std::string& action, const CliParseState& state) {
  ActionOutcome outcome;
  outcome.code = CliRunAction(stage, action, state.test_project, state.raw_primary_language, state.raw_preset,
                              state.raw_template, state.input_file, state.input_text, state.stub_id,
                              outcome.details, outcome.message);
  return outcome;
}

void LogRunLine(const std::string& spec, const ActionOutcome& outcome) {
  Log("CLI run " + spec + " | " + CliStatusName(outcome.code) + " | " + outcome.message);
}

/// Why the run's folder cannot take its records, as far as can be told: the nearest entry on its path that is no
/// folder, or the nearest existing folder that is read-only (where making the run folder stops). Empty when no such
/// cause is found.
std::string RunRecordBlocker(const std::string& run_id) {
  std::string path = ToDiskPath(RunFolderPath(run_id));
  while (!path.empty() && GetPathKindNoFollow(path) == PathKind::Missing) {
    const std::string parent = ParentFolder(path);
    if (parent == path) break;
    path = parent;
  }
  if (path.empty() || GetPathKindNoFollow(path) == PathKind::Missing) return {};
  if (GetPathKindNoFollow(path) != PathKind::Folder) return path + " is " + PathKindWords(path) + ", not a folder";
  if (!IsFolderWritable(path)) return "the folder " + path + " is read-only";
  return {};
}

/// A run whose step report or manifest could not be written says so on stderr and in the log, and an otherwise
/// successful run ends with the precondition code: the run folder's stale manifest is not its outcome.
int CheckRunRecord(const std::string& run_id, int code) {
  if (RunRecordWritable(run_id)) return code;
  const std::string blocker = RunRecordBlocker(run_id);
  const std::string text = "Could not write the run record in " + RunFolderPath(run_id) + ": " +
                           (blocker.empty() ? "its" : blocker + ", so its") +
                           " step reports and run manifest are out of date.";
  Log(text);
  SayOnTerminal(text);
  return code == kCliOk ? kCliPrecondition : code;
}

/// Why a run that kept run records ended badly, for the terminal's last line, unless a supervised run already kept
/// the refusal it stopped on.
void KeepStepRefusal(const std::string& run_id, int code, const std::string& message) {
  if (code == kCliOk || Trim(message).empty() || Trim(run_id).empty()) return;
  const std::string path = RunRefusalPath(run_id);
  if (FileExists(path)) return;
  if (!KeepRunLine(path, message)) Log("Could not write " + path + ".");
}

/// One recorded `--run` step: `run` inside a run context opened on `context_folder`, then `settle` (still inside
/// the context; it returns the project folder the step report names), the run manifest when `update_manifest`,
/// the step report and the log line.
int RunRecordedStep(const std::string& spec, const std::string& stage, const std::string& action,
                    const CliParseState& state, const std::string& context_folder, bool update_manifest,
                    const std::function<ActionOutcome()>& run, const std::function<std::string()>& settle) {
  const std::string command = CommandLineText();
  const std::string start = TimeStampText();
  SetCliRunContext(state.run_id, command, context_folder);
  ActionOutcome outcome = run();
  // A write that found no room ends the step for that cause, whatever the step made of the failure it met.
  if (const std::string full = DiskFullStopText(); !full.empty()) {
    if (!Trim(outcome.message).empty()) outcome.details = "The step ended with: " + outcome.message + "\n" + outcome.details;
    outcome.message = full;
    outcome.code = kCliPrecondition;
  }
  const std::string report_folder = settle();
  if (update_manifest) UpdateRunManifest(spec, outcome.message, outcome.code, 0, 0, 0, "", "", "");
  ClearCliRunContext();
  const std::string end = TimeStampText();
  WriteStepReport(state.run_id, stage, action, command, report_folder, start, end, outcome.details, outcome.message,
                  outcome.code);
  LogRunLine(spec, outcome);
  KeepStepRefusal(state.run_id, outcome.code, outcome.message);
  return CheckRunRecord(state.run_id, outcome.code);
}

/// A step refused before it ran: its report only, with the precondition exit code.
int RefuseStep(const CliParseState& state, const std::string& stage, const std::string& action,
               const std::string& message) {
  KeepStepRefusal(state.run_id, kCliPrecondition, message);
  const std::string now = TimeStampText();
  WriteStepReport(state.run_id, stage, action, CommandLineText(), state.project_folder, now, now, "", message,
                  kCliPrecondition);
  return CheckRunRecord(state.run_id, kCliPrecondition);
}

/// True for the operations that compile generated code or start generated programs: whole runs (--until, the
/// acceptance run) and the steps of the stages that build and test.
bool StartsGeneratedCode(const CliParseState& state) {
  if (!state.milestone.empty()) return true;
  const std::size_t colon = state.run_spec.find(':');
  const std::string stage = state.run_spec.substr(0, colon);
  const std::string action = colon == std::string::npos ? std::string() : state.run_spec.substr(colon + 1);
  return (stage == "acceptance" || stage == "todos" || stage == "readiness") && action != "status";
}

/// A run that would compile generated code or start a generated program on a host that cannot make their sandbox
/// (and where unconfined runs are not allowed) stops before anything is sent to a model: the reason in its step
/// report, on the terminal's last line and in the log, with the precondition code. -1 to go on.
int StopWithoutSandbox(const CliParseState& state) {
  if (!StartsGeneratedCode(state) || UnconfinedRunsAllowed()) return -1;
  const std::string problem = SandboxProblem();
  if (problem.empty()) {
    PassSandboxProbeToChildren();
    return -1;
  }
  Log("CLI run stopped: " + problem);
  return RefuseStep(state, "workflow", "sandbox", problem);
}

int RunWithoutProject(const std::string& spec, const std::string& stage, const std::string& action,
                      const CliParseState& state, bool update_manifest) {
  return RunRecordedStep(
      spec, stage, action, state, "", update_manifest, [&] { return RunAction(stage, action, state); },
      [] { return std::string(); });
}

int RunAcceptance(const std::string& spec, const std::string& stage, const std::string& action,
                  const CliParseState& state) {
  const auto run = [&] {
    ActionOutcome outcome;
    outcome.code = CliAcceptanceA2Z(state.test_project, state.primary_language, state.preset, state.template_key,
                                    state.input_file, state.input_text, state.run_id, state.max_iterations,
                                    state.target_spec, outcome.details, outcome.message);
    return outcome;
  };
  const auto settle = [] {
    const std::string folder = OpenProjectFolder();
    return Trim(folder).empty() ? CurrentCliRun().ProjectFolder : folder;
  };
  return RunRecordedStep(spec, stage, action, state, "", false, run, settle);
}

/// The open project's run lock for a run that writes it, or why the run may not go on (another run holds the
/// project: its run id and start time; the lock path is no regular file). The lock goes with this process, however
/// it ends.
std::unique_ptr<ProjectRunLock> TakeRunLock(const CliParseState& state, std::string& refusal) {
  auto lock = std::make_unique<ProjectRunLock>(OpenProjectFolder(), state.run_id, kRunLockWaitMs,
                                               state.milestone.empty() ? state.run_spec : state.milestone);
  refusal = lock->RefusalText(OpenProjectFolder());
  return lock;
}

int RunOnProject(const std::string& spec, const std::string& stage, const std::string& action,
                 const CliParseState& state) {
  std::string message;
  if (!ResolveRunProject(stage, action, state.test_project, state.project_folder, message)) {
    return RefuseStep(state, stage, action, message);
  }
  // A step that writes the project (its brief, definition, approvals, registry or sources) waits for no run and
  // runs beside none: another run holding the project refuses it. Reading steps stay free; a created project is
  // new and belongs to nobody yet.
  std::unique_ptr<ProjectRunLock> run_lock;
  if (CliActionWritesProject(spec) && spec != "project:create") {
    run_lock = TakeRunLock(state, message);
    if (!message.empty()) {
      Log("CLI run " + spec + " refused: " + message);
      return RefuseStep(state, stage, action, message);
    }
  }
  const auto settle = [] {
    if (!Trim(OpenProjectFolder()).empty()) CurrentCliRun().ProjectFolder = OpenProjectFolder();
    return OpenProjectFolder();
  };
  const auto run = [&] {
    ActionOutcome outcome = RunAction(stage, action, state);
    if (outcome.code == kCliBadArgs && !CliActionKnown(spec)) {
      const std::string actions = StageActionsSentence(spec);
      if (!actions.empty()) outcome.message += ". " + actions;
    }
    // A project made here is found by its folder: the terminal says where it is.
    if (spec == "project:create" && outcome.code == kCliOk) SayOnTerminal("velmaris: " + outcome.message);
    return outcome;
  };
  return RunRecordedStep(spec, stage, action, state, OpenProjectFolder(), true, run, settle);
}

int RunSpec(const CliParseState& state) {
  const std::string& spec = state.run_spec;
  const std::size_t colon = spec.find(':');
  const std::string stage = spec.substr(0, colon);
  const std::string action = colon == std::string::npos ? std::string() : spec.substr(colon + 1);

  if (spec == kFixtureRoundTrip) {
    CliParseState plain;
    plain.input_file = state.input_file;
    plain.input_text = state.input_text;
    const ActionOutcome outcome = RunAction(stage, action, plain);
    Log("CLI run config fixture | " + CliStatusName(outcome.code));
    return outcome.code;
  }
  if (spec == "provider:queue-smoke") return RunWithoutProject(spec, stage, action, state, false);
  if (spec == "provider:model-test" || spec == "provider:refine-prompt") {
    return RunWithoutProject(spec, stage, action, state, true);
  }
  if (spec == "acceptance:a2z") return RunAcceptance(spec, stage, action, state);
  return RunOnProject(spec, stage, action, state);
}

int RunUntil(const CliParseState& state) {
  const std::string command = CommandLineText();
  Log("CLI until resolving project: " + state.milestone);
  std::string message;
  if (!ResolveUntilProject(state.test_project, state.project_folder, message)) {
    return RefuseStep(state, "workflow", "resolve-project", message);
  }
  Log("CLI until project resolved: " + OpenProjectFolder());
  // One workflow run per project: a second one (another window's START, a second command line) is refused while
  // the first holds the project's run lock. The lock goes with this process, however it ends.
  const std::unique_ptr<ProjectRunLock> run_lock = TakeRunLock(state, message);
  if (!message.empty()) {
    Log("CLI until refused: " + message);
    WriteRunManifest(state.run_id, OpenProjectFolder(), command, state.milestone, message,
                     kCliPrecondition, 0, 0, 0, "", "", "");
    return RefuseStep(state, "workflow", "run-lock", message);
  }
  // The supervisor reads the registry before it dispatches anything: a damaged one stops the run here.
  if (!CheckStubRegistryFile(message)) return RefuseStep(state, "workflow", "check-registry", message);
  SetCliRunContext(state.run_id, command, OpenProjectFolder());
  Log("CLI until entering loop: " + state.milestone);
  std::string until_message;
  const int code = CliRunUntil(state.milestone, state.test_project, state.run_id, state.max_iterations,
                               until_message);
  Log("CLI until loop returned: " + CliStatusName(code));
  ClearCliRunContext();
  Log("CLI until " + state.milestone + " | " + CliStatusName(code) + " | " + until_message);
  return CheckRunRecord(state.run_id, code);
}

int RunSmokeTest(const CliParseState& state) {
  if (state.smoke_test != "POWERBASIC") {
    Refuse("Unknown smoke test requested.");
    return kCliBadArgs;
  }
  std::string message;
  if (CliPowerBasicSmokeTest(state.test_project, !Trim(state.project_folder).empty(), message) == 1) {
    Log("CLI smoke test passed: " + message);
    return kCliOk;
  }
  Refuse("CLI smoke test failed: " + message);
  return kCliProvider;
}

int RunProviderSmokeTest(const CliParseState& state) {
  std::string message;
  if (CliProviderSmokeTest(state.provider_smoke_key, message) == 1) {
    Log("CLI provider smoke test passed: " + message);
    return kCliOk;
  }
  Refuse("CLI provider smoke test failed: " + message);
  return kCliProvider;
}

int RunStage(const CliParseState& state) {
  std::string message;
  if (!CliPrepareStage(state.stage_key, state.test_project, message)) {
    Refuse("CLI stage preparation failed: " + message);
    return kCliPrecondition;
  }
  std::string line = "CLI stage launch: " + state.stage_key;
  if (!message.empty()) line += " | " + message;
  Log(line);
  return CliLaunchStage(state.stage_key);
}

/// Applies --use-test-providers or the provider overrides. Returns -1 to go on, else the exit code.
int ApplyProviderRouting(const CliParseState& state) {
  std::string message;
  if (state.use_test_providers) {
    CurrentCliRun().UseTestProviders = 1;
    if (!UseTestProviders(message)) {
      Refuse("CLI provider override failed: " + message);
      return kCliProvider;
    }
    Log("CLI using test providers | " + message);
    return -1;
  }
  const std::string coding = OverrideKey(state.coding_provider, state.raw_coding_provider);
  const std::string inspector = OverrideKey(state.inspector_provider, state.raw_inspector_provider);
  const std::string stub = OverrideKey(state.stub_provider, state.raw_stub_provider);
  if (Trim(coding + inspector + stub).empty()) return -1;
  if (!ApplyProviderOverrides(coding, inspector, stub, message)) {
    Refuse("CLI provider override failed: " + message);
    return kCliBadArgs;
  }
  Log(message);
  return -1;
}

/// The usage as a terminal shows it: each option with its description, LF line ends and a final one.
void PrintUsage() { WriteToStandardOutput(CliTerminalHelpText()); }

/// Reads the options into `state` and gives the answers that need no settings and no project (help and the
/// refusals of words nobody knows): their exit code, or -1 when the command line asks for more.
int ReadAndAnswerOptions(CliParseState& state) {
  if (Trim(CommandLineText()).empty()) return -1;
  std::string bad_token;
  switch (ReadCliOptions(ProcessArguments(), state, bad_token)) {
    case CliReadResult::Help:
      PrintUsage();
      if (!WriteTextFile(CliUsagePath(), CliUsageText())) {
        Refuse("CLI usage could not be written to " + CliUsagePath() + ".");
        return kCliPrecondition;
      }
      Log("CLI usage written to " + CliUsagePath());
      return 0;
    case CliReadResult::Version:
      WriteToStandardOutput("velmaris " + std::string(VelmarisVersion()) + "\n");
      return 0;
    case CliReadResult::UnknownArgument:
      Refuse("Unknown command-line argument: " + bad_token, std::string(kHelpHint));
      return kCliBadArgs;
    case CliReadResult::Options:
      break;
  }

  if (state.run_given && state.run_spec.empty()) {
    const std::string actions = StageActionsSentence(state.raw_run_value);
    Refuse("CLI bad run spec: " + state.raw_run_value, actions.empty() ? std::string(kHelpHint) : actions);
    return kCliBadArgs;
  }
  if (state.until_given && state.milestone.empty()) {
    Refuse("CLI bad until milestone: " + state.raw_until_value, std::string(kHelpHint));
    return kCliBadArgs;
  }
  return -1;
}

/// What a run stopped by a signal needs, taken before it starts: the watch's thread reads no state the run changes.
struct StopRecord {
  std::string run_id;
  std::string command;
  std::string started;
  std::string wine_folder;
};

/// The stop of a run by its first SIGINT or SIGTERM, on the signal watch's thread: engines that look at the cancel
/// flag give up, the run's children end (the Wine programs with them; the guards of their sessions stay and end
/// those sessions once this process is gone), the Wine sessions nobody uses end now, the stop is recorded as the
/// run's last step and the terminal gets the last line. The watch then ends the process with 128 + the signal.
void StopRun(const StopRecord& record, int signal) {
  SetRunCancelRequested(-1);
  // No step report of the run's own thread comes after the stop's.
  const FileLock steps(JoinPath(RunFolderPath(record.run_id), ".step.lock"), std::chrono::seconds(5));
  AskDescendantsToEnd();
  // No session or program starts from here on; one that was starting is waited for, so that its session is ended
  // below rather than left for its keeper's idle time. The run's own programs were just ended: the sessions they
  // held are let go within moments.
  CloseExeRunnerStarts();
  EndExeRunnerServers(record.wine_folder, std::chrono::seconds(10));
  // A helper the run started meanwhile (a probe) may be starting a session of its own: it is ended and given a
  // moment to go, which lets its session go too, and then that session is ended.
  for (int waited = 0; AskDescendantsToEnd() > 0 && waited < 2000; waited += 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EndExeRunnerServers(record.wine_folder, std::chrono::seconds(10));
  const std::string status = "Stopped by " + SignalName(signal) + ".";
  RecordRunStop(record.run_id, record.command, record.started, status, 128 + signal);
  WriteToStandardError(CliStoppedLine(signal, LatestStepReportPath(record.run_id)) + "\n");
}

/// Performs what the command line asks for (the dispatcher's steps); `keeps_run_records` tells whether the
/// operation was one that writes step reports under the run id.
int ParseAndRun(CliParseState& state, bool& keeps_run_records, RunFolderClaim& claim, StopSignalWatch* watch) {
  keeps_run_records = false;
  CurrentCliRun().UseTestProviders = 0;
  if (Trim(CommandLineText()).empty()) return -1;
  if (const int code = ReadAndAnswerOptions(state); code >= 0) return code;
  if (!state.project_folder.empty()) {
    if (!LoadProjectState(state.project_folder)) {
      Refuse("CLI mode could not load project folder: " + state.project_folder);
      return kCliPrecondition;
    }
    CurrentSettings().ActiveProjectFolder = OpenProjectFolder();
    RemoveLeftoverTemporaryFiles(OpenProjectFolder());  // writes a killed run left half done
    RemoveLeftoverRepeatBuilds(ParentFolder(BuildFolder()));  // the repeat builds stand beside Build
  }
  if (const int code = ApplyProviderRouting(state); code >= 0) return code;

  if (!Trim(state.raw_smoke_test).empty()) return RunSmokeTest(state);
  if (!Trim(state.raw_provider_smoke).empty()) return RunProviderSmokeTest(state);
  // A run id (and its reserved run folder) only for the operations that keep run records; the configuration
  // fixture round trip keeps none.
  keeps_run_records = (!state.run_spec.empty() && state.run_spec != kFixtureRoundTrip) || !state.milestone.empty();
  if (keeps_run_records && Trim(state.run_id).empty()) state.run_id = NewRunId();
  if (keeps_run_records && !claim.Take(state.run_id)) {
    // The id of a run that is going on: its folder, manifest and step reports stay that run's alone.
    keeps_run_records = false;
    state.refusal = RunIdInUseText(state.run_id);
    Log(state.refusal);
    return kCliPrecondition;
  }
  // A run that keeps records ends on SIGINT and SIGTERM with its stop recorded and a last line.
  std::unique_ptr<StopSignalWatch> stop_watch;
  if (keeps_run_records) {
    StopRecord record{SafeIdentifier(state.run_id), CommandLineText(), TimeStampText(), ExeRunnerPrefixFolder()};
    const auto stop = [record](int signal) { StopRun(record, signal); };
    if (watch != nullptr) {
      watch->Replace(stop);
    } else {
      stop_watch = std::make_unique<StopSignalWatch>(stop);
    }
  }
  if (keeps_run_records) {
    // A run id given again: what an earlier run with it kept for the terminal is not this run's word.
    DeleteFileIfAny(RunRefusalPath(state.run_id));
    DeleteFileIfAny(RunNotePath(state.run_id));
    if (const int code = StopWithoutSandbox(state); code >= 0) return code;
    // Every build and program run asks whether 32-bit programs run here: the run's helpers take this answer.
    if (StartsGeneratedCode(state)) PassWine32ProbeToChildren();
  }
  if (!state.run_spec.empty()) return RunSpec(state);
  if (!state.milestone.empty()) return RunUntil(state);
  if (!state.stage_key.empty() && state.stage_key != "DASHBOARD") return RunStage(state);
  return -1;
}

}  // namespace

std::string CliStoppedLine(int signal, std::string_view step_report) {
  return "velmaris: STOPPED, exit code " + std::to_string(128 + signal) + ", step report: " +
         (step_report.empty() ? std::string("none") : std::string(step_report)) + ", stopped by " +
         SignalName(signal);
}

std::string CliTerminalLine(int code, std::string_view step_report, std::string_view refusal) {
  std::string line = "velmaris: " + CliStatusName(code) + ", exit code " + std::to_string(code) +
                     ", step report: " + (step_report.empty() ? std::string("none") : std::string(step_report));
  if (!Trim(refusal).empty()) line += ", " + Trim(refusal);
  return line;
}

CliReadResult ReadCliOptions(const std::vector<std::string>& tokens, CliParseState& state,
                             std::string& bad_token) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.empty()) break;  // an empty token ends the options, as the end of the line does
    Option option;
    if (!FindOption(token, option)) {
      bad_token = token;
      return CliReadResult::UnknownArgument;
    }
    if (option == Option::Help) return CliReadResult::Help;
    if (option == Option::Version) return CliReadResult::Version;
    if (option == Option::UseTestProviders) {
      state.use_test_providers = true;
      continue;
    }
    std::string value;
    if (TakesValue(option) && i + 1 < tokens.size()) value = tokens[++i];
    StoreValue(option, value, state);
  }
  return CliReadResult::Options;
}

int CliAnswerBeforeStartUp() {
  CliParseState state;
  const int code = ReadAndAnswerOptions(state);
  if (code >= 0) SayOnTerminal(CliTerminalLine(code, ""));
  return code;
}

/// The step report part of the last line: the run's last report, or that the last step's report was not written
/// and which one stands before it.
std::string LastStepReportWords(const CliParseState& state) {
  const std::string latest = LatestStepReportPath(state.run_id);
  const std::string& unwritten = CurrentCliRun().UnwrittenStepReport;
  if (unwritten.empty()) return latest;
  return "not written (" + unwritten + ")" + (latest.empty() ? "" : ", the last one written: " + latest);
}

void CliStopAtStartUp(int signal) {
  AskDescendantsToEnd();
  WriteToStandardError(CliStoppedLine(signal, "") + "\n");
}

int CliParseAndRun(StopSignalWatch* watch) {
  CliParseState state;
  bool keeps_run_records = false;
  RunFolderClaim claim;
  int code = ParseAndRun(state, keeps_run_records, claim, watch);
  // The run is done: a signal from here on ends the process without another last line.
  if (watch != nullptr) watch->Replace({});
  // A write that found no room ends the run with the disk and the path named: a cause the user must remove, as a
  // missing precondition, and no failure of a provider or a build it may have looked like to the step.
  const std::string diskFull = DiskFullStopText();
  if (code >= 0 && !diskFull.empty()) {
    code = kCliPrecondition;
    Log(diskFull);
  }
  // A command-line run ends with one line on the terminal; the GUI (-1) has its windows.
  if (code >= 0) {
    const std::string refusalPath =
        keeps_run_records && code != 0 && diskFull.empty() ? RunRefusalPath(state.run_id) : "";
    const std::string refusal = !diskFull.empty()                                  ? diskFull
                                : !state.refusal.empty()                             ? state.refusal
                                : !refusalPath.empty() && FileExists(refusalPath) ? ReadTextFile(refusalPath)
                                                                                     : "";
    // A run that ended well but did nothing new says so on a line of its own before the last one.
    const std::string notePath = keeps_run_records && code == 0 ? RunNotePath(state.run_id) : "";
    if (!notePath.empty() && FileExists(notePath)) {
      SayOnTerminal("velmaris: " + Trim(ReadTextFile(notePath)));
    }
    SayOnTerminal(CliTerminalLine(code, keeps_run_records ? LastStepReportWords(state) : "", refusal));
  }
  return code;
}

}  // namespace velmaris
