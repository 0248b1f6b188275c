/*
 * Turns the text of expected runs into shown and held-back runs, or into a list of faults. Each
 * text is first brought into numbered lines by ReadRunsText, and the lines of all texts join one
 * list that the Parser walks forward with a single position. A fault is collected and reading goes
 * on, so one pass can report many of them. Each run is checked by CheckRun as it closes, the whole
 * set by CheckRuns at the end, and a single fault from any stage empties both run lists. The
 * faults are then sorted and joined into the error text.
 */
#include "definition/expected_runs.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "definition/expected_runs_internal.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"

namespace velmaris {

using namespace detail::runs;

namespace {

bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// `text` is compared with the whole line, so a header followed by anything else on its line is no
// stream header.
struct StreamHeader {
  std::string_view text;
  bool standardError;
  ExpectedLinesMode mode;
};

constexpr std::array<StreamHeader, 6> kStreamHeaders = {{
    {"STDOUT EXACTLY:", false, ExpectedLinesMode::Exactly},
    {"STDOUT IN ORDER:", false, ExpectedLinesMode::InOrder},
    {"STDOUT CONTAINS:", false, ExpectedLinesMode::Contains},
    {"STDERR EXACTLY:", true, ExpectedLinesMode::Exactly},
    {"STDERR IN ORDER:", true, ExpectedLinesMode::InOrder},
    {"STDERR CONTAINS:", true, ExpectedLinesMode::Contains},
}};

/// Splits ARGS on spaces; a double-quoted piece is one argument, with \" and \\ inside the quotes.
std::optional<std::vector<std::string>> SplitArguments(std::string_view text, std::string& problem) {
  // Quotes may open and close inside an argument. The text --name "a b"c "" gives three arguments:
  // --name, then a bc, then an empty one, since the pair of quotes alone still starts an argument.
  std::vector<std::string> arguments;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::string argument;
    bool quoted = false;
    while (at < text.size() && (quoted || text[at] != ' ')) {
      const char c = text[at++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && at < text.size() && (text[at] == '"' || text[at] == '\\')) {
        // A backslash is dropped only inside quotes and before a quote or another backslash;
        // elsewhere it is kept, so "C:\dir" gives C:\dir. A path ending in a single backslash, as
        // "C:\", escapes its own closing quote and is reported as not closed.
        argument.push_back(text[at++]);
      } else {
        argument.push_back(c);
      }
    }
    if (quoted) {
      problem = "has a double quote that is not closed";
      return std::nullopt;
    }
    arguments.push_back(std::move(argument));
  }
  // Blank text gives an empty list, not nullopt: "ARGS:" alone is a valid way to say that the run
  // has no argument.
  return arguments;
}

bool IsRequirementId(std::string_view id) {
  // Ten characters are "REQ-" and six digits. The size test stands first so that `begin() + 4`
  // below is within the id.
  if (id.size() != 10 || !id.starts_with("REQ-") || id == "REQ-000000") return false;
  return std::all_of(id.begin() + 4, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidVariableName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return IsWordChar(c); });
}

/// True when the checks set the variable themselves, so no run may.
bool ReservedVariable(std::string_view name) {
  // The name is raised to upper case before the prefix test, so velmaris_x is refused as well.
  return ExeRunnerOwnsVariable(name) || std::string_view(UpperText(name)).starts_with("VELMARIS_");
}

// Good for one call of Run, which moves the faults and the result out. `lines_` is not changed
// while reading, so references and views into its lines stay valid when the position moves on.
class Parser {
 public:
  // The faults found while reading the lines are the start of the parser's own list, so they too
  // empty the runs in the end. `context` is held by reference and must outlive the parser.
  Parser(std::vector<TextLine> lines, std::vector<Fault> faults, std::vector<Fault> prose,
         const ExpectedRunsContext& context)
      : context_(context), lines_(std::move(lines)), faults_(std::move(faults)), prose_(std::move(prose)) {}

  // Every branch has to move the position on, or the loop would not end; in the "RUN " branch
  // ReadRun does it, even when the header is refused.
  ExpectedRunsParse Run(std::vector<Fault>& faults) {
    while (at_ < lines_.size()) {
      const std::string& line = lines_[at_].text;
      if (line == "FILES: none") {
        if (result_.writesNoFiles || !result_.runs.empty() || heldBack_) {
          Fail("\"FILES: none\" may stand once, before the first run");
        }
        result_.writesNoFiles = true;
        ++at_;
      } else if (line == kHeldBackHeader) {
        if (heldBack_) Fail("\"HELD-BACK RUNS:\" stands twice");
        // Not reset by a later text: once the header is read, all runs after it are held back,
        // whichever text they stand in.
        heldBack_ = true;
        heldBackLine_ = {lines_[at_].source, lines_[at_].number, {}};
        ++at_;
      } else if (line.starts_with("RUN ")) {
        // Source 0 is the text of the shown runs. A later text has to come under the held-back
        // header, or its runs would be taken as shown.
        if (lines_[at_].source != 0 && !heldBack_) Fail("the held-back runs start with a line \"HELD-BACK RUNS:\"");
        ReadRun();
      } else {
        Fail("\"" + line + "\" stands outside a run; a run starts with \"RUN <number>: <title>\"");
        ++at_;
      }
    }
    // Has to come before the faults are handed over, since it adds to the same list.
    CheckWhole();
    faults = std::move(faults_);
    // All or nothing: a caller gets no partly read runs beside an error. Only the run lists are
    // emptied; `writesNoFiles` keeps what was read.
    if (!faults.empty()) {
      result_.runs.clear();
      result_.heldBackRuns.clear();
    }
    return std::move(result_);
  }

 private:
  // Reports at the current line, so it has to be called before the position moves on; past the end
  // it falls back to the last line.
  void Fail(std::string_view what) {
    if (at_ < lines_.size()) return FailAt(lines_[at_].source, lines_[at_].number, what);
    FailAtEnd(what);
  }
  void FailAt(int source, int line, std::string_view what) { faults_.push_back({source, line, std::string(what)}); }
  void FailAtEnd(std::string_view what) {
    if (lines_.empty()) return FailAt(0, 1, what);
    FailAt(lines_.back().source, lines_.back().number, what);
  }

  // True when the text may be stored; otherwise the fault is already reported at the current line.
  // `printed` is true for lines of a stream block and false for arguments, input and variable
  // values, where a value pattern is refused.
  bool CheckPrintable(std::string_view text, std::string_view what, bool printed) {
    const std::string problem = UnprintableIn(text, context_.definitionText);
    if (!problem.empty()) {
      Fail(std::string(what) + " \"" + std::string(text) + "\" " + problem);
      return false;
    }
    if (!printed && HoldsValuePattern(text)) {
      Fail(std::string(what) + " \"" + std::string(text) +
           "\" holds a value pattern, which stands only in a printed line");
      return false;
    }
    return true;
  }

  /// The "| " lines from the next line on; the position is left on the first line that is not one.
  void ReadBarLines(std::vector<std::string>& into, bool printed) {
    // Starts from the block's header. Any line with a bar is taken here, even a malformed one, so
    // that it is reported as part of this block.
    ++at_;
    while (at_ < lines_.size() && lines_[at_].text.starts_with("|")) {
      const std::string_view line = lines_[at_].text;
      if (line.size() > 1 && line[1] != ' ') {
        Fail("a line of a block starts with \"| \" (or is \"|\" alone for an empty line)");
      } else {
        // Exactly one space after the bar is removed: "|  x" keeps a leading space, and "|" alone
        // gives an empty line.
        const std::string text = WithPatternsSpelledAsRead(line.size() > 1 ? line.substr(2) : std::string_view());
        if (CheckPrintable(text, "the line", printed)) into.push_back(text);
      }
      // A refused line is passed over but not stored. An empty `into` therefore doesn't prove that
      // the block had no lines, which is why callers also compare the position with the header's.
      ++at_;
    }
  }

  // Which of the lines allowed once have been read in this run. ReadRun demands `shows`, `args`
  // and `exit`; `input` serves only to catch a second INPUT, as a run may leave it out.
  struct Seen {
    bool shows = false, args = false, input = false, exit = false;
  };

  void ReadRun() {
    ExpectedRun run;
    // Kept from the header, because the position may have moved into the next text by the time a
    // missing line is reported.
    const int source = lines_[at_].source;
    run.firstLine = lines_[at_].number;
    run.heldBack = heldBack_;
    if (!ReadRunHeader(lines_[at_].text, run)) {
      // Its lines are no run's: skipped to its end.
      ++at_;
      // Stops at the next run or the held-back header without consuming it, so that Run reads it
      // as usual. Without this skip each line of the body would be reported as standing outside a
      // run.
      while (at_ < lines_.size() && lines_[at_].text != "END RUN" && !lines_[at_].text.starts_with("RUN ") &&
             lines_[at_].text != kHeldBackHeader) {
        ++at_;
      }
      if (at_ < lines_.size() && lines_[at_].text == "END RUN") ++at_;
      return;
    }
    ++at_;
    Seen seen;
    const std::string name = "run " + std::to_string(run.number);
    for (;;) {
      if (at_ >= lines_.size()) {
        FailAt(source, run.firstLine, name + " has no \"END RUN\"");
        break;
      }
      if (lines_[at_].source != source) {
        // The run's own text ended without closing it: the fault is at that text's last line, not at the first
        // line of the next file.
        FailAt(source, lines_[at_ - 1].number, name + " has no \"END RUN\" before the end of its file");
        break;
      }
      const std::string& line = lines_[at_].text;
      if (line == "END RUN") {
        ++at_;
        break;
      }
      if (line.starts_with("RUN ") || line == kHeldBackHeader) {
        Fail(name + " has no \"END RUN\" before this line");
        // The position stays on this line, which Run then reads as the start of the next run or as
        // the held-back header.
        break;
      }
      // Moves the position on by at least one line whatever it finds; this loop depends on that to
      // end.
      ReadRunLine(line, run, seen);
    }
    if (!seen.shows)
      FailAt(source, run.firstLine, name + " has no \"SHOWS:\" line naming the requirement rows it shows");
    if (!seen.args) FailAt(source, run.firstLine, name + " has no \"ARGS:\" line (\"ARGS:\" alone for no argument)");
    if (!seen.exit) FailAt(source, run.firstLine, name + " has no \"EXIT:\" line");
    // `seen.args` lets the check tell a missing ARGS line from one that gives no argument, as both
    // leave the list empty.
    CheckRun(run, source, seen.args, context_, faults_);
    // Comes after CheckRun, which thus sees the run as it was written, without the block that may
    // be added here.
    CheckTestArgumentStreams(run);
    // Chosen before the run is moved from on the next line.
    std::vector<ExpectedRun>& into = run.heldBack ? result_.heldBackRuns : result_.runs;
    into.push_back(std::move(run));
    // One entry for each stored run. Since `heldBack_` doesn't go back to false, the order read is
    // also the order of the two lists laid end to end, and an index into that sequence finds the
    // source here.
    sources_.push_back(source);
  }

  // Chooses the reader by the start of the line. The readers of single lines leave the position
  // alone and it is moved here; ReadInput and a successful ReadStreamBlock move past their blocks
  // themselves.
  void ReadRunLine(const std::string& line, ExpectedRun& run, Seen& seen) {
    if (line.starts_with("SHOWS:")) {
      if (Once(seen.shows, "SHOWS")) ReadShows(TrimView(std::string_view(line).substr(6)), run);
      ++at_;
    } else if (line.starts_with("ARGS:")) {
      // Passed on without trimming, as SplitArguments skips the spaces between arguments itself.
      if (Once(seen.args, "ARGS")) ReadArgs(std::string_view(line).substr(5), run);
      ++at_;
    } else if (line.starts_with("INPUT:")) {
      if (Once(seen.input, "INPUT")) return ReadInput(TrimView(std::string_view(line).substr(6)), run);
      ++at_;
    } else if (line == "REFUSED ARGUMENT") {
      if (run.refusedArgument) Fail("\"REFUSED ARGUMENT\" stands twice in run " + std::to_string(run.number));
      run.refusedArgument = true;
      ++at_;
    } else if (line.starts_with("ENV:")) {
      ReadEnvironment(TrimView(std::string_view(line).substr(4)), run);
      ++at_;
    } else if (line.starts_with("EXIT:")) {
      if (Once(seen.exit, "EXIT")) ReadExit(TrimView(std::string_view(line).substr(5)), run);
      ++at_;
    } else if (line.starts_with("|")) {
      Fail("the line \"" + line +
           "\" belongs to no block; write a header such as \"STDOUT EXACTLY:\" or \"INPUT:\" "
           "above it");
      ++at_;
    } else if (!ReadStreamBlock(line, run)) {
      Fail("\"" + line +
           "\" is no line of a run (SHOWS:, ARGS:, INPUT:, REFUSED ARGUMENT, ENV:, EXIT:, "
           "STDOUT or STDERR EXACTLY:, IN ORDER:, CONTAINS:, END RUN)");
      ++at_;
    }
  }

  // A second line of the same kind is reported and its value is not read, so the first one stands.
  bool Once(bool& seen, std::string_view label) {
    if (seen) {
      Fail("\"" + std::string(label) + ":\" stands twice in one run");
      return false;
    }
    seen = true;
    return true;
  }

  // The caller has checked "RUN ", so the number starts at index 4. In "RUN 12: Sum" the colon is
  // at 6, which gives the two characters "12" and the title "Sum".
  bool ReadRunHeader(std::string_view line, ExpectedRun& run) {
    const size_t colon = line.find(':');
    const std::string_view number = colon == std::string_view::npos ? std::string_view() : line.substr(4, colon - 4);
    // The limit of three digits also keeps std::stoi below from throwing on a number out of range.
    if (!AllDigits(number) || number.size() > 3) {
      Fail("\"" + std::string(line) + "\" is no run header; write \"RUN <number>: <title>\"");
      return false;
    }
    run.number = std::stoi(std::string(number));
    run.title = Trim(line.substr(colon + 1));
    const int expected = lastNumber_ + 1;
    // Set to the number read, not to the one expected, so a gap is reported once: runs 1, 3, 4
    // give a fault at 3 and none at 4. The count runs on through the held-back runs.
    lastNumber_ = run.number;
    if (run.number != expected) {
      Fail("the run is numbered " + std::to_string(run.number) + " where " + std::to_string(expected) + " comes next");
    }
    if (run.title.empty()) {
      Fail("run " + std::to_string(run.number) + " has no title after \"RUN " + std::to_string(run.number) + ":\"");
    }
    // A wrong number or an empty title still returns true, so the body is read and its own faults
    // are found too.
    return true;
  }

  void ReadShows(std::string_view value, ExpectedRun& run) {
    // Commas become spaces, so ids may be parted by either; "REQ-000001, REQ-000002" leaves an
    // empty piece between them, which is skipped.
    for (const std::string& piece : SplitFields(ReplaceAll(value, ",", " "), ' ')) {
      const std::string id = Trim(piece);
      if (id.empty()) continue;
      if (!IsRequirementId(id)) {
        return Fail("\"" + id + "\" is no requirement id (REQ- and six digits, as REQ-000001)");
      }
      // An empty list of ids in the context turns this check off; the form of the id is still
      // checked.
      if (!context_.requirementIds.empty() && !Contains(context_.requirementIds, id)) {
        return Fail(id + " is no requirement row of the definition");
      }
      // An id named twice is kept once, without a fault.
      if (!Contains(run.requirementIds, id)) run.requirementIds.push_back(id);
    }
    if (run.requirementIds.empty()) Fail("\"SHOWS:\" names no requirement row");
  }

  void ReadArgs(std::string_view value, ExpectedRun& run) {
    std::string problem;
    std::optional<std::vector<std::string>> arguments = SplitArguments(value, problem);
    if (!arguments) return Fail("\"ARGS:\" " + problem);
    for (const std::string& argument : *arguments) {
      // One refused argument drops them all, as the run's arguments are set only after the loop.
      if (!CheckPrintable(argument, "the argument", false)) return;
    }
    run.arguments = std::move(*arguments);
  }

  /// Leaves the position on the line after the INPUT lines.
  void ReadInput(std::string_view value, ExpectedRun& run) {
    if (value == "none") {
      ++at_;
      return;
    }
    if (!value.empty()) {
      Fail("\"INPUT:\" is followed by \"none\" or by nothing, with the input as \"| \" lines below");
      ++at_;
      return;
    }
    const size_t header = at_;
    ReadBarLines(run.inputLines, false);
    // Without the test of the position, a block whose lines were all refused would also be
    // reported as having none.
    if (run.inputLines.empty() && at_ == header + 1) {
      FailAt(lines_[header].source, lines_[header].number, "\"INPUT:\" has no \"| \" line; write \"INPUT: none\"");
    }
    // A single "|" line counts as input: it gives one empty line.
    run.hasInput = !run.inputLines.empty();
  }

  void ReadEnvironment(std::string_view value, ExpectedRun& run) {
    const size_t equals = value.find('=');
    // Without an equals sign `equals` is npos and this takes the whole value; the next test
    // returns before `equals + 1` could wrap round to 0.
    const std::string name(TrimView(value.substr(0, equals)));
    if (equals == std::string_view::npos || name.empty()) {
      return Fail("\"ENV: " + std::string(value) + "\" sets no variable; write \"ENV: NAME=value\"");
    }
    if (!ValidVariableName(name)) {
      return Fail("the variable name \"" + name + "\" holds other than letters, digits and underscores");
    }
    if (ReservedVariable(name)) {
      return Fail("the checks set " + name +
                  " themselves; a run sets no PATH, HOME, TMPDIR, USER, LOGNAME, WINE, LD_ or VELMARIS_ variable");
    }
    // Names are compared without regard to case, so Path and PATH count as the same variable.
    const bool twice = std::any_of(run.environment.begin(), run.environment.end(),
                                   [&name](const RunEnvironmentSetting& s) { return UpperText(s.name) == UpperText(name); });
    if (twice) return Fail("run " + std::to_string(run.number) + " sets " + name + " twice");
    // Split at the first equals sign: "A=b=c" sets A to "b=c". A space right after that sign
    // belongs to the value, while blanks at the end of the line were trimmed by the caller.
    const std::string setting(value.substr(equals + 1));
    if (!CheckPrintable(setting, "the value", false)) return;
    run.environment.push_back({name, setting});
  }

  void ReadExit(std::string_view value, ExpectedRun& run) {
    // Digits and length are tested before std::stoi runs, so it gets no text that it would throw
    // on. 255 passes, 256 does not, and 007 reads as 7.
    if (!AllDigits(value) || value.size() > 3 || std::stoi(std::string(value)) > 255) {
      return Fail("\"EXIT: " + std::string(value) + "\" is no exit code from 0 to 255");
    }
    run.exitCode = std::stoi(std::string(value));
  }

  /// False when the line is no stream header; a header's lines are read and checked.
  bool ReadStreamBlock(std::string_view line, ExpectedRun& run) {
    const auto header = std::find_if(kStreamHeaders.begin(), kStreamHeaders.end(),
                                     [&](const StreamHeader& h) { return h.text == line; });
    // Returns with the position unmoved, so the caller can report this line and step over it.
    if (header == kStreamHeaders.end()) return false;
    std::vector<ExpectedLines>& stream = header->standardError ? run.standardError : run.standardOutput;
    const std::string streamName = header->standardError ? "STDERR" : "STDOUT";
    const bool exactly = std::any_of(stream.begin(), stream.end(),
                                     [](const ExpectedLines& b) { return b.mode == ExpectedLinesMode::Exactly; });
    // IN ORDER and CONTAINS blocks may stand together on one stream. EXACTLY after another block,
    // or another block after EXACTLY, is refused.
    const bool alone = !exactly && (header->mode != ExpectedLinesMode::Exactly || stream.empty());
    if (!alone) Fail(streamName + " EXACTLY: is the only block of its stream in a run");
    const size_t first = at_;
    ExpectedLines block;
    block.mode = header->mode;
    // Read even when the block is refused, or each of its lines would be reported again as
    // belonging to no block.
    ReadBarLines(block.lines, true);
    // EXACTLY with no lines is allowed and says that the stream stays empty; the other modes would
    // say nothing without a line.
    if (block.lines.empty() && block.mode != ExpectedLinesMode::Exactly && at_ == first + 1) {
      FailAt(lines_[first].source, lines_[first].number, "\"" + std::string(line) + "\" has no \"| \" line below it");
    }
    if (alone) stream.push_back(std::move(block));
    return true;
  }

  /// A standard error the test argument's run does not give must stay empty. Its standard output may be given IN
  /// ORDER or CONTAINS where the definition leaves the self-test's lines free: a report of a failed check on it is
  /// refused by the checks whatever the block.
  void CheckTestArgumentStreams(ExpectedRun& run) {
    if (context_.earlierFile || !IsTestArgumentRun(run)) return;
    // The same block that "STDERR EXACTLY:" with no lines gives. It is added only where the run
    // says nothing of its standard error, and not when `earlierFile` is set.
    if (run.standardError.empty()) run.standardError.push_back({ExpectedLinesMode::Exactly, {}});
  }

  // Reports at most one reason for having no shown run, the most telling first, and calls
  // CheckRuns only when there is at least one.
  void CheckWhole() {
    if (result_.runs.empty() && !result_.heldBackRuns.empty()) {
      return FailAt(heldBackLine_.source, heldBackLine_.line,
                    "every run stands after the line \"HELD-BACK RUNS:\", so no run is shown to the programmer; "
                    "write the shown runs first, from RUN 1 on, then the line \"HELD-BACK RUNS:\" and the held-back "
                    "runs numbered on from them");
    }
    if (result_.runs.empty() && !prose_.empty()) {
      // Text with no run at all: its first line is named, as a refusal in any language is.
      return FailAt(
          prose_.front().source, prose_.front().line,
          "\"" + prose_.front().what + "\" stands outside a run; a run starts with \"RUN <number>: <title>\"");
    }
    if (result_.runs.empty()) return FailAtEnd("the text holds no run");
    // The places hold `sources_` by reference, which is enough for the length of this call.
    CheckRuns(result_, {sources_, heldBack_, heldBackLine_, LastLineOf(0)}, context_, faults_);
  }

  // Lines stand in reading order, so the last match is the text's last line; 1 when the text gave
  // none.
  int LastLineOf(int source) const {
    int last = 1;
    for (const TextLine& line : lines_) {
      if (line.source == source) last = line.number;
    }
    return last;
  }

  const ExpectedRunsContext& context_;
  std::vector<TextLine> lines_;
  std::vector<Fault> faults_;
  std::vector<Fault> prose_;
  // Index of the current line in `lines_`, shared by all the readers; it only moves forward.
  size_t at_ = 0;
  int lastNumber_ = 0;
  bool heldBack_ = false;
  Fault heldBackLine_;
  std::vector<int> sources_;  // of the runs, then the held-back runs, in the order read
  ExpectedRunsParse result_;
};

/// The faults as "Line <n>: <what>." sentences, one a line, in the order of the lines; each prefixed by the name of
/// its source where names are given.
std::string FaultText(std::vector<Fault> faults, const std::vector<std::string>& sourceNames) {
  // Faults are gathered by stage, not by line, so they are sorted here; the stable sort keeps
  // those of one line in the order found.
  std::stable_sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) {
    return a.source != b.source ? a.source < b.source : a.line < b.line;
  });
  std::string text;
  std::unordered_set<std::string> said;
  for (const Fault& fault : faults) {
    std::string sentence = "Line " + std::to_string(fault.line) + ": " + fault.what + ".";
    if (static_cast<size_t>(fault.source) < sourceNames.size()) sentence = sourceNames[fault.source] + ": " + sentence;
    // Compared with the source's name already in front, so the same fault in two named texts is
    // said for each, while a repeat within one is dropped.
    if (!said.insert(sentence).second) continue;
    if (!text.empty()) text += "\n";
    text += sentence;
  }
  return text;
}

ExpectedRunsParse ParseTexts(const std::vector<std::string_view>& texts, const ExpectedRunsContext& context,
                             const std::vector<std::string>& sourceNames) {
  std::vector<TextLine> lines;
  std::vector<Fault> faults;
  std::vector<Fault> prose;
  // The index of a text becomes its source number, so the shown runs have to be the first text and
  // `sourceNames` has to follow the same order.
  for (size_t i = 0; i < texts.size(); ++i) ReadRunsText(static_cast<int>(i), texts[i], lines, faults, prose);
  // `faults` is moved into the parser and filled again by Run with the whole list, the reader's
  // faults included.
  ExpectedRunsParse parsed = Parser(std::move(lines), std::move(faults), std::move(prose), context).Run(faults);
  // Empty when there are no faults, which is how a caller can tell that the runs were accepted.
  parsed.error = FaultText(std::move(faults), sourceNames);
  return parsed;
}

}  // namespace

ExpectedRunsParse ParseExpectedRuns(std::string_view text, const ExpectedRunsContext& context) {
  return ParseTexts({text}, context, {});
}

ExpectedRunsParse ParseExpectedRunsTexts(const std::vector<std::string_view>& texts, const ExpectedRunsContext& context,
                                         const std::vector<std::string>& names) {
  return ParseTexts(texts, context, names);
}

}  // namespace velmaris
