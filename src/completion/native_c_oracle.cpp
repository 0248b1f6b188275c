#include "completion/native_c_oracle.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "completion/attempt_evidence.h"
#include "completion/completion_text.h"
#include "completion/completion_workspace.h"
#include "completion/entry_trace.h"
#include "completion/expected_run_check.h"
#include "completion/native_probes.h"
#include "completion/output_findings.h"
#include "completion/runs_at_once.h"
#include "completion/target_refusal.h"
#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "definition/expected_runs.h"
#include "definition/structure_brief.h"
#include "definition/target_scope.h"
#include "foundation/cli_run_records.h"
#include "foundation/process_runner.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/result_contracts.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "providers/provider_dispatch.h"
#include "stubs/failure_reports.h"
#include "stubs/productive_evidence.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

using detail::ContainsAnyText;
using detail::ContainsText;

constexpr int kRunTimeoutMs = 60000;
constexpr int kOrdinaryExitCodeLimit = 255;
// How long a process a run left running is waited for (and what it prints kept) before it is ended.
constexpr int kLeftProcessWaitMs = 8000;
// The entry trace's evidence while it is made ahead: it becomes entry_trace.txt once the entry case takes it.
constexpr const char* kTraceAheadFile = "entry_trace_ahead.txt";

std::string CaseFile(std::string_view name) { return JoinPath(NativeCOracleFolder(), name); }

/// How one run is made besides its arguments: its input, and where and how it runs.
struct RunSetting {
  std::optional<std::string> input;  // given on standard input, then its end; else open and empty
  bool console = false;              // a console (pseudo-terminal) as its input
  bool plain = false;                // none of the checks' own settings in its environment
  std::vector<std::string> environment;  // NAME=value entries set for this run on top of its usual environment
  bool userConsole = false;          // as a user runs it at a console (ExeRunOutput::userConsole)
  bool operator==(const RunSetting&) const = default;
};

/// One run of the program under the exe runner.
struct ProgramRun {
  bool started = false;
  int exitCode = -1;
  bool timedOut = false;
  std::string out;
  std::string err;
  std::string error;    // why the program could not be started
  std::string failure;  // what the exe runner saw go wrong in a run that started (crash, no start, lost server)
  bool waitedForInput = false;  // it still ran at its time limit and ended once it was given a line end
  bool console = false;         // its input was a console
  std::vector<std::string> leftRunning;  // the processes it started that still ran when it ended
  std::string lateOutput;                // what they printed after it ended
  std::string Output() const { return JoinStreams(out, err); }
};

/// One run of the program under the exe runner, its output not kept yet (KeptRun).
ProgramRun MakeRun(ExeRunner& runner, const std::string& exe, const std::vector<std::string>& args,
                   const std::string& workingFolder, const RunSetting& setting) {
  ProgramRun run;
  ExeRunResult result;
  // Input open and empty, as at a console nobody types at: a program that waits for a key shows it.
  ExeRunOutput output;
  output.inputHeldOpen = true;
  output.input = setting.input;
  output.consoleInput = setting.console;
  output.plainEnvironment = setting.plain;
  output.environment = setting.environment;
  output.userConsole = setting.userConsole;
  output.leftProcessWaitMs = kLeftProcessWaitMs;
  run.console = setting.console || setting.userConsole;
  run.started = runner.Run(exe, args, workingFolder, kRunTimeoutMs, result, run.error, output);
  if (run.started) {
    run.exitCode = result.exitCode;
    run.timedOut = result.timedOut;
    run.waitedForInput = result.waitedForInput;
    run.out = std::move(result.out);
    run.err = std::move(result.err);
    run.failure = std::move(result.failure);
    run.leftRunning = std::move(result.leftRunning);
    run.lateOutput = std::move(result.lateOutput);
  }
  return run;
}

/// `run` with its output kept in the case file `outputFile`.
ProgramRun KeptRun(ProgramRun run, std::string_view outputFile) {
  // The case files are the oracle's evidence: a run whose output was not kept counts as not run.
  if (!WriteTextFileAtomic(CaseFile(outputFile), run.Output())) {
    run.started = false;
    run.error = "Could not write " + CaseFile(outputFile) + ".";
  }
  return run;
}

/// `line` without a trailing CR and trailing blanks, as block lines are compared.
std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

/// The first line at which two outputs of one stream differ, quoted from each ("(none)" past an output's end);
/// empty when they are the same. Made for the expected run `run`, two lines that are values of one of its lines with
/// a value pattern are the same.
std::string StreamDifference(std::string_view name, const std::string& first, const std::string& second,
                             const ExpectedRun* run = nullptr, bool standardError = false) {
  if (first == second) return {};
  const std::vector<std::string> a = SplitLines(first);
  const std::vector<std::string> b = SplitLines(second);
  const auto same = [&](size_t line) {
    return a[line] == b[line] ||
           (run != nullptr && SameLineOfRun(*run, standardError, WithoutLineEnd(a[line]), WithoutLineEnd(b[line])));
  };
  size_t line = 0;
  bool valuesDiffer = false;  // some lines are two values of one of the run's patterns
  for (; line < a.size() && line < b.size() && same(line); ++line) {
    valuesDiffer = valuesDiffer || WithoutLineEnd(a[line]) != WithoutLineEnd(b[line]);
  }
  if (line == a.size() && line == b.size()) {
    return valuesDiffer ? std::string() : std::string(name) + " differs only in its line ends";
  }
  auto quoted = [line](const std::vector<std::string>& lines) {
    return line < lines.size() ? "\"" + lines[line].substr(0, 200) + "\"" : std::string("(none)");
  };
  return std::string(name) + " differs at line " + std::to_string(line + 1) + ": " + quoted(a) + " in the first run, " +
         quoted(b) + " in the second";
}

/// What two runs of the same arguments did differently (exit code, then each stream); empty when nothing did. Two
/// makings of the expected run `run` may differ in the values its value patterns stand for.
std::string RunDifference(const ProgramRun& first, const ProgramRun& second, const ExpectedRun* run = nullptr) {
  if (first.exitCode != second.exitCode) {
    return "exit code " + std::to_string(first.exitCode) + " in the first run, " + std::to_string(second.exitCode) +
           " in the second.";
  }
  std::string difference = StreamDifference("standard output", first.out, second.out, run, false);
  if (difference.empty()) difference = StreamDifference("standard error", first.err, second.err, run, true);
  return difference.empty() ? difference : difference + ".";
}

bool HasPlaceholderText(std::string_view output) {
  return ContainsAnyText(UpperText(output), {"GENERATED CLI SKELETON", "PLACEHOLDER", "NO IMPLEMENTATION CODE YET"});
}

std::string ArgumentText(const std::vector<std::string>& args) {
  return args.empty() ? std::string("no argument") : "\"" + args.front() + "\"";
}

/// How a run that left processes running is refused: their names, then what they printed after the program ended.
std::string LeftRunningText(const ProgramRun& run) {
  std::string names;
  for (const std::string& name : run.leftRunning) names += (names.empty() ? "" : ", ") + name;
  std::string printed;  // its lines, as the runs' comparison reads them
  for (const std::string& line : ComparedLines(run.lateOutput)) printed += (printed.empty() ? "" : " | ") + line;
  return "left a process running after it ended: " + names + " (" +
         (printed.empty() ? std::string("it printed nothing after the program ended, within ") +
                                std::to_string(kLeftProcessWaitMs / 1000) + " s"
                          : "after the program ended it printed \"" + EscapeControlBytes(printed.substr(0, 400)) +
                                "\"") +
         "). A program's processes end with it: the run's output ends with the program.";
}

/// Why the run did not end by itself with an ordinary exit code and text on its standard output (no control byte
/// but tab and line ends, unless the expected runs hold one in `quoted`); empty when it did.
std::string EndFailure(const ProgramRun& run, std::string_view label, const std::vector<std::string>& quoted = {}) {
  if (!run.started) return std::string(label) + " could not start the program: " + run.error;
  if (run.waitedForInput) {
    return std::string(label) + ": The program waits for input: with " +
           (run.console ? "a console as its input" : "its input open and empty") + " it still ran after " +
           std::to_string(kRunTimeoutMs / 1000) + " s, and ended once it was given a line end.";
  }
  if (run.timedOut) return std::string(label) + " did not end within " + std::to_string(kRunTimeoutMs / 1000) + " s.";
  if (!run.leftRunning.empty()) return std::string(label) + " " + LeftRunningText(run);
  const std::string code = " with exit code " + std::to_string(run.exitCode);
  const std::string finding = run.failure.empty() ? "." : ": " + run.failure;
  if (run.exitCode < 0 || run.exitCode > kOrdinaryExitCodeLimit) {
    return std::string(label) + " ended abnormally" + code + finding;
  }
  // The runner's own finding comes first: output checks would only name what such a run did not print.
  if (!run.failure.empty()) return std::string(label) + " ended" + code + finding;
  if (HasPlaceholderText(run.Output())) return std::string(label) + " printed placeholder text.";
  const std::string control = ControlByteFinding(run.out, quoted);
  if (!control.empty()) return std::string(label) + " printed " + control + " of its standard output.";
  return {};
}

/// The files under each of `folders` (a role and a folder; their sub-folders included), each named by its role and
/// its path inside the folder, with its size and the digest of its bytes: a folder made afresh with the same files
/// (a Wine session started again, another folder drawn for the same role) reads the same.
struct WatchedFolder {
  std::string role;
  std::string path;
  bool wine = false;  // a folder of Wine's own, some of whose files Wine rewrites itself (IsWineOwnFile)
};

std::map<std::string, std::string> FilesUnder(const std::vector<WatchedFolder>& folders) {
  std::map<std::string, std::string> files;
  for (const auto& [role, top, wine] : folders) {
    std::vector<std::string> pending = {std::string()};
    while (!pending.empty()) {
      const std::string inside = std::move(pending.back());
      pending.pop_back();
      for (const FolderEntry& entry : ListFolder(inside.empty() ? top : JoinPath(top, inside))) {
        const std::string name = inside.empty() ? entry.name : inside + "/" + entry.name;
        if (entry.kind == PathKind::Folder) {
          pending.push_back(name);
        } else if (entry.kind == PathKind::File && !(wine && IsWineOwnFile(name))) {
          std::string bytes;
          const std::string path = JoinPath(top, name);
          const bool read = ReadFileBytes(path, bytes);
          // A file gone between the listing and the read was not left: it is no longer there.
          if (!read && GetPathKindNoFollow(path) == PathKind::Missing) continue;
          files[name + "\" in " + role] = read ? std::to_string(bytes.size()) + " " + Sha256Hex(bytes) : "unreadable";
        }
      }
    }
  }
  return files;
}

/// The files of `after` that `before` lacks or holds with other bytes.
std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, digest] : after) {
    const auto found = before.find(path);
    if (found == before.end() || found->second != digest) changed.push_back(path);
  }
  return changed;
}

/// `count` letters drawn with `draw`.
std::string Letters(std::mt19937_64& draw, int count) {
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(letter(draw)));
  return text;
}

int Between(std::mt19937_64& draw, int low, int high) { return std::uniform_int_distribution<int>(low, high)(draw); }

/// The argument with the letter case of some of its letters (at least one) turned; empty when it has no letter.
std::string OtherLetterCase(std::string_view argument, std::mt19937_64& draw) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < argument.size(); ++i) {
    if (std::isalpha(static_cast<unsigned char>(argument[i]))) letters.push_back(i);
  }
  if (letters.empty()) return {};
  std::string turned(argument);
  const auto turn = [&turned](size_t i) {
    const auto c = static_cast<unsigned char>(turned[i]);
    turned[i] = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
  };
  turn(letters[static_cast<size_t>(Between(draw, 0, static_cast<int>(letters.size()) - 1))]);
  for (size_t i : letters) {
    if (turned[i] == argument[i] && Between(draw, 0, 1) == 1) turn(i);
  }
  return turned;
}

/// The name of a folder of the run made elsewhere: drawn letters that never spell "build".
std::string FolderName(std::mt19937_64& draw) {
  std::string name;
  do {
    name = Letters(draw, Between(draw, 6, 10));
  } while (ContainsText(name, "build"));
  return name;
}

/// The state shared by the cases of one oracle run.
class OracleRun {
 public:
  OracleRun(std::string_view target, bool wholeProgram, std::uint64_t seed)
      : target_(target),
        whole_(wholeProgram),
        exe_(MinGWProgramPath()),
        draw_(seed ^ 0x5eed5eedULL),
        wrongArguments_(DrawWrongArguments(std::string(kSelfTestArgument), seed)) {
    if (!whole_) {
      wrongArguments_.resize(1);  // below the root only an ordinary end of an unknown option is asked
      return;
    }
    loaded_ = LoadProjectExpectedRuns(expected_);
    if (!loaded_) return;
    // The runs held back from the coding model are judged as the shown ones, after them.
    for (const auto* runs : {&expected_.runs, &expected_.heldBackRuns}) {
      for (const ExpectedRun& run : *runs) judged_.push_back(&run);
    }
    std::vector<ExpectedRun> all = expected_.runs;
    all.insert(all.end(), expected_.heldBackRuns.begin(), expected_.heldBackRuns.end());
    quoted_ = ExpectedTexts(all);
    givenValues_ = GivenValuesWithoutPatterns(quoted_);
    // A command the definition or an expected run names is no wrong argument.
    std::vector<std::string> named = ProjectExpectedRunsContext().namedCommands;
    for (const ExpectedRun* run : judged_) {
      if (!run->refusedArgument && !run->arguments.empty()) named.push_back(run->arguments.front());
    }
    // Also with a value: "--width" is no wrong argument where "--width=N" is named, nor "--width=3" where "--width" is.
    std::erase_if(wrongArguments_, [&named](const WrongArgument& wrong) { return NamesCommand(named, wrong.text); });
    for (const ExpectedRun* run : judged_) {
      if (run->refusedArgument && refused_ == nullptr) refused_ = run;
      if (run->arguments == std::vector<std::string>{std::string(kSelfTestArgument)} && !run->hasInput &&
          run->environment.empty() && testRun_ == nullptr && !run->heldBack) {
        testRun_ = run;
      }
    }
  }

  bool Run(std::string& message) {
    MakeFolderTree(NativeCOracleFolder());
    RemoveFile(NativeCRefusedRunPath());
    record_.targetId = target_;
    record_.candidateOrigin = LastAttemptCandidateOrigin();
    record_.evidenceFolder = NativeCOracleFolder();
    record_.resultPath = NativeCIntegrationOutputPath();
    record_.probeNotes =
        whole_ ? "Whole program: the test command, then each expected run of " + ExpectedRunsPath() +
                     // Only a project made before held-back runs existed is read without them.
                     (FileExists(HeldBackRunsPath()) ? " and of " + HeldBackRunsPath()
                                                     : std::string(" (made before held-back runs: none held back)")) +
                     " exactly (arguments, input, environment, exit code, each stream's blocks) in the program's "
                     "folder and again from another folder without the checks' own settings, the test argument's "
                     "run with a console as its input, wrong arguments drawn for this check refused as the expected "
                     "runs refuse one, no argument, no file where the expected runs rule files out; every completed "
                     "procedure must run in the test argument's run of a build that records procedure entries."
               : "Partial program below the root: the target's own test, then an unknown option, no argument, the "
                 "test argument and its repeat must end normally and repeat identically.";
    std::vector<std::string> tried;
    for (const WrongArgument& wrong : wrongArguments_) tried.push_back(wrong.text);
    record_.extra = {{"Program", exe_},
                     {"ExpectedRuns", whole_ ? ExpectedRunsPath() : std::string()},
                     {"WrongArguments", Join(tried)}};
    std::string runnerError;
    if (whole_ && !loaded_) {
      failure_ = "The expected runs of the program cannot be used: " + expected_.error + " (" + ExpectedRunsPath() +
                 "). The program is judged only by its expected runs. " + ExpectedRunsWayOn();
      failureOutput_ = ExpectedRunsPath();
    } else if (GetPathKind(exe_) != PathKind::File) {
      failure_ = "The built program is missing: " + exe_;
    } else if (!runner_.Prepare(exe_, runnerError)) {
      failure_ = "The exe runner cannot run the built program: " + runnerError;
    } else if (!MakeElsewhere(runnerError)) {
      failure_ = "The program cannot be run from another folder: " + runnerError;
    } else {
      RunCases();
    }
    if (!elsewhereRoot_.empty()) {
      EndExeRunnerSessionFor(runner_.folder(), elsewhereExe_, elsewhereFolder_);
      RemoveFolderRecursive(elsewhereRoot_);
    }
    // The names drawn for this check, which a refusal may quote: its repeat is known without them.
    record_.extra.emplace_back("DrawnFolders", Join(drawnFolders_));
    record_.passed = failure_.empty();
    if (!record_.passed) {
      record_.extra.emplace_back("Failure", failure_);
      record_.extra.emplace_back("FailureOutput", failureOutput_);
      record_.extra.emplace_back("TimedOut", timedOut_ ? "Yes" : "No");
    }
    record_.evidenceHash = Sha256Hex(ReadTextFile(RootSourcePath()) + ReadTextFile(CaseFile("positive_stdout.txt")) +
                                     ReadTextFile(NativeCIntegrationOutputPath()));
    if (!PersistIndependentOracle(IndependentOracleText(record_), message)) return false;
    message = record_.passed ? "Native C oracle passed for " + target_ + "." : failure_;
    return record_.passed;
  }

  /// Each expected run as it was made (after Run).
  std::vector<ExpectedRunEvidence> Evidence() const { return evidence_; }

 private:
  static std::string Lines(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& line : texts) text += line + "\n";
    return text;
  }

  /// Every NAME=VALUE the texts give, but for a name a text gives with a value pattern ("SUM={{NUMBER}}"): any value
  /// of it may be printed.
  static std::vector<std::string> GivenValuesWithoutPatterns(const std::vector<std::string>& texts) {
    std::vector<std::string> values = GivenValuesOf(Lines(texts));
    std::erase_if(values, [&texts](const std::string& value) {
      const std::string name = value.substr(0, value.find('=') + 1);
      return std::any_of(texts.begin(), texts.end(), [&name](const std::string& text) {
        for (const std::string_view pattern : kValuePatterns) {
          if (text.find(name + std::string(pattern)) != std::string::npos) return true;
        }
        return false;
      });
    });
    return values;
  }

  static std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
    return text;
  }

  static std::string RunFile(const ExpectedRun& run, std::string_view where = "") {
    return "run_" + std::to_string(run.number) + std::string(where) + "_output.txt";
  }

  std::string BuildFolder() const { return ParentFolder(exe_); }

  /// The folder the runs made elsewhere start in, and the program's copy they start, in a folder of their own
  /// beside it: names drawn for this check, none of the checks' usual ones.
  bool MakeElsewhere(std::string& error) {
    if (!whole_) return true;
    // The root's name is drawn apart from the check's seed: checks of the same seed may run at once on one machine.
    std::mt19937_64 rootNames(std::random_device{}());
    for (int tries = 0; tries < 5 && elsewhereRoot_.empty(); ++tries) {
      const std::string root = JoinPath(PrivateRunBase(), FolderName(rootNames));
      if (CreateFolderExclusive(root)) elsewhereRoot_ = root;
    }
    if (elsewhereRoot_.empty()) {
      error = "no folder could be made in " + PrivateRunBase() + ".";
      return false;
    }
    elsewhereFolder_ = JoinPath(elsewhereRoot_, FolderName(draw_));
    const std::string programFolder = JoinPath(elsewhereRoot_, FolderName(draw_));
    for (const std::string& folder : {elsewhereRoot_, elsewhereFolder_, programFolder}) {
      drawnFolders_.push_back(FileNameOf(folder));
    }
    elsewhereExe_ = JoinPath(programFolder, FileNameOf(exe_));
    if (!CreateFolder(elsewhereFolder_) || !CreateFolder(programFolder) || !CopyFileBytes(exe_, elsewhereExe_)) {
      error = "could not copy " + exe_ + " to " + elsewhereExe_ + ".";
      return false;
    }
    return true;
  }

  void RunCases() {
    // The entry trace's program runs in a Wine session of its own folder, which boots meanwhile.
    if (whole_) traceProcedures_ = ProceduresThatMustRun(target_);
    if (!traceProcedures_.empty()) traceWarmUp_ = WarmUpEntryTrace(runner_);
    // Where files are ruled out, every folder the program may write is read before its first run: the sessions
    // that hold its profile and temporary folders are started first.
    std::vector<WatchedFolder> folders;  // each folder the program may write, with its role
    std::map<std::string, std::string> filesBefore;
    std::set<std::string> filesLeft;  // by the runs whose session was ended
    const auto noteLeftFiles = [&] {
      for (std::string& file : ChangedFiles(filesBefore, FilesUnder(folders))) filesLeft.insert(std::move(file));
    };
    if (whole_ && expected_.writesNoFiles) {
      std::string error;
      // The session of the build folder is made afresh, as the readiness run finds it: one that earlier runs (the
      // attempt's test) used already holds what they wrote.
      // The two sessions boot at once.
      std::string elsewhereError;
      std::future<bool> elsewhere = std::async(std::launch::async, [this, &elsewhereError] {
        return StartExeRunnerSessionFor(runner_.folder(), elsewhereExe_, elsewhereFolder_, elsewhereError);
      });
      EndExeRunnerSessionFor(runner_.folder(), exe_, BuildFolder());
      const bool here = StartExeRunnerSessionFor(runner_.folder(), exe_, BuildFolder(), error);
      const bool there = elsewhere.get();
      if (here && !there) error = elsewhereError;
      if (!here || !there) {
        Case("Files case: the program's Wine sessions could not be started: " + error, "positive_stdout.txt");
      }
      // The working folder of the runs made elsewhere has a role of its own: a file there that the build folder
      // already holds (left by a run before this check) is still a file the runs left.
      for (const auto& [exe, folder] : {std::pair{exe_, BuildFolder()}, std::pair{elsewhereExe_, elsewhereFolder_}}) {
        const std::vector<std::string> writable = ExeRunnerProgramFolders(runner_.folder(), exe, folder);
        const bool elsewhere = exe == elsewhereExe_;
        static constexpr const char* kRoles[] = {"its user profile", "its Windows temporary folder",
                                                 "its Wine prefix folder", "its Wine temporary folder"};
        for (size_t i = 0; i < writable.size(); ++i) {
          const std::string role = i == 0 ? (elsewhere ? "the working folder of its runs from another folder"
                                                       : "its working folder")
                                          : kRoles[std::min(i - 1, std::size(kRoles) - 1)];
          folders.push_back({role, writable[i], i >= 3});
        }
      }
      filesBefore = FilesUnder(folders);
      // A run that left something in its session ends it, and the session's folders go with what it wrote there:
      // they are looked at first.
      runner_.LookBeforeSessionEnds(noteLeftFiles);
    }
    record_.positive = Case(Positive(), "positive_stdout.txt");
    // The program's own runs are made at once while the cases judge them in their order, each case taking its runs
    // as it comes to them: the first failing run named is the first in the order of the runs, whichever ended
    // first. The test command runs before them, in another process whose session guard does not see them.
    PlanRuns();
    record_.integration = Case(whole_ ? ExpectedRuns() : PartialRun(), NativeCIntegrationOutputPath());
    Done("integration");
    record_.positive = Case(ConsoleRun(), "console_output.txt") && record_.positive;
    Done("console");
    record_.negative = Case(Negative(), "negative_output.txt");
    Done("negative");
    record_.edge = Case(Edge(), "edge_output.txt");
    record_.determinism = Case(Determinism(), "determinism_output.txt");
    // Every run made ahead has ended (those no case took too) before the files are looked at.
    if (atOnce_) atOnce_->Finish();
    if (whole_ && expected_.writesNoFiles) {
      runner_.LookBeforeSessionEnds({});
      noteLeftFiles();
      record_.integration =
          Case(LeftFiles({filesLeft.begin(), filesLeft.end()}), ExpectedRunsPath()) && record_.integration;
      record_.integration = Case(RegistryWrites(), ExpectedRunsPath()) && record_.integration;
    }
    if (whole_ && failure_.empty()) Case(Entries(), "entry_trace.txt");
    RemoveFile(CaseFile(kTraceAheadFile));
  }

  /// How many runs are made at once: kOracleRunsAtOnceVariable when it holds a number, else the processors.
  static size_t RunsAtOnceWidth() {
    const std::string text = EnvironmentValue(kOracleRunsAtOnceVariable);
    if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos) {
      return static_cast<size_t>(std::stoul(text));
    }
    return std::max(1u, std::thread::hardware_concurrency());
  }

  /// Plans the runs of the cases that do not depend on each other (each expected run in both places, the console
  /// run, the wrong arguments, no argument, the entry trace) in the order the cases make them, and starts them. The
  /// repeat of the whole run below the root compares two runs one after the other and is made in its turn. Where
  /// the program may write files, the runs of one working folder are made one after another.
  void PlanRuns() {
    const size_t width = RunsAtOnceWidth();
    if (width <= 1 || SkipAfterHang()) return;  // after a hang the cases skip most runs: the rest are made in turn
    atOnce_.emplace(width);
    const bool apart = whole_ && expected_.writesNoFiles;
    const auto plan = [&](const std::string& group, const std::string& exe, const std::vector<std::string>& args,
                          const std::string& folder, const std::string& file, const RunSetting& setting) {
      PlannedRun& planned = planned_[file];
      planned = {exe, args, folder, setting, {}};
      atOnce_->Add(file, group, apart ? std::string() : folder, [this, &planned] {
        planned.made = MakeRun(runner_, planned.exe, planned.args, planned.folder, planned.setting);
      });
    };
    if (whole_) {
      for (const ExpectedRun* run : judged_) {
        plan("integration", exe_, run->arguments, BuildFolder(), RunFile(*run), SettingOf(*run, false));
        plan("integration", elsewhereExe_, run->arguments, elsewhereFolder_, RunFile(*run, "_elsewhere"),
             SettingOf(*run, true));
      }
      // The console run is made in its turn, as before the runs were made at once: made beside the others, it once
      // gave an empty console under load.
    } else {
      plan("integration", exe_, {std::string(kSelfTestArgument)}, BuildFolder(), "integration_output.txt", {});
    }
    for (const WrongArgument& wrong : wrongArguments_) {
      plan("negative", exe_, {wrong.text}, BuildFolder(), wrong.file, {});
      if (whole_ && &wrong == &wrongArguments_.front()) {
        RunSetting plain;
        plain.plain = true;
        plan("negative", elsewhereExe_, {wrong.text}, elsewhereFolder_, "negative_elsewhere_output.txt", plain);
      }
    }
    if (!KnowsNoArgumentRun()) plan("edge", exe_, {}, BuildFolder(), "edge_output.txt", {});
    if (!traceProcedures_.empty()) {
      atOnce_->Add(kTraceAheadFile, "entry", {}, [this] {
        if (failed_) return;  // the entry case comes only after the others passed
        traceAhead_ = TraceProcedureEntries(runner_, TraceArguments(), traceProcedures_, CaseFile(kTraceAheadFile));
      });
    }
    atOnce_->Start();
  }

  /// The runs planned for `group` that its case did not take are not made.
  void Done(const std::string& group) {
    if (atOnce_) atOnce_->Drop(group);
  }

  /// A run of the program, kept in its case file: the one made ahead when it was planned so, else made now.
  ProgramRun RunProgram(ExeRunner& runner, const std::string& exe, const std::vector<std::string>& args,
                        const std::string& workingFolder, std::string_view outputFile, const RunSetting& setting = {}) {
    const auto planned = planned_.find(std::string(outputFile));
    if (planned != planned_.end() && planned->second.exe == exe && planned->second.args == args &&
        planned->second.folder == workingFolder && planned->second.setting == setting &&
        atOnce_->Wait(planned->first) && planned->second.made) {
      ProgramRun made = std::move(*planned->second.made);
      planned->second.made.reset();  // taken once: a run made again is made now
      return KeptRun(std::move(made), outputFile);
    }
    return KeptRun(MakeRun(runner, exe, args, workingFolder, setting), outputFile);
  }

  /// Records the first failing case's reason and output file (the file of the stream that failed it, when a case
  /// named one); true when `failure` is empty.
  bool Case(const std::string& failure, std::string_view outputFile) {
    if (!failure.empty() && failure_.empty()) {
      failure_ = failure;
      failed_ = true;
      const std::string_view file = streamFile_.empty() ? outputFile : std::string_view(streamFile_);
      failureOutput_ = file.find('/') == std::string_view::npos ? CaseFile(file) : std::string(file);
    }
    streamFile_.clear();
    return failure.empty();
  }

  /// The first line of a stream the expected runs do not know whole that reports a failed check: the texts of
  /// the expected runs are output, not reports. Only runs that end with 0 are read so. A stream they give as empty
  /// is read too, so that a report there is named as one.
  std::string ReportFailure(std::string_view label, const ProgramRun& run, const ExpectedRun* expected,
                            std::string_view outFile, std::string_view errFile) {
    const auto known = [expected](bool standardError) {
      return expected != nullptr && KnowsWholeStream(*expected, standardError) && !GivesEmpty(*expected, standardError);
    };
    const bool outKnown = known(false);
    const bool errKnown = known(true);
    const FailureReport report =
        FirstFailureReport(outKnown ? std::string() : run.out, errKnown ? std::string() : run.err, quoted_);
    if (report.Found()) {
      streamFile_ = report.stream == "standard error" ? errFile : outFile;
      return std::string(label) + " reports a failed check on " + report.stream + " (" + streamFile_ + "): \"" +
             report.line + "\".";
    }
    // A NAME=VALUE the expected runs give only with other values, on a stream they do not know whole.
    using Stream = std::tuple<bool, const std::string*, std::string_view, const char*>;
    for (const auto& [known, text, file, stream] : {Stream{outKnown, &run.out, outFile, "standard output"},
                                                    Stream{errKnown, &run.err, errFile, "standard error"}}) {
      const ValueConflict conflict = known ? ValueConflict{} : FirstValueConflict(*text, givenValues_);
      if (!conflict.Found()) continue;
      streamFile_ = file;
      return std::string(label) + " prints \"" + conflict.printed + "\" on " + stream + " (" + streamFile_ +
             ") where the expected runs give \"" + conflict.given + "\".";
    }
    return {};
  }

  /// A case whose run with the same arguments already ran out of time is not run again.
  bool SkipAfterHang() const { return timedOut_; }

  std::string Positive() {
    const std::string command = SelectTestCommand();
    if (Trim(command).empty() || (RequiresSemanticRuntimeTest() && IsMissingOrHelpOnlyTestCommand(command))) {
      return "Positive case: the test command is missing or help-only.";
    }
    int exitCode = -1;
    std::string error;
    const bool ended = RunCommandCapture(ResolveWorkingDirectory(), command, CaseFile("positive_stdout.txt"),
                                         CaseFile("positive_stderr.txt"), CaseFile("positive_exitcode.txt"), exitCode,
                                         error, kRunTimeoutMs);
    ProgramRun streams;
    streams.out = ReadTextFile(CaseFile("positive_stdout.txt"));
    streams.err = ReadTextFile(CaseFile("positive_stderr.txt"));
    const std::string output = streams.Output();
    if (!ended && (ContainsText(UpperText(error), "TIMED OUT") || ContainsText(output, "Program timed out"))) {
      timedOut_ = true;
      return "Positive case: the test command did not end within " + std::to_string(kRunTimeoutMs / 1000) + " s.";
    }
    if (exitCode != 0) {
      return "Positive case: the test command ended with exit code " + std::to_string(exitCode) + ". " + error +
             FailingLineText(output);
    }
    std::string contract;
    if (!CheckResultContract(output, contract)) return "Positive case: " + contract;
    if (Trim(output).empty()) return "Positive case: the test command printed nothing.";
    if (HasPlaceholderText(output)) return "Positive case: the test command printed placeholder text.";
    const std::string report = ReportFailure("Positive case: the test command", streams, whole_ ? testRun_ : nullptr,
                                             "positive_stdout.txt", "positive_stderr.txt");
    return report.empty() ? EmptyStreamFailure(streams) : report;
  }

  /// True when `run` gives the stream as empty: an EXACTLY block without lines.
  static bool GivesEmpty(const ExpectedRun& run, bool standardError) {
    const std::vector<ExpectedLines>& blocks = standardError ? run.standardError : run.standardOutput;
    return std::any_of(blocks.begin(), blocks.end(), [](const ExpectedLines& block) {
      return block.mode == ExpectedLinesMode::Exactly && block.lines.empty();
    });
  }

  /// Each stream the test argument's expected run gives as empty (an EXACTLY block without lines) is empty in the
  /// test command's output: a report on it, in whatever words, refuses. (The lines of the other streams are the
  /// integration case's.)
  std::string EmptyStreamFailure(const ProgramRun& streams) {
    if (!whole_ || testRun_ == nullptr) return {};
    for (const bool standardError : {false, true}) {
      if (!GivesEmpty(*testRun_, standardError)) continue;
      ExpectedRun stream = *testRun_;
      stream.exitCode = 0;  // the test command ended with 0
      (standardError ? stream.standardOutput : stream.standardError).clear();
      const std::string mismatch = ExpectedRunMismatch(stream, 0, streams.out, streams.err);
      if (mismatch.empty()) continue;
      streamFile_ = standardError ? "positive_stderr.txt" : "positive_stdout.txt";
      return "Positive case: the test command (" + streamFile_ + ") does not give " + ExpectedRunName(*testRun_) +
             ": " + mismatch;
    }
    return {};
  }

  /// How `run` is given its input (its INPUT lines, each ended by CR LF, then the end of input; "INPUT: none" is an
  /// input that ends at once) and its environment, and made elsewhere when `elsewhere`.
  static RunSetting SettingOf(const ExpectedRun& run, bool elsewhere) {
    RunSetting setting;
    setting.input.emplace();
    for (const std::string& line : run.inputLines) *setting.input += line + "\r\n";
    for (const RunEnvironmentSetting& entry : run.environment) {
      setting.environment.push_back(entry.name + "=" + entry.value);
    }
    setting.plain = elsewhere;
    return setting;
  }

  /// Why `made` (a run of `run`) does not give it: its end, then the run's lines, then a report of a failed check
  /// on a stream the run does not know whole (a run that ends with 0 only). Records the refused run for the next
  /// coding attempt.
  std::string Judge(const ExpectedRun& run, const ProgramRun& made, const std::string& label, std::string_view file) {
    std::string failure = EndFailure(made, label, quoted_);
    if (failure.empty()) {
      const std::string mismatch = ExpectedRunMismatch(run, made.exitCode, made.out, made.err);
      if (!mismatch.empty()) failure = label + ": " + mismatch;
    }
    if (failure.empty() && run.exitCode == 0 && !run.refusedArgument) {
      failure = ReportFailure(label, made, &run, file, file);
    }
    if (!failure.empty()) {
      streamFile_ = file;
      failure = KeepRefusedRun(failure, RefusedRunText(run, made.exitCode, made.out, made.err));
    }
    return failure;
  }

  /// Keeps the first refused run of this check for the next coding attempt; `failure`, with a note when the file
  /// could not be written.
  static std::string KeepRefusedRun(const std::string& failure, const std::string& runText) {
    if (FileExists(NativeCRefusedRunPath()) ||
        WriteTextFileAtomic(NativeCRefusedRunPath(), EscapeControlBytes(failure) + "\r\n" + runText)) {
      return failure;
    }
    return failure + " (The refused run could not be kept in " + NativeCRefusedRunPath() + ".)";
  }

  /// Each expected run, in the program's folder and again from another folder without the checks' own settings
  /// (WINEDEBUG, WINEDLLOVERRIDES): each must give the run, and the two the same result (else the determinism
  /// case fails). Stops at the first run that fails.
  std::string ExpectedRuns() {
    for (const ExpectedRun* judged : judged_) {
      const ExpectedRun& run = *judged;
      ExpectedRunEvidence& evidence = evidence_.emplace_back();
      evidence.number = run.number;
      evidence.title = run.title;
      evidence.requirementIds = run.requirementIds;
      evidence.outputFile = CaseFile(RunFile(run));
      const std::string label = ExpectedRunName(run);
      if (SkipAfterHang()) return label + " was not run after a run of the program ran out of time.";
      const ProgramRun here = RunProgram(runner_, exe_, run.arguments, BuildFolder(), RunFile(run), SettingOf(run, false));
      timedOut_ = timedOut_ || here.timedOut || here.waitedForInput;
      std::string failure = Judge(run, here, label, RunFile(run));
      if (&run == testRun_) testMade_ = here;
      if (&run == testRun_ && !WriteTextFileAtomic(NativeCIntegrationOutputPath(), here.Output()) && failure.empty()) {
        failure = "Could not write " + NativeCIntegrationOutputPath() + ".";
      }
      if (run.arguments.empty()) noArgumentFailure_ = failure;
      if (!failure.empty()) return failure;
      const ProgramRun there = RunProgram(runner_, elsewhereExe_, run.arguments, elsewhereFolder_,
                                          RunFile(run, "_elsewhere"), SettingOf(run, true));
      timedOut_ = timedOut_ || there.timedOut || there.waitedForInput;
      failure = Judge(run, there, label + " made from another folder without the checks' own settings",
                      RunFile(run, "_elsewhere"));
      if (run.arguments.empty()) noArgumentFailure_ = failure;
      if (!failure.empty()) return failure;
      const std::string difference = RunDifference(here, there, &run);
      if (!difference.empty() && determinismFailure_.empty()) {
        determinismFailure_ = "Determinism case: " + label + " gave another result made from another folder "
                              "without the checks' own settings: " + difference;
        determinismFile_ = RunFile(run, "_elsewhere");
      }
      evidence.passed = true;
    }
    return {};
  }

  /// The test argument's run once more as a user makes it at a console: a console as its input, output and error,
  /// started by a Windows parent with its name as argv[0], none of the checks' own variables in its environment. It
  /// must give the run as the console shows it (AtConsole); a program that pauses at a console waits.
  std::string ConsoleRun() {
    if (!whole_ || testRun_ == nullptr || SkipAfterHang() || !failure_.empty()) return {};
    const std::string label = ExpectedRunName(*testRun_) + " made at a console";
    const std::string streamFile = streamFile_;
    const std::string verdict = JudgedConsoleRun(label);
    // Wine's console has been seen to show a program's output cut short, or none of it, on a heavily loaded machine
    // while the same program showed all of it in every other run: a console run that fails its expected run without
    // running out of time is made once more, and the second run stands (the first's refusal is not kept for the
    // coder). A program wrong at a console is wrong twice.
    if (verdict.empty() || SkipAfterHang()) return verdict;
    RemoveFile(NativeCRefusedRunPath());
    streamFile_ = streamFile;
    return JudgedConsoleRun(label);
  }

  /// One console run of the test argument (ConsoleRun), judged: empty when it gives its expected run.
  std::string JudgedConsoleRun(const std::string& label) {
    RunSetting setting;
    setting.userConsole = true;
    const ProgramRun made = RunProgram(runner_, exe_, testRun_->arguments, BuildFolder(), "console_output.txt", setting);
    timedOut_ = timedOut_ || made.timedOut || made.waitedForInput;
    // The console shows both streams as the program wrote them, interleaved: where its lines are the two streams of
    // the run made through pipes, each stream is judged by its own blocks.
    const std::optional<ProgramRun> split = made.failure.empty() ? SplitConsole(*testRun_, made, testMade_)
                                                                 : std::nullopt;
    if (split) return Judge(WithTabsExpanded(*testRun_), *split, label, "console_output.txt");
    return Judge(AtConsole(*testRun_), made, label, "console_output.txt");
  }

  /// `run` as a console shows it: one stream, the blocks of its standard output then those of its error output (a
  /// console shows both), tabs as the blanks to the next tab stop, and no error output of its own.
  static ExpectedRun AtConsole(const ExpectedRun& run) {
    ExpectedRun shown = WithTabsExpanded(run);
    for (const ExpectedLines& block : shown.standardError) {
      if (!block.lines.empty()) shown.standardOutput.push_back(block);
    }
    shown.standardError = {ExpectedLines{ExpectedLinesMode::Exactly, {}}};
    return shown;
  }

  /// `run` with the tabs of its lines as the blanks a console draws for them.
  static ExpectedRun WithTabsExpanded(const ExpectedRun& run) {
    ExpectedRun shown = run;
    for (auto* blocks : {&shown.standardOutput, &shown.standardError}) {
      for (ExpectedLines& block : *blocks) {
        for (std::string& line : block.lines) line = WithTabsExpanded(line);
      }
    }
    return shown;
  }

  /// The console's run `atConsole` as the two streams it interleaves: each console line taken, in order, as the next
  /// line of the standard output or of the error output that `piped` (the run of the same arguments through pipes)
  /// printed, or a value of the same line of `run`; the runner's findings stay on the error output. Empty when no
  /// such reading takes every line of both (the console showed something else).
  static std::optional<ProgramRun> SplitConsole(const ExpectedRun& run, const ProgramRun& atConsole,
                                                const ProgramRun& piped) {
    const std::vector<std::string> shown = ComparedLines(atConsole.out);
    std::vector<std::string> streams[2] = {ComparedLines(piped.out), ComparedLines(piped.err)};
    if (streams[1].empty()) return std::nullopt;  // one stream: the console's lines are its lines
    for (auto& lines : streams) {
      for (std::string& line : lines) line = std::string(WithoutLineEnd(WithTabsExpanded(line)));
    }
    const auto same = [&](int stream, size_t at, const std::string& line) {
      const std::vector<std::string>& lines = streams[stream];
      return at < lines.size() &&
             (lines[at] == line || SameLineOfRun(run, stream == 1, lines[at], line));
    };
    // Each reading of the first k console lines, known by how many of them are standard output, with the reading it
    // came from: a line that both streams could print next keeps both readings (at most kReadings of them).
    struct Reading {
      size_t outLines;
      size_t from;
      int stream;
    };
    constexpr size_t kReadings = 64;
    std::vector<std::vector<Reading>> readings(shown.size() + 1);
    readings[0].push_back({0, 0, 0});
    for (size_t k = 0; k < shown.size(); ++k) {
      for (size_t from = 0; from < readings[k].size() && readings[k + 1].size() < kReadings; ++from) {
        const size_t outLines = readings[k][from].outLines;
        for (const int stream : {0, 1}) {
          const size_t next = stream == 0 ? outLines : k - outLines;
          const size_t taken = outLines + (stream == 0 ? 1 : 0);
          const bool known = std::any_of(readings[k + 1].begin(), readings[k + 1].end(),
                                         [taken](const Reading& r) { return r.outLines == taken; });
          if (!known && same(stream, next, shown[k])) readings[k + 1].push_back({taken, from, stream});
        }
      }
      if (readings[k + 1].empty()) return std::nullopt;
    }
    const std::vector<Reading>& last = readings.back();
    const auto whole = std::find_if(last.begin(), last.end(), [&](const Reading& r) {
      return r.outLines == streams[0].size() && shown.size() - r.outLines == streams[1].size();
    });
    if (whole == last.end()) return std::nullopt;
    std::vector<std::string> lines[2];
    for (size_t k = shown.size(), at = static_cast<size_t>(whole - last.begin()); k > 0; --k) {
      const Reading& reading = readings[k][at];
      lines[reading.stream].push_back(shown[k - 1]);
      at = reading.from;
    }
    ProgramRun split = atConsole;
    split.out.clear();
    split.err.clear();
    for (const int stream : {0, 1}) {
      std::string& text = stream == 0 ? split.out : split.err;
      for (auto line = lines[stream].rbegin(); line != lines[stream].rend(); ++line) text += *line + "\n";
    }
    split.err += atConsole.err;
    return split;
  }

  static std::string WithTabsExpanded(const std::string& line) {
    std::string expanded;
    for (const char c : line) {
      if (c != '\t') {
        expanded.push_back(c);
      } else {
        expanded.append(8 - expanded.size() % 8, ' ');
      }
    }
    return expanded;
  }

  /// Below the root: the test argument's run ends normally (its repeat is the determinism case).
  std::string PartialRun() {
    const std::string label = "Integration case: the whole run (\"" + std::string(kSelfTestArgument) + "\")";
    if (SkipAfterHang()) return label + " was not run after the test command ran out of time.";
    partial_ = RunProgram(runner_, exe_, {std::string(kSelfTestArgument)}, BuildFolder(), "integration_output.txt");
    timedOut_ = timedOut_ || partial_.timedOut || partial_.waitedForInput;
    return EndFailure(partial_, label);
  }

  /// Files the runs left or changed where the expected runs rule files out.
  std::string LeftFiles(const std::vector<std::string>& files) const {
    if (files.empty()) return {};
    std::string names;
    for (const std::string& file : files) names += (names.empty() ? "\"" : ", \"") + file;
    return "Files case: the program's runs left " + names +
           ", where the expected runs say \"FILES: none\" (every folder it may write is looked at: its working "
           "folder, its user profile with its temporary folder, its Windows temporary folder, its Wine prefix folder "
           "and Wine's temporary folder).";
  }

  /// Registry writes of the program's runs where the expected runs rule files out: what a run keeps there (a count
  /// of its runs) is kept between runs as a file is. Each run's session is made afresh after such a write, so no
  /// later run would show it.
  std::string RegistryWrites() const {
    if (runner_.RegistryWrites() == 0) return {};
    return "Files case: the program's runs wrote the Windows registry (" + std::to_string(runner_.RegistryWrites()) +
           " of them), where the expected runs say \"FILES: none\": the program keeps nothing between runs, in files "
           "or in the registry.";
  }

  /// The wrong arguments drawn for this check. Where an expected run refuses an argument, each is refused as that
  /// run refuses its own (its exit code, its lines with the argument in place of its own); else each ends
  /// normally. The first also runs from another folder without the checks' own settings and must give the same.
  std::string Negative() {
    for (const WrongArgument& wrong : wrongArguments_) {
      const std::string label = "Negative case: the wrong argument \"" + wrong.text + "\" (" + wrong.kind + ")";
      const ProgramRun here = RunProgram(runner_, exe_, {wrong.text}, BuildFolder(), wrong.file);
      std::string failure = EndFailure(here, label, quoted_);
      if (failure.empty() && whole_ && refused_ != nullptr) {
        const ExpectedRun as = WithArgument(*refused_, wrong.text);
        const std::string mismatch = ExpectedRunMismatch(as, here.exitCode, here.out, here.err);
        if (!mismatch.empty()) {
          failure = label + " is not refused as " + ExpectedRunName(*refused_) + " refuses \"" +
                    (refused_->arguments.empty() ? std::string() : refused_->arguments.front()) + "\": " + mismatch;
          failure = KeepRefusedRun(failure, RefusedRunText(as, here.exitCode, here.out, here.err));
        }
      }
      if (failure.empty() && whole_ && &wrong == &wrongArguments_.front()) {
        RunSetting plain;
        plain.plain = true;
        const ProgramRun there = RunProgram(runner_, elsewhereExe_, {wrong.text}, elsewhereFolder_,
                                            "negative_elsewhere_output.txt", plain);
        failure = EndFailure(there, label + " made from another folder without the checks' own settings", quoted_);
        const std::string difference = failure.empty() ? RunDifference(here, there) : std::string();
        if (!difference.empty()) {
          failure = label + " gave another result made from another folder without the checks' own settings: " +
                    difference;
        }
        if (!failure.empty()) streamFile_ = "negative_elsewhere_output.txt";
      }
      if (!failure.empty()) {
        if (streamFile_.empty()) streamFile_ = wrong.file;
        return failure;
      }
    }
    return {};
  }

  /// True when an expected run of the whole program has no arguments: it decides the edge case.
  bool KnowsNoArgumentRun() const {
    return whole_ &&
           std::any_of(judged_.begin(), judged_.end(), [](const ExpectedRun* run) { return run->arguments.empty(); });
  }

  /// No argument ends by itself with an ordinary exit code; an expected run without arguments decides instead.
  std::string Edge() {
    if (KnowsNoArgumentRun()) return noArgumentFailure_;
    const ProgramRun none = RunProgram(runner_, exe_, {}, BuildFolder(), "edge_output.txt");
    return EndFailure(none, "Edge case: no argument", quoted_);
  }

  /// Whole program: the expected runs made in two places gave the same. Below the root: the test argument's run
  /// repeated gives the same.
  std::string Determinism() {
    if (whole_) {
      streamFile_ = determinismFile_;
      return determinismFailure_;
    }
    if (SkipAfterHang()) return "Determinism case: not run after the whole run ran out of time.";
    const ProgramRun again =
        RunProgram(runner_, exe_, {std::string(kSelfTestArgument)}, BuildFolder(), "determinism_output.txt");
    if (!again.started || again.timedOut || again.waitedForInput || !again.failure.empty()) {
      return EndFailure(again, "Determinism case: the repeated whole run");
    }
    const std::string difference = RunDifference(partial_, again);
    if (!difference.empty()) return "Determinism case: two whole runs gave different output or exit codes: " + difference;
    return {};
  }

  /// The arguments of the traced build's run: the test argument's run.
  std::vector<std::string> TraceArguments() const {
    return testRun_ != nullptr ? testRun_->arguments : std::vector<std::string>{std::string(kSelfTestArgument)};
  }

  /// The entry trace: the one made ahead when there is one, else made now.
  EntryTrace Trace() {
    if (atOnce_ && atOnce_->Wait(kTraceAheadFile) && traceAhead_) {
      const std::string ahead = CaseFile(kTraceAheadFile);
      if (!FileExists(ahead) || RenamePath(ahead, CaseFile("entry_trace.txt"))) return *traceAhead_;
    }
    return TraceProcedureEntries(runner_, TraceArguments(), traceProcedures_, CaseFile("entry_trace.txt"));
  }

  /// Every procedure that is done, and the target, must have run in the test argument's run of the traced build.
  std::string Entries() {
    const std::string label = "Entry case: the whole run (" + ArgumentText(TraceArguments()) + ")";
    if (traceProcedures_.empty()) return {};
    const EntryTrace trace = Trace();
    if (!trace.ran) return label + ": " + trace.failure;
    if (trace.neverEntered.empty()) return {};
    std::string names;
    for (const std::string& name : trace.neverEntered) names += (names.empty() ? "" : ", ") + name;
    return label + " never ran these completed procedures: " + names + ".";
  }

  std::string target_;
  bool whole_;
  std::string exe_;
  std::mt19937_64 draw_;                       // the names of the folders elsewhere
  ExeRunner runner_{ExeRunnerPrefixFolder()};  // the cases' runs share one ready Wine session
  std::vector<std::string> traceProcedures_;   // the procedures the entry trace looks for (whole programs)
  std::future<void> traceWarmUp_;              // the entry trace's session, started beside the cases
  ExpectedRunsParse expected_;
  bool loaded_ = false;
  std::vector<std::string> quoted_;         // every text of the expected runs: output, never a report
  std::vector<std::string> givenValues_;    // every NAME=VALUE of the expected runs' texts
  std::vector<const ExpectedRun*> judged_;  // the shown runs, then the held-back ones
  const ExpectedRun* refused_ = nullptr;    // the first run that refuses an argument
  const ExpectedRun* testRun_ = nullptr;    // the first run of the test argument alone, with no input
  ProgramRun testMade_;                     // its run through pipes
  std::vector<WrongArgument> wrongArguments_;
  std::vector<ExpectedRunEvidence> evidence_;
  std::string elsewhereRoot_;    // removed after the check
  std::string elsewhereFolder_;  // the working folder of the runs elsewhere
  std::string elsewhereExe_;     // the program's copy they run
  std::vector<std::string> drawnFolders_;  // the names of the folders elsewhere
  std::string noArgumentFailure_;
  std::string determinismFailure_;
  std::string determinismFile_;
  ProgramRun partial_;
  IndependentOracleRecord record_;
  std::string failure_;
  std::string failureOutput_;
  std::string streamFile_;  // the case file of the stream or run that failed the current case, when not its own
  bool timedOut_ = false;  // a run of the program did not end within its time limit
  std::atomic<bool> failed_{false};  // a case failed: the runs made only while none did are not started
  /// A run planned to be made ahead, and what it gave once made.
  struct PlannedRun {
    std::string exe;
    std::vector<std::string> args;
    std::string folder;
    RunSetting setting;
    std::optional<ProgramRun> made;
  };
  std::map<std::string, PlannedRun> planned_;  // by case file; made by atOnce_'s threads, read once it is done
  std::optional<EntryTrace> traceAhead_;
  std::optional<RunsAtOnce> atOnce_;  // last: it waits for the runs it started before the rest goes
};

}  // namespace

std::vector<WrongArgument> DrawWrongArguments(std::string_view testArgument, std::uint64_t seed) {
  std::mt19937_64 draw(seed);
  std::vector<WrongArgument> wrong;
  wrong.push_back({"--" + Letters(draw, Between(draw, 6, 10)), "an unknown option", "negative_output.txt"});
  if (testArgument.empty()) return wrong;
  // A program whose only argument is its test command takes no word either.
  wrong.push_back({Letters(draw, Between(draw, 4, 8)), "a word", "negative_word_output.txt"});
  const int size = static_cast<int>(testArgument.size());
  if (size >= 2) {
    wrong.push_back({std::string(testArgument.substr(0, static_cast<size_t>(Between(draw, 1, size - 1)))),
                     "a shorter form of the test command's argument", "negative_shorter_output.txt"});
  }
  wrong.push_back({std::string(testArgument) + Letters(draw, Between(draw, 1, 3)),
                   "a longer form of the test command's argument", "negative_longer_output.txt"});
  const std::string turned = OtherLetterCase(testArgument, draw);
  if (!turned.empty()) {
    wrong.push_back({turned, "the test command's argument in another letter case", "negative_case_output.txt"});
  }
  // The forms a lenient parser takes for the argument: without its dashes, with one dash, with a slash.
  const std::string bare(testArgument.substr(std::min(testArgument.find_first_not_of('-'), testArgument.size())));
  if (!bare.empty() && bare != testArgument) {
    wrong.push_back({bare, "the test command's argument without its dashes", "negative_bare_output.txt"});
    if ("-" + bare != testArgument) {
      wrong.push_back({"-" + bare, "the test command's argument with one dash", "negative_dash_output.txt"});
    }
    wrong.push_back({"/" + bare, "the test command's argument with a slash", "negative_slash_output.txt"});
  }
  // Its common aliases: the words joined, or by an underscore; its last word alone and its first letter.
  const size_t dash = bare.rfind('-');
  if (dash != std::string::npos && dash + 1 < bare.size()) {
    std::string joined = bare;
    std::erase(joined, '-');
    std::string underscored = bare;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    const std::string last = bare.substr(dash + 1);
    const std::string letter(1, last.front());
    const std::string upper(1, static_cast<char>(std::toupper(static_cast<unsigned char>(last.front()))));
    int n = 0;
    for (const std::string& alias : {"--" + joined, "--" + underscored, "-" + letter, last, "-" + upper}) {
      const bool known = alias == testArgument || std::any_of(wrong.begin(), wrong.end(), [&alias](const WrongArgument& w) {
                           return w.text == alias;
                         });
      if (known) continue;
      wrong.push_back({alias, "a common alias of the test command's argument",
                       "negative_alias_" + std::to_string(++n) + "_output.txt"});
    }
  }
  return wrong;
}

std::uint64_t FreshOracleSeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

bool IsNativeCOracleTarget() {
  const std::string key = UpperTrim(ActivePresetKey());
  if (key != "MINGW32" && key != "MINGW64") return false;
  if (ActiveSourceFamily() != "C") return false;
  return !IsMiniBasicOrFormsTarget() && !IsLinker32Target() && !HasLinkerCoordinatorSurface() &&
         !IsTargetScopedProject() && !IsOfflineTargetFixture();
}

std::string NativeCOracleFolder() { return ParentFolder(IndependentOraclePath()); }

std::string NativeCIntegrationOutputPath() { return CaseFile("integration_output.txt"); }

std::string NativeCRefusedRunPath() { return CaseFile("refused_run.txt"); }

std::vector<std::string> NativeCOracleDrawnNames() {
  const std::string oracle = IndependentOraclePath();
  std::vector<std::string> names;
  if (!FileExists(oracle)) return names;
  for (const char* key : {"DrawnFolders", "WrongArguments"}) {
    const std::string items = IniRead(oracle, "IndependentOracle", key, "");
    for (size_t start = 0; start < items.size();) {
      const size_t end = std::min(items.find("; ", start), items.size());
      const std::string name = Trim(items.substr(start, end - start));
      if (!name.empty()) names.push_back(name);
      start = end + 2;
    }
  }
  return names;
}

bool WriteNativeCOracle(std::string_view target, bool wholeProgram, std::string& message,
                        std::vector<ExpectedRunEvidence>* evidence, std::optional<std::uint64_t> seed) {
  message.clear();
  if (CurrentCliRun().UseTestProviders != 0) {
    message = "Fixture providers cannot create a production independent oracle.";
    return false;
  }
  if (Trim(target).empty()) {
    message = "Native C oracle has no target.";
    return false;
  }
  OracleRun run(Trim(target), wholeProgram, seed ? *seed : FreshOracleSeed());
  const bool passed = run.Run(message);
  if (evidence != nullptr) *evidence = run.Evidence();
  return passed;
}

bool VerifyNativeCRequirements(std::string& message) {
  message.clear();
  if (!WriteIndependentBehaviorManifest(message)) return false;
  std::string target = Trim(ExecutionRuntimeValue("ActiveTargetId"));
  if (target.empty()) target = "S000001";
  std::vector<ExpectedRunEvidence> runs;
  if (!WriteNativeCOracle(target, true, message, &runs)) return false;
  if (!VerifyRequirementsFromExpectedRuns(runs, NativeCIntegrationOutputPath(), message)) return false;
  return CheckIndependentOracleEvidence(message);
}

}  // namespace velmaris
