#include "completion/native_c_oracle.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "completion/attempt_evidence.h"
#include "completion/completion_text.h"
#include "completion/completion_workspace.h"
#include "completion/entry_trace.h"
#include "completion/native_probes.h"
#include "completion/target_refusal.h"
#include "completion/toolchain_commands.h"
#include "definition/builtin_presets.h"
#include "definition/target_scope.h"
#include "foundation/cli_run_records.h"
#include "foundation/process_runner.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/result_contracts.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/exe_runner.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/csv_data_records.h"
#include "stubs/failure_reports.h"
#include "stubs/output_markers.h"
#include "stubs/productive_evidence.h"
#include "stubs/quoted_csv.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

using detail::ContainsAnyText;
using detail::ContainsText;

constexpr int kRunTimeoutMs = 60000;
constexpr int kOrdinaryExitCodeLimit = 255;

std::string CaseFile(std::string_view name) { return JoinPath(NativeCOracleFolder(), name); }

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
  std::string Output() const { return JoinStreams(out, err); }
};

ProgramRun RunProgram(ExeRunner& runner, const std::string& exe, const std::vector<std::string>& args,
                      std::string_view outputFile) {
  ProgramRun run;
  ExeRunResult result;
  // Input open and empty, as at a console nobody types at: a program that waits for a key shows it.
  ExeRunOutput output;
  output.inputHeldOpen = true;
  run.started = runner.Run(exe, args, ParentFolder(exe), kRunTimeoutMs, result, run.error, output);
  if (run.started) {
    run.exitCode = result.exitCode;
    run.timedOut = result.timedOut;
    run.waitedForInput = result.waitedForInput;
    run.out = std::move(result.out);
    run.err = std::move(result.err);
    run.failure = std::move(result.failure);
  }
  // The case files are the oracle's evidence: a run whose output was not kept counts as not run.
  if (!WriteTextFileAtomic(CaseFile(outputFile), run.Output())) {
    run.started = false;
    run.error = "Could not write " + CaseFile(outputFile) + ".";
  }
  return run;
}

/// The first line at which two outputs of one stream differ, quoted from each ("(none)" past an output's end);
/// empty when they are the same.
std::string StreamDifference(std::string_view name, const std::string& first, const std::string& second) {
  if (first == second) return {};
  const std::vector<std::string> a = SplitLines(first);
  const std::vector<std::string> b = SplitLines(second);
  size_t line = 0;
  while (line < a.size() && line < b.size() && a[line] == b[line]) ++line;
  if (line == a.size() && line == b.size()) return std::string(name) + " differs only in its line ends";
  auto quoted = [line](const std::vector<std::string>& lines) {
    return line < lines.size() ? "\"" + lines[line].substr(0, 200) + "\"" : std::string("(none)");
  };
  return std::string(name) + " differs at line " + std::to_string(line + 1) + ": " + quoted(a) + " in the first run, " +
         quoted(b) + " in the second";
}

/// What two runs of the same arguments did differently (exit code, then each stream); empty when nothing did.
std::string RunDifference(const ProgramRun& first, const ProgramRun& second) {
  if (first.exitCode != second.exitCode) {
    return "exit code " + std::to_string(first.exitCode) + " in the first run, " + std::to_string(second.exitCode) +
           " in the second.";
  }
  std::string difference = StreamDifference("standard output", first.out, second.out);
  if (difference.empty()) difference = StreamDifference("standard error", first.err, second.err);
  return difference.empty() ? difference : difference + ".";
}

bool HasPlaceholderText(std::string_view output) {
  return ContainsAnyText(UpperText(output), {"GENERATED CLI SKELETON", "PLACEHOLDER", "NO IMPLEMENTATION CODE YET"});
}

std::string ArgumentText(const std::vector<std::string>& args) {
  return args.empty() ? std::string("no argument") : "\"" + args.front() + "\"";
}

/// Why the run did not end by itself with an ordinary exit code and text on its standard output (no control byte
/// but tab and line ends, unless the definition quotes one in `quoted`); empty when it did.
std::string EndFailure(const ProgramRun& run, std::string_view label, const std::vector<std::string>& quoted = {}) {
  if (!run.started) return std::string(label) + " could not start the program: " + run.error;
  if (run.waitedForInput) {
    return std::string(label) + ": The program waits for input: with its input open and empty it still ran after " +
           std::to_string(kRunTimeoutMs / 1000) + " s, and ended once it was given a line end.";
  }
  if (run.timedOut) return std::string(label) + " did not end within " + std::to_string(kRunTimeoutMs / 1000) + " s.";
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

/// The entries of a folder (files and folders) with their change stamps (FileChangeStamp).
std::map<std::string, std::string> FolderStamps(const std::string& folder) {
  std::map<std::string, std::string> stamps;
  for (const FolderEntry& entry : ListFolder(folder)) stamps[entry.name] = FileChangeStamp(JoinPath(folder, entry.name));
  return stamps;
}

/// The entries of `after` that `before` lacks or holds with another stamp, by name.
std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, stamp] : after) {
    const auto found = before.find(name);
    if (found == before.end() || found->second != stamp) changed.push_back(name);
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

/// The state shared by the five cases of one oracle run.
class OracleRun {
 public:
  OracleRun(std::string_view target, bool wholeProgram, std::uint64_t seed)
      : target_(target),
        whole_(wholeProgram),
        exe_(MinGWProgramPath()),
        wholeArgs_(DescriptionAsksSelfTest() ? std::vector<std::string>{"--self-test"} : std::vector<std::string>{}),
        expected_(ProgramExpectationsOf(ReadTextFile(ApprovedDescriptionPath()),
                                        wholeArgs_.empty() ? std::string() : wholeArgs_.front())),
        markers_(expected_.wholeRunMarkers),
        wrongArguments_(DrawWrongArguments(wholeArgs_.empty() ? std::string() : wholeArgs_.front(), seed)) {
    AddLedgerCommands();
    // A command the definition names is no wrong argument.
    std::erase_if(wrongArguments_, [this](const WrongArgument& wrong) {
      return std::any_of(expected_.commands.begin(), expected_.commands.end(),
                         [&wrong](const std::string& command) { return SameTextIgnoringCase(command, wrong.text); });
    });
  }

  bool Run(std::string& message) {
    MakeFolderTree(NativeCOracleFolder());
    record_.targetId = target_;
    record_.candidateOrigin = LastAttemptCandidateOrigin();
    record_.evidenceFolder = NativeCOracleFolder();
    record_.resultPath = NativeCIntegrationOutputPath();
    record_.probeNotes = whole_ ? "Whole program: test command, whole run, wrong arguments drawn for this check "
                                  "(an unknown option, a word, shorter and longer forms of the test command's "
                                  "argument, the argument in another letter case), no argument and the whole run's "
                                  "repeat under the exe runner; definition markers required as quoted; a line of "
                                  "either stream that reports a failed check fails the test command and the whole "
                                  "run; a printed NAME=VALUE must have a value the definition gives; every "
                                  "completed procedure must run in the whole run of a build that records procedure "
                                  "entries."
                                : "Partial program below the root: the target's own test, then an unknown option, "
                                  "no argument, whole run and its repeat must end normally and repeat identically.";
    std::vector<std::string> tried;
    for (const WrongArgument& wrong : wrongArguments_) tried.push_back(wrong.text);
    record_.extra = {{"Program", exe_}, {"OutputMarkers", Join(markers_)}, {"WrongArguments", Join(tried)}};
    std::string runnerError;
    if (GetPathKind(exe_) != PathKind::File) {
      failure_ = "The built program is missing: " + exe_;
    } else if (!runner_.Prepare(exe_, runnerError)) {
      failure_ = "The exe runner cannot run the built program: " + runnerError;
    } else {
      // The entry trace's program runs in a Wine session of its own folder, which boots meanwhile.
      if (whole_) traceProcedures_ = ProceduresThatMustRun(target_);
      if (!traceProcedures_.empty()) traceWarmUp_ = WarmUpEntryTrace(runner_);
      // The whole run comes before the unknown argument: a usage text counts only where the whole run lacks it.
      record_.positive = Case(Positive(), "positive_stdout.txt");
      // What the program leaves in its working folder is what changed there from its first run by the cases on.
      const std::map<std::string, std::string> folderBefore = FolderStamps(ParentFolder(exe_));
      record_.integration = Case(Integration(), "integration_output.txt");
      record_.integration = Case(Commands(), "integration_output.txt") && record_.integration;
      record_.negative = Case(Negative(), "negative_output.txt");
      record_.edge = Case(Edge(), "edge_output.txt");
      record_.determinism = Case(Determinism(), "determinism_output.txt");
      leftFiles_ = ChangedFiles(folderBefore, FolderStamps(ParentFolder(exe_)));
      if (whole_ && expected_.noFiles) Case(LeftFiles(), "integration_output.txt");
      if (whole_ && failure_.empty()) Case(Entries(), "entry_trace.txt");
    }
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

  /// The commands the ledger's rows name beyond the definition's sentences (a structure list's "--version"): each
  /// row is shown by its own run, so each such command runs too.
  void AddLedgerCommands() {
    constexpr int kLedgerDescription = 5;
    const std::string wholeArgument = wholeArgs_.empty() ? std::string() : wholeArgs_.front();
    for (const std::string& record : CsvDataRecords(ReadCsvFile(AcceptanceLedgerPath()))) {
      const RequirementCheck check = RequirementCheckOf(CsvField(record, kLedgerDescription), wholeArgument);
      if (check.command.empty()) continue;
      const bool known = std::any_of(expected_.commands.begin(), expected_.commands.end(),
                                     [&check](const std::string& command) {
                                       return SameTextIgnoringCase(command, check.command);
                                     });
      if (!known) expected_.commands.push_back(check.command);
      expected_.commandChecks.push_back(check);
    }
  }

  /// The runs the requirement rows are checked against (after Run).
  ProgramRunEvidence Evidence() const {
    ProgramRunEvidence evidence;
    evidence.wholeArgument = wholeArgs_.empty() ? std::string() : wholeArgs_.front();
    evidence.quotedOutput = expected_.quotedOutput;
    evidence.whole = AsEvidence(integration_, "integration_output.txt");
    evidence.wrongArgument = AsEvidence(negative_, "negative_output.txt");
    evidence.noArgument = AsEvidence(edge_, "edge_output.txt");
    for (size_t i = 0; i < commandRuns_.size(); ++i) {
      evidence.commands.emplace_back(expected_.commands[i], AsEvidence(commandRuns_[i], CommandFile(i)));
    }
    evidence.leftFiles = leftFiles_;
    return evidence;
  }

 private:
  static std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
    return text;
  }

  static ProgramCaseRun AsEvidence(const ProgramRun& run, std::string_view file) {
    ProgramCaseRun evidence;
    evidence.ran = run.started && !run.timedOut;
    evidence.exitCode = run.exitCode;
    evidence.output = run.out;
    evidence.error = run.err;
    evidence.outputFile = CaseFile(file);
    evidence.waitedForInput = run.waitedForInput;
    return evidence;
  }

  /// The case file of the run of the definition's `index`th other command.
  static std::string CommandFile(size_t index) { return "command_" + std::to_string(index + 1) + "_output.txt"; }

  /// Records the first failing case's reason and output file (the file of the stream that failed it, when a case
  /// named one); true when `failure` is empty.
  bool Case(const std::string& failure, std::string_view outputFile) {
    if (!failure.empty() && failure_.empty()) {
      failure_ = failure;
      failureOutput_ = CaseFile(streamFile_.empty() ? outputFile : std::string_view(streamFile_));
    }
    streamFile_.clear();
    return failure.empty();
  }

  /// Why a run that holds no placeholder text still fails the positive or the whole run: a line of standard
  /// output or standard error that reports a failed check (named with its stream and file), or a definition marker
  /// it does not print. The definition's quoted texts are output, not reports.
  std::string OutputFailure(std::string_view label, const ProgramRun& run, std::string_view outFile,
                            std::string_view errFile) {
    const FailureReport report = FirstFailureReport(run.out, run.err, expected_.quotedOutput);
    if (report.Found()) {
      streamFile_ = report.stream == "standard error" ? errFile : outFile;
      return std::string(label) + " reports a failed check on " + report.stream + " (" + streamFile_ + "): \"" +
             report.line + "\".";
    }
    for (const auto& [text, file] : {std::pair<const std::string&, std::string_view>{run.out, outFile},
                                     std::pair<const std::string&, std::string_view>{run.err, errFile}}) {
      const ValueConflict conflict = FirstValueConflict(text, expected_.givenValues);
      if (!conflict.Found()) continue;
      streamFile_ = file;
      return std::string(label) + " prints \"" + conflict.printed + "\" where the definition gives \"" +
             conflict.given + "\".";
    }
    if (!whole_) return {};
    return MissingMarker(label, run, outFile, errFile);
  }

  /// The first definition marker the run does not print on its stream: standard output, unless the definition says
  /// the text goes to standard error. A text printed on the other stream alone is named as such.
  std::string MissingMarker(std::string_view label, const ProgramRun& run, std::string_view outFile,
                            std::string_view errFile) {
    struct Stream {
      const std::vector<std::string>& markers;
      const std::string& text;
      const std::string& other;
      std::string_view name;
      std::string_view otherName;
      std::string_view file;
    };
    const Stream streams[] = {
        {markers_, run.out, run.err, "standard output", "standard error", outFile},
        {expected_.wholeRunErrorMarkers, run.err, run.out, "standard error", "standard output", errFile},
    };
    for (const Stream& stream : streams) {
      const std::string missing = FirstMissingMarker(stream.text, stream.markers);
      if (missing.empty()) continue;
      if (outFile != errFile) streamFile_ = stream.file;
      if (OutputHoldsMarker(stream.other, missing)) {
        return std::string(label) + " prints \"" + missing + "\" only on " + std::string(stream.otherName) +
               ", not on " + std::string(stream.name) + ".";
      }
      return std::string(label) + " does not print \"" + missing + "\".";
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
    return OutputFailure("Positive case: the test command", streams, "positive_stdout.txt", "positive_stderr.txt");
  }

  std::string Integration() {
    const std::string label = "Integration case: the whole run (" + ArgumentText(wholeArgs_) + ")";
    if (SkipAfterHang()) return label + " was not run after the test command ran out of time.";
    integration_ = RunProgram(runner_, exe_, wholeArgs_, "integration_output.txt");
    timedOut_ = timedOut_ || integration_.timedOut || integration_.waitedForInput;
    std::string failure = EndFailure(integration_, label, expected_.quotedOutput);
    if (!failure.empty() || !whole_) return failure;
    if (integration_.exitCode != 0) {
      return label + " ended with exit code " + std::to_string(integration_.exitCode) + "." +
             FailingLineText(integration_.Output());
    }
    if (Trim(integration_.Output()).empty()) return label + " printed nothing.";
    failure = OutputFailure(label, integration_, "integration_output.txt", "integration_output.txt");
    if (failure.empty()) failure = SentenceFailure(label, integration_, expected_.wholeRunChecks);
    return failure;
  }

  /// The first of `checks` (the cases of the definition's sentences about one run) that the run does not show,
  /// with the sentence's stream.
  static std::string SentenceFailure(std::string_view label, const ProgramRun& run,
                                     const std::vector<RequirementCheck>& checks) {
    for (const RequirementCheck& check : checks) {
      const std::string failure = RunCheckFailure(check, check.onStandardError ? run.err : run.out, run.exitCode);
      if (!failure.empty()) {
        return std::string(label) + " " + failure.substr(0, failure.size() - 1) + " on " +
               (check.onStandardError ? "standard error" : "standard output") + ".";
      }
    }
    return {};
  }

  /// The other commands the definition names ("--version"), each run once: each ends by itself with the exit code
  /// its sentences name (0 where they name none), reports no failed check and shows what its sentences say.
  std::string Commands() {
    if (!whole_) return {};
    for (size_t i = 0; i < expected_.commands.size(); ++i) {
      const std::string& command = expected_.commands[i];
      const std::string label = "Command case: the run with \"" + command + "\"";
      if (SkipAfterHang()) return label + " was not run after a run of the program ran out of time.";
      commandRuns_.push_back(RunProgram(runner_, exe_, {command}, CommandFile(i)));
      const ProgramRun& run = commandRuns_.back();
      timedOut_ = timedOut_ || run.timedOut || run.waitedForInput;
      streamFile_ = CommandFile(i);
      std::string failure = EndFailure(run, label, expected_.quotedOutput);
      std::vector<RequirementCheck> checks;
      std::optional<int> exitCode;
      for (const RequirementCheck& check : expected_.commandChecks) {
        if (!SameTextIgnoringCase(check.command, command)) continue;
        checks.push_back(check);
        if (check.exitCode && !exitCode) exitCode = check.exitCode;
      }
      if (failure.empty() && run.exitCode != exitCode.value_or(0)) {
        failure = label + " ended with exit code " + std::to_string(run.exitCode) + ", not " +
                  std::to_string(exitCode.value_or(0)) + "." + FailingLineText(run.Output());
      }
      if (failure.empty()) {
        const FailureReport report = FirstFailureReport(run.out, run.err, expected_.quotedOutput);
        if (report.Found()) failure = label + " reports a failed check on " + report.stream + ": \"" + report.line + "\".";
      }
      if (failure.empty()) failure = SentenceFailure(label, run, checks);
      if (!failure.empty()) return failure;
    }
    streamFile_.clear();
    return {};
  }

  /// Where the definition rules out files: none of the program's runs left one in its working folder.
  std::string LeftFiles() const {
    if (leftFiles_.empty()) return {};
    std::string names;
    for (const std::string& name : leftFiles_) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    return "Persistence case: the program's runs left " + names + " in its working folder " + ParentFolder(exe_) +
           ", where the definition rules out files.";
  }

  /// True when `output` holds a line naming the usage that the whole run does not print.
  bool PrintsOwnUsage(std::string_view output) const {
    const std::vector<std::string> wholeLines = SplitLines(integration_.Output());
    for (const std::string& line : SplitLines(output)) {
      if (!ContainsText(UpperText(line), "USAGE")) continue;
      bool inWholeRun = false;
      for (const std::string& wholeLine : wholeLines) inWholeRun = inWholeRun || Trim(wholeLine) == Trim(line);
      if (!inWholeRun) return true;
    }
    return false;
  }

  /// Why a run with a wrong argument does not show the refusal: the one the definition states (each usage text it
  /// quotes for a wrong argument, the exit code it names), else a non-zero exit code or a usage line of its own.
  std::string RefusalFailure(const ProgramRun& run, const std::string& label) const {
    const std::string missing = FirstMissingMarker(run.Output(), expected_.refusalMarkers);
    if (!missing.empty()) return label + " does not print \"" + missing + "\".";
    if (expected_.refusalExitCode) {
      if (run.exitCode == *expected_.refusalExitCode) return {};
      return label + " ended with exit code " + std::to_string(run.exitCode) + ", not " +
             std::to_string(*expected_.refusalExitCode) + ".";
    }
    if (run.exitCode == 0 && !PrintsOwnUsage(run.Output())) {
      return label + " was accepted with exit code 0 and no usage text of its own (a usage text the whole run "
             "prints too does not count).";
    }
    for (const RequirementCheck& check : expected_.refusalChecks) {
      const std::string failure = RunCheckFailure(check, run.Output(), run.exitCode);
      if (!failure.empty()) return label + " " + failure;
    }
    return {};
  }

  /// The wrong arguments drawn for this check, each refused as the definition states; the first failure names
  /// the argument that was tried. The unknown option's run is the evidence of the wrong-argument rows.
  std::string Negative() {
    for (const WrongArgument& wrong : wrongArguments_) {
      const std::string label = "Negative case: the wrong argument \"" + wrong.text + "\" (" + wrong.kind + ")";
      const ProgramRun run = RunProgram(runner_, exe_, {wrong.text}, wrong.file);
      if (wrong.file == "negative_output.txt") negative_ = run;
      std::string failure = EndFailure(run, label, expected_.quotedOutput);
      if (failure.empty() && whole_) failure = RefusalFailure(run, label);
      if (!failure.empty()) {
        streamFile_ = wrong.file;
        return failure;
      }
      if (!whole_) return {};  // below the root only an ordinary end of one wrong argument is asked
    }
    return {};
  }

  std::string Edge() {
    edge_ = RunProgram(runner_, exe_, {}, "edge_output.txt");
    std::string failure = EndFailure(edge_, "Edge case: no argument", expected_.quotedOutput);
    if (!failure.empty() || !whole_) return failure;
    if (Trim(edge_.Output()).empty()) return "Edge case: no argument printed nothing.";
    return {};
  }

  std::string Determinism() {
    if (SkipAfterHang()) return "Determinism case: not run after the whole run ran out of time.";
    const ProgramRun again = RunProgram(runner_, exe_, wholeArgs_, "determinism_output.txt");
    if (!again.started || again.timedOut || again.waitedForInput || !again.failure.empty()) {
      return EndFailure(again, "Determinism case: the repeated whole run");
    }
    const std::string difference = RunDifference(integration_, again);
    if (!difference.empty()) return "Determinism case: two whole runs gave different output or exit codes: " + difference;
    return {};
  }

  /// Every procedure that is done, and the target, must have run in the whole run of the traced build.
  std::string Entries() {
    const std::string label = "Entry case: the whole run (" + ArgumentText(wholeArgs_) + ")";
    if (traceProcedures_.empty()) return {};
    const EntryTrace trace =
        TraceProcedureEntries(runner_, wholeArgs_, traceProcedures_, CaseFile("entry_trace.txt"));
    if (!trace.ran) return label + ": " + trace.failure;
    if (trace.neverEntered.empty()) return {};
    std::string names;
    for (const std::string& name : trace.neverEntered) names += (names.empty() ? "" : ", ") + name;
    return label + " never ran these completed procedures: " + names + ".";
  }

  std::string target_;
  bool whole_;
  std::string exe_;
  ExeRunner runner_{ExeRunnerPrefixFolder()};  // the cases' runs share one ready Wine session
  std::vector<std::string> traceProcedures_;   // the procedures the entry trace looks for (whole programs)
  std::future<void> traceWarmUp_;              // the entry trace's session, started beside the cases
  std::vector<std::string> wholeArgs_;
  ProgramExpectations expected_;
  std::vector<std::string> markers_;  // the markers the whole run must print
  std::vector<WrongArgument> wrongArguments_;
  ProgramRun integration_;
  std::vector<ProgramRun> commandRuns_;  // the runs of the definition's other commands, in their order
  std::vector<std::string> leftFiles_;   // what the program's runs left in its working folder
  ProgramRun negative_;
  ProgramRun edge_;
  IndependentOracleRecord record_;
  std::string failure_;
  std::string failureOutput_;
  std::string streamFile_;  // the case file of the stream or run that failed the current case, when not its own
  bool timedOut_ = false;  // a run of the program did not end within its time limit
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

bool WriteNativeCOracle(std::string_view target, bool wholeProgram, std::string& message,
                        ProgramRunEvidence* evidence, std::optional<std::uint64_t> seed) {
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
  ProgramRunEvidence runs;
  if (!WriteNativeCOracle(target, true, message, &runs)) return false;
  if (!VerifyRequirementsFromRuns(runs, message)) return false;
  return CheckIndependentOracleEvidence(message);
}

}  // namespace velmaris
