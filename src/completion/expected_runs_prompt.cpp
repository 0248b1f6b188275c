/*
 * Turns the project's expected runs into text for the coding prompt. One section shows the runs
 * themselves with an explanation of their block modes; the other tells a procedure which streams
 * the runs fix whole and whether it may print there. For the latter, FixedStreamsOfExpectedRuns
 * loads the runs and picks one fixing run for each stream through RunFixing, and
 * OutputStreamsPromptText words the result for the root or for a procedure below it. Both texts
 * are empty when the project has no expected runs.
 */
#include "completion/expected_runs_prompt.h"

#include "definition/expected_runs.h"
#include "definition/runs_contract.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// One EXACTLY block is enough to fix a stream, whatever other blocks stand beside it.
bool GivesExactly(const std::vector<ExpectedLines>& blocks) {
  for (const ExpectedLines& block : blocks) {
    if (block.mode == ExpectedLinesMode::Exactly) return true;
  }
  return false;
}

// A run marked as a refused argument does not count, even if its first argument is the test
// argument. The check for an empty list must stay before front().
bool IsTestArgumentRun(const ExpectedRun& run) {
  return !run.refusedArgument && !run.arguments.empty() && run.arguments.front() == kSelfTestArgument;
}

/// The run that fixes the stream: the test argument's run when it gives the stream EXACTLY, else the first run that
/// does; null when none does.
const ExpectedRun* RunFixing(const std::vector<ExpectedRun>& runs,
                             const std::vector<ExpectedLines> ExpectedRun::*stream) {
  // Remembers the earliest fixing run but keeps looking, because a later run of the test argument
  // takes precedence. If runs 1 and 3 fix the stream and 3 is the test argument's, 3 is returned.
  // The pointer leads into `runs` and is valid only as long as that vector is.
  const ExpectedRun* first = nullptr;
  for (const ExpectedRun& run : runs) {
    if (!GivesExactly(run.*stream)) continue;
    if (IsTestArgumentRun(run)) return &run;
    if (first == nullptr) first = &run;
  }
  return first;
}

/// "standard output", "standard output and standard error".
std::string StreamNames(const std::vector<FixedStream>& streams) {
  std::string names;
  for (size_t i = 0; i < streams.size(); ++i) {
    if (i > 0) names += " and ";
    names += streams[i].name;
  }
  return names;
}

// Each sentence starts with a space, as it is appended directly to the heading or to the sentence
// before it.
std::string Sentences(const std::vector<FixedStream>& streams) {
  std::string text;
  for (const FixedStream& stream : streams) {
    text += " The expected runs fix " + stream.name + " whole: " + stream.runLabel +
            " gives every line of it, and no other line may appear there.";
  }
  return text;
}

/// The C calls that print on the fixed streams: "no printf, puts or putchar", "no fprintf to stderr".
std::string CallsOn(const std::vector<FixedStream>& streams) {
  std::string calls;
  for (const FixedStream& stream : streams) {
    if (!calls.empty()) calls += "; ";
    // Any key other than "stdout" is worded as standard error, so a further kind of stream would
    // need its own case here.
    calls += stream.key == "stdout" ? "no printf, puts, putchar or fprintf to stdout" : "no fprintf to stderr";
  }
  return calls;
}

}  // namespace

std::string ExpectedRunsPromptSection() {
  // The shown runs alone: the held-back runs never reach the coding model by this section.
  const std::string runs = RunsContractRead().shownText;
  if (Trim(runs).empty()) return {};
  // The wording describes rules that are applied elsewhere in code, as in ExpectedRunMismatch; a
  // change to how blocks are compared has to be repeated here, or the model works to other rules
  // than the program is judged by.
  return "## Expected runs\r\n"
         "The built program is judged by these runs, written from the approved definition before any code. Each "
         "run is made with exactly its ARGS (after the program name) and its INPUT on standard input (INPUT: none "
         "is an empty input), and must end with its EXIT code. STDOUT and STDERR blocks say what each stream "
         "prints: EXACTLY: these lines and no other line (no header, no extra blank line); IN ORDER: these whole "
         "lines in this order; CONTAINS: a line that contains each text. A stream with no block is not compared. "
         "REFUSED ARGUMENT marks an argument the program must refuse. FILES: none means the program writes no "
         "file in any run.\r\n"
         "----- expected runs -----\r\n" +
         StripTrailingNewlines(runs) +
         "\r\n----- end of expected runs -----\r\n";
}

std::vector<FixedStream> FixedStreamsOfExpectedRuns() {
  const std::string path = ExpectedRunsPath();
  if (path.empty() || !FileExists(path)) return {};
  ExpectedRunsParse parsed;
  if (!LoadProjectExpectedRuns(parsed)) return {};
  std::vector<FixedStream> streams;
  // The order of this table is the order of the result, and with it the order in which the prompt
  // names the streams. The member pointer lets one loop serve both.
  const struct {
    const char* key;
    const char* name;
    const std::vector<ExpectedLines> ExpectedRun::*stream;
  } kinds[] = {{"stdout", "standard output", &ExpectedRun::standardOutput},
               {"stderr", "standard error", &ExpectedRun::standardError}};
  for (const auto& kind : kinds) {
    const ExpectedRun* run = RunFixing(parsed.runs, kind.stream);
    if (run == nullptr) continue;
    // Number and label are copied into the result, since `run` points into `parsed`, which ends
    // with this function.
    streams.push_back({kind.key, kind.name, run->number,
                       "Expected run " + std::to_string(run->number) + " (\"" + run->title + "\")"});
  }
  return streams;
}

std::string OutputStreamsPromptText(bool root) {
  const std::string path = ExpectedRunsPath();
  // Tested here as well as in FixedStreamsOfExpectedRuns, whose empty result does not tell a
  // project without expected runs, which gets no text, from one whose runs fix no stream, which
  // gets the sentence below.
  if (path.empty() || !FileExists(path)) return {};
  const std::vector<FixedStream> streams = FixedStreamsOfExpectedRuns();
  std::string text = "Output streams:";
  if (streams.empty()) {
    text += " the expected runs of the whole program fix no stream whole.";
    text += root ? " This root's output code prints what the runs check."
                 : " This procedure is below the root: the root's output code prints what the runs check; this "
                   "procedure computes its values and prints nothing the runs check.";
    return text + "\r\n";
  }
  text += Sentences(streams);
  const std::string names = StreamNames(streams);
  // Root and lower procedures get opposite instructions about the same streams, so the two texts
  // must change together: a lower procedure that printed a line would break the EXACTLY block of
  // the whole program.
  if (root) {
    text += " Only this root's output code prints on " + names +
            ": the procedures below it print nothing there (their own probes refuse one that does), so every line "
            "the runs give comes from this file.";
  } else {
    text += " Only the root's output code prints on " + names +
            ". This procedure is below the root: it computes and keeps or returns its values and prints nothing on " +
            names + " (" + CallsOn(streams) +
            "); a line it printed would be a line the runs do not allow, and its probe refuses it. Its probe runs it "
            "alone and does not ask it to print anything.";
  }
  return text + "\r\n";
}

}  // namespace velmaris
