#include "definition/expected_runs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <unordered_set>

#include "definition/structure_stage.h"
#include "foundation/project_paths.h"
#include "foundation/project_services.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// ---- lines that cannot be printed as written ----

bool IsStandInChar(char c) { return IsWordChar(c) || c == ' ' || c == '-'; }

/// The first stand-in of a line: "<n>", "{name}", "[value]" (lower-case words in brackets; "[PASS]" and "[1/3]" are
/// printed as they are) that the definition does not itself write; empty when there is none.
std::string PlaceholderIn(std::string_view line, std::string_view definition) {
  constexpr std::array<std::pair<char, char>, 3> kPairs = {{{'<', '>'}, {'{', '}'}, {'[', ']'}}};
  for (size_t at = 0; at < line.size(); ++at) {
    for (const auto& [open, close] : kPairs) {
      if (line[at] != open) continue;
      const size_t end = line.find(close, at + 1);
      if (end == std::string_view::npos || end == at + 1 || end - at > 40) continue;
      const std::string_view inside = line.substr(at + 1, end - at - 1);
      if (!std::all_of(inside.begin(), inside.end(), IsStandInChar) || !IsWordChar(inside.front())) continue;
      if (open == '[' && std::any_of(inside.begin(), inside.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        continue;
      }
      if (open == '[' && std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      const std::string_view token = line.substr(at, end - at + 1);
      if (definition.find(token) == std::string_view::npos) return std::string(token);
    }
  }
  return {};
}

/// What makes a line unprintable as written, as the end of a sentence; empty when it can be printed.
std::string UnprintableIn(std::string_view line, std::string_view definition) {
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\t') return "holds a tab";
    if (byte < 0x20 || byte == 0x7F) return "holds a control byte";
  }
  const bool quotedByDefinition = !TrimView(line).empty() && definition.find(TrimView(line)) != std::string_view::npos;
  if (!quotedByDefinition &&
      (line.find("...") != std::string_view::npos || line.find("\xE2\x80\xA6") != std::string_view::npos)) {
    return "holds an ellipsis; write every line as the program prints it";
  }
  if (const std::string placeholder = PlaceholderIn(line, definition); !placeholder.empty()) {
    return "holds the placeholder \"" + placeholder + "\"; write the exact text the program prints";
  }
  return {};
}

// ---- the parser ----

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

std::string_view ModeHeaderWords(ExpectedLinesMode mode) {
  switch (mode) {
    case ExpectedLinesMode::Exactly:
      return "EXACTLY:";
    case ExpectedLinesMode::InOrder:
      return "IN ORDER:";
    case ExpectedLinesMode::Contains:
      return "CONTAINS:";
  }
  return {};
}

/// Splits ARGS on spaces; a double-quoted piece is one argument, with \" and \\ inside the quotes.
std::optional<std::vector<std::string>> SplitArguments(std::string_view text, std::string& problem) {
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
  return arguments;
}

bool IsRequirementId(std::string_view id) {
  if (id.size() != 10 || !StartsWith(id, "REQ-") || id == "REQ-000000") return false;
  return std::all_of(id.begin() + 4, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class Parser {
 public:
  Parser(std::string_view text, const ExpectedRunsContext& context) : context_(context) {
    std::string_view rest = WithoutByteOrderMark(text);
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      lines_.emplace_back(WithoutTrailingBlanks(rest.substr(0, end)));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  ExpectedRunsParse Run() {
    while (at_ < lines_.size() && result_.error.empty()) {
      const std::string_view line = lines_[at_];
      if (TrimView(line).empty() || StartsWith(TrimView(line), "#")) {
        ++at_;
      } else if (line == "FILES: none") {
        if (result_.writesNoFiles || !result_.runs.empty()) {
          Fail("\"FILES: none\" may stand once, before the first run");
        }
        result_.writesNoFiles = true;
        ++at_;
      } else if (StartsWith(line, "RUN ")) {
        ReadRun();
      } else {
        Fail("\"" + std::string(line) + "\" stands outside a run; a run starts with \"RUN <number>: <title>\"");
      }
    }
    if (result_.error.empty()) CheckWhole();
    if (!result_.error.empty()) result_.runs.clear();
    return std::move(result_);
  }

 private:
  int LineNumber() const { return static_cast<int>(at_) + 1; }

  void Fail(std::string_view what) { FailAt(LineNumber(), what); }
  void FailAt(int line, std::string_view what) {
    if (result_.error.empty()) result_.error = "Line " + std::to_string(line) + ": " + std::string(what) + ".";
  }

  bool CheckPrintable(std::string_view text, std::string_view what) {
    const std::string problem = UnprintableIn(text, context_.definitionText);
    if (problem.empty()) return true;
    Fail(std::string(what) + " \"" + std::string(text) + "\" " + problem);
    return false;
  }

  /// The "| " lines from the next line on; the position is left on the first line that is not one.
  bool ReadBarLines(std::vector<std::string>& into) {
    while (at_ + 1 < lines_.size() && StartsWith(lines_[at_ + 1], "|")) {
      ++at_;
      const std::string_view line = lines_[at_];
      if (line.size() > 1 && line[1] != ' ') {
        Fail("a line of a block starts with \"| \" (or is \"|\" alone for an empty line)");
        return false;
      }
      const std::string_view text = line.size() > 1 ? line.substr(2) : std::string_view();
      if (!CheckPrintable(text, "the line")) return false;
      into.emplace_back(text);
    }
    ++at_;
    return true;
  }

  void ReadRun() {
    ExpectedRun run;
    run.firstLine = LineNumber();
    if (!ReadRunHeader(lines_[at_], run)) return;
    ++at_;
    bool seenShows = false, seenArgs = false, seenInput = false, seenExit = false;
    while (result_.error.empty()) {
      if (at_ >= lines_.size()) {
        FailAt(run.firstLine, "run " + std::to_string(run.number) + " has no \"END RUN\"");
        return;
      }
      const std::string_view line = lines_[at_];
      if (line == "END RUN") break;
      if (TrimView(line).empty()) {
        Fail("a blank line inside run " + std::to_string(run.number) + "; an empty printed line is \"|\" alone");
        return;
      }
      if (StartsWith(line, "RUN ")) {
        Fail("run " + std::to_string(run.number) + " has no \"END RUN\" before the next run");
        return;
      }
      if (StartsWith(line, "SHOWS:")) {
        if (Once(seenShows, "SHOWS")) ReadShows(TrimView(line.substr(6)), run);
        ++at_;
      } else if (StartsWith(line, "ARGS:")) {
        if (Once(seenArgs, "ARGS")) ReadArgs(line.substr(5), run);
        ++at_;
      } else if (StartsWith(line, "INPUT:")) {
        if (Once(seenInput, "INPUT")) ReadInput(TrimView(line.substr(6)), run);
      } else if (line == "REFUSED ARGUMENT") {
        if (run.refusedArgument) Fail("\"REFUSED ARGUMENT\" stands twice in run " + std::to_string(run.number));
        run.refusedArgument = true;
        ++at_;
      } else if (StartsWith(line, "EXIT:")) {
        if (Once(seenExit, "EXIT")) ReadExit(TrimView(line.substr(5)), run);
        ++at_;
      } else if (!ReadStreamBlock(line, run)) {
        Fail("\"" + std::string(line) +
             "\" is no line of a run (SHOWS:, ARGS:, INPUT:, REFUSED ARGUMENT, EXIT:, "
             "STDOUT or STDERR EXACTLY:, IN ORDER:, CONTAINS:, END RUN)");
      }
    }
    if (!result_.error.empty()) return;
    const std::string name = "run " + std::to_string(run.number);
    if (!seenShows) return FailAt(run.firstLine, name + " has no \"SHOWS:\" line naming the requirement rows it shows");
    if (!seenArgs) return FailAt(run.firstLine, name + " has no \"ARGS:\" line (\"ARGS:\" alone for no argument)");
    if (!seenExit) return FailAt(run.firstLine, name + " has no \"EXIT:\" line");
    CheckCommand(run);
    ++at_;
    result_.runs.push_back(std::move(run));
  }

  bool Once(bool& seen, std::string_view label) {
    if (seen) {
      Fail("\"" + std::string(label) + ":\" stands twice in one run");
      return false;
    }
    seen = true;
    return true;
  }

  bool ReadRunHeader(std::string_view line, ExpectedRun& run) {
    const size_t colon = line.find(':');
    const std::string_view number = colon == std::string_view::npos ? std::string_view() : line.substr(4, colon - 4);
    const bool digits = !number.empty() && number.size() <= 3 &&
                        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
      Fail("\"" + std::string(line) + "\" is no run header; write \"RUN <number>: <title>\"");
      return false;
    }
    run.number = std::stoi(std::string(number));
    run.title = Trim(line.substr(colon + 1));
    const int expected = static_cast<int>(result_.runs.size()) + 1;
    if (run.number != expected) {
      Fail("the run is numbered " + std::to_string(run.number) + " where " + std::to_string(expected) + " comes next");
      return false;
    }
    if (run.title.empty()) {
      Fail("run " + std::to_string(run.number) + " has no title after \"RUN " + std::to_string(run.number) + ":\"");
      return false;
    }
    return true;
  }

  void ReadShows(std::string_view value, ExpectedRun& run) {
    for (const std::string& piece : SplitFields(ReplaceAll(value, ",", " "), ' ')) {
      const std::string id = Trim(piece);
      if (id.empty()) continue;
      if (!IsRequirementId(id)) {
        return Fail("\"" + id + "\" is no requirement id (REQ- and six digits, as REQ-000001)");
      }
      if (!context_.requirementIds.empty() && !Contains(context_.requirementIds, id)) {
        return Fail(id + " is no requirement row of the definition");
      }
      if (!Contains(run.requirementIds, id)) run.requirementIds.push_back(id);
    }
    if (run.requirementIds.empty()) Fail("\"SHOWS:\" names no requirement row");
  }

  void ReadArgs(std::string_view value, ExpectedRun& run) {
    std::string problem;
    std::optional<std::vector<std::string>> arguments = SplitArguments(value, problem);
    if (!arguments) return Fail("\"ARGS:\" " + problem);
    for (const std::string& argument : *arguments) {
      if (!CheckPrintable(argument, "the argument")) return;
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
      ++at_;
      return Fail("\"INPUT:\" is followed by \"none\" or by nothing, with the input as \"| \" lines below");
    }
    const int header = LineNumber();
    if (!ReadBarLines(run.inputLines)) return;
    if (run.inputLines.empty()) return FailAt(header, "\"INPUT:\" has no \"| \" line; write \"INPUT: none\"");
    run.hasInput = true;
  }

  void ReadExit(std::string_view value, ExpectedRun& run) {
    const bool digits = !value.empty() && value.size() <= 3 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(std::string(value)) > 255) {
      return Fail("\"EXIT: " + std::string(value) + "\" is no exit code from 0 to 255");
    }
    run.exitCode = std::stoi(std::string(value));
  }

  /// False when the line is no stream header; a header's lines are read and checked.
  bool ReadStreamBlock(std::string_view line, ExpectedRun& run) {
    const auto header = std::find_if(kStreamHeaders.begin(), kStreamHeaders.end(),
                                     [&](const StreamHeader& h) { return h.text == line; });
    if (header == kStreamHeaders.end()) return false;
    std::vector<ExpectedLines>& stream = header->standardError ? run.standardError : run.standardOutput;
    const std::string streamName = header->standardError ? "STDERR" : "STDOUT";
    const bool exactly = std::any_of(stream.begin(), stream.end(),
                                     [](const ExpectedLines& b) { return b.mode == ExpectedLinesMode::Exactly; });
    if (exactly || (header->mode == ExpectedLinesMode::Exactly && !stream.empty())) {
      Fail(streamName + " EXACTLY: is the only block of its stream in a run");
      return true;
    }
    const int first = LineNumber();
    ExpectedLines block;
    block.mode = header->mode;
    if (!ReadBarLines(block.lines)) return true;
    if (block.lines.empty() && block.mode != ExpectedLinesMode::Exactly) {
      FailAt(first, "\"" + std::string(line) + "\" has no \"| \" line below it");
      return true;
    }
    stream.push_back(std::move(block));
    return true;
  }

  void CheckCommand(const ExpectedRun& run) {
    const std::string name = "run " + std::to_string(run.number);
    const bool named = !run.arguments.empty() &&
                       (run.arguments[0] == kSelfTestArgument || Contains(context_.namedCommands, run.arguments[0]));
    if (run.refusedArgument && run.arguments.empty()) {
      return FailAt(run.firstLine, name + " says \"REFUSED ARGUMENT\" but gives no argument");
    }
    const std::vector<std::string>& taken =
        context_.listedCommands.empty() ? context_.namedCommands : context_.listedCommands;
    if (run.refusedArgument && (run.arguments[0] == kSelfTestArgument || Contains(taken, run.arguments[0]))) {
      return FailAt(run.firstLine, name + " says \"REFUSED ARGUMENT\" for \"" + run.arguments[0] +
                                       "\", a command the definition names");
    }
    if (!run.refusedArgument && !run.arguments.empty() && !named) {
      FailAt(run.firstLine, name + " names a command the definition does not name: \"" + run.arguments[0] +
                                "\" (a run of an argument the program must refuse says \"REFUSED ARGUMENT\")");
    }
  }

  void CheckWhole() {
    const int end = static_cast<int>(lines_.size());
    if (result_.runs.empty()) return FailAt(std::max(end, 1), "the text holds no run");
    if (result_.runs.size() > kMostExpectedRuns) {
      return FailAt(result_.runs[kMostExpectedRuns].firstLine,
                    "more than " + std::to_string(kMostExpectedRuns) + " runs");
    }
    const bool selfTest = std::any_of(result_.runs.begin(), result_.runs.end(), [](const ExpectedRun& run) {
      return !run.refusedArgument && !run.arguments.empty() && run.arguments[0] == kSelfTestArgument;
    });
    if (!selfTest) {
      FailAt(std::max(end, 1), "no run gives the test argument \"" + std::string(kSelfTestArgument) + "\"");
    }
  }

  const ExpectedRunsContext& context_;
  std::vector<std::string> lines_;
  size_t at_ = 0;
  ExpectedRunsParse result_;
};

// ---- formatting ----

std::string QuotedArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

void AppendLine(std::string& text, std::string_view line) {
  text.append(line);
  text.append(kCrLf);
}

void AppendBarLines(std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) AppendLine(text, line.empty() ? std::string("|") : "| " + line);
}

void AppendStream(std::string& text, std::string_view stream, const std::vector<ExpectedLines>& blocks) {
  for (const ExpectedLines& block : blocks) {
    std::string header(stream);
    AppendLine(text, header.append(" ").append(ModeHeaderWords(block.mode)));
    AppendBarLines(text, block.lines);
  }
}

/// The first word of a list item, without the quotes, backticks and punctuation around it.
std::string FirstWordOf(std::string_view item) {
  std::string_view word = TrimView(item);
  if (StartsWith(word, "- ") || StartsWith(word, "* ")) word = TrimView(word.substr(2));
  word = word.substr(0, word.find_first_of(" \t"));
  while (!word.empty() && std::string_view("`\"'*").find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && std::string_view("`\"'*,.:;").find(word.back()) != std::string_view::npos) {
    word.remove_suffix(1);
  }
  return std::string(word);
}

bool IsOptionChar(char c) { return IsWordChar(c) || c == '-'; }

}  // namespace

bool ExpectedLineMatches(std::string_view expected, std::string_view actual) { return expected == actual; }

ExpectedRunsParse ParseExpectedRuns(std::string_view text, const ExpectedRunsContext& context) {
  return Parser(text, context).Run();
}

std::string FormatExpectedRun(const ExpectedRun& run) {
  std::string text;
  AppendLine(text, "RUN " + std::to_string(run.number) + ": " + run.title);
  std::string shows = "SHOWS:";
  for (size_t i = 0; i < run.requirementIds.size(); ++i) {
    shows.append(i == 0 ? " " : ", ").append(run.requirementIds[i]);
  }
  AppendLine(text, shows);
  std::string args = "ARGS:";
  for (const std::string& argument : run.arguments) args.append(" ").append(QuotedArgument(argument));
  AppendLine(text, args);
  if (run.hasInput) {
    AppendLine(text, "INPUT:");
    AppendBarLines(text, run.inputLines);
  } else {
    AppendLine(text, "INPUT: none");
  }
  if (run.refusedArgument) AppendLine(text, "REFUSED ARGUMENT");
  AppendLine(text, "EXIT: " + std::to_string(run.exitCode));
  AppendStream(text, "STDOUT", run.standardOutput);
  AppendStream(text, "STDERR", run.standardError);
  AppendLine(text, "END RUN");
  return text;
}

std::string FormatExpectedRuns(const ExpectedRunsParse& parsed) {
  std::string text;
  if (parsed.writesNoFiles) text = "FILES: none\r\n\r\n";
  for (size_t i = 0; i < parsed.runs.size(); ++i) {
    if (i > 0) text.append(kCrLf);
    text += FormatExpectedRun(parsed.runs[i]);
  }
  return text;
}

std::vector<std::string> NamedCommandsOf(std::string_view commandsList, std::string_view definitionText) {
  std::vector<std::string> named{std::string(kSelfTestArgument)};
  std::unordered_set<std::string> seen{named.front()};
  const auto add = [&](std::string word) {
    if (!word.empty() && seen.insert(word).second) named.push_back(std::move(word));
  };
  for (const std::string& line : SplitLines(commandsList)) {
    if (StartsWith(TrimView(line), "#")) continue;
    add(FirstWordOf(line));
  }
  for (size_t at = definitionText.find('-'); at != std::string_view::npos; at = definitionText.find('-', at + 1)) {
    if (at > 0 && (IsOptionChar(definitionText[at - 1]) || definitionText[at - 1] == '/')) continue;
    size_t end = at + 1;
    if (end < definitionText.size() && definitionText[end] == '-') ++end;
    if (end >= definitionText.size() || !IsWordChar(definitionText[end])) continue;
    while (end < definitionText.size() && IsOptionChar(definitionText[end])) ++end;
    while (definitionText[end - 1] == '-') --end;
    const std::string_view option = definitionText.substr(at, end - at);
    // A single dash takes one letter ("-v"); a longer word after one dash is a hyphenated word or a number.
    if (option[1] != '-' && option.size() != 2) continue;
    if (option[1] != '-' && !std::isalpha(static_cast<unsigned char>(option[1]))) continue;
    add(std::string(option));
    at = end - 1;
  }
  return named;
}

std::vector<std::string> RequirementRowsNotShown(const std::vector<ExpectedRun>& runs,
                                                 const std::vector<std::string>& requirementIds) {
  std::unordered_set<std::string> shown;
  for (const ExpectedRun& run : runs) shown.insert(run.requirementIds.begin(), run.requirementIds.end());
  std::vector<std::string> missing;
  for (const std::string& id : requirementIds) {
    if (shown.count(id) == 0) missing.push_back(id);
  }
  return missing;
}

ExpectedRunsContext ProjectExpectedRunsContext() {
  ExpectedRunsContext context;
  context.definitionText = ReadTextFile(ApprovedDescriptionPath());
  // Commands written by default are none the definition names.
  const std::string commands = WithoutFallbackCommands(ReadTextFile(CommandsListPath()));
  context.namedCommands = NamedCommandsOf(commands, context.definitionText);
  context.listedCommands = NamedCommandsOf(commands, "");
  if (const auto& rows = ProjectServices().requirementRows) {
    for (auto& row : rows()) context.requirementIds.push_back(std::move(row.first));
  }
  return context;
}

bool LoadProjectExpectedRuns(ExpectedRunsParse& parsed) {
  const std::string path = ExpectedRunsPath();
  if (path.empty() || !FileExists(path)) {
    parsed = {};
    parsed.error = "The expected runs " + (path.empty() ? std::string("file") : path) + " are missing.";
    return false;
  }
  parsed = ParseExpectedRuns(ReadTextFile(path), ProjectExpectedRunsContext());
  if (parsed.error.empty()) return true;
  parsed.error = path + ": " + parsed.error;
  return false;
}

}  // namespace velmaris
