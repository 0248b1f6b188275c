/*
 * Turns parsed runs back into their CR LF text form and works out which commands a definition
 * names, so that a run's first argument can be judged against them. The formatters build a run
 * line by line through the small Append helpers, and the two whole-file formatters reuse the
 * single-run one. Command names are gathered from the commands list, from a dash scan of the
 * definition and from its command lines, then merged without duplicates. The project context runs
 * that gathering twice, with and without the definition's text. Nothing is kept between calls.
 */
#include "definition/expected_runs.h"
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "definition/expected_runs_internal.h"
#include "definition/runs_contract.h"
#include "definition/structure_stage.h"
#include "foundation/project_paths.h"
#include "foundation/project_services.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace detail::runs {

/// The name an option goes by without its value: "--width" for "--width=5" and "--width=N".
std::string_view CommandKey(std::string_view argument) {
  // A word without a leading dash is returned whole, even with "=" in it. When an option has no
  // "=", find gives npos and substr keeps the full text.
  if (!argument.starts_with("-")) return argument;
  return argument.substr(0, argument.find('='));
}

}  // namespace detail::runs

using namespace detail::runs;

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string_view ModeHeaderWords(ExpectedLinesMode mode) {
  switch (mode) {
    case ExpectedLinesMode::Exactly:
      return "EXACTLY:";
    case ExpectedLinesMode::InOrder:
      return "IN ORDER:";
    case ExpectedLinesMode::Contains:
      return "CONTAINS:";
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

// ---- formatting ----

std::string QuotedArgument(std::string_view argument) {
  // An empty argument must be quoted, or it would vanish from the ARGS line. Backslashes are
  // doubled only once quoting applies: C:\x stays as it is, while C:\a b becomes "C:\\a b".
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
  // An empty line becomes a bare "|" with no trailing blank.
  for (const std::string& line : lines) AppendLine(text, line.empty() ? std::string("|") : "| " + line);
}

// An empty list of blocks writes nothing, which is how an unchecked stream looks in the file.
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
  // The list marker counts only with a blank after it, so "--width" keeps its dashes.
  if (word.starts_with("- ") || word.starts_with("* ")) word = TrimView(word.substr(2));
  word = word.substr(0, word.find_first_of(" \t"));
  while (!word.empty() && std::string_view("`\"'*").find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  // Colons and commas are stripped only at the end. "- `add`: sums" is cut to "`add`:", loses its
  // front backtick, then ":" and the last backtick, leaving "add".
  while (!word.empty() && std::string_view("`\"'*,.:;").find(word.back()) != std::string_view::npos) {
    word.remove_suffix(1);
  }
  return std::string(word);
}

bool IsOptionChar(char c) { return IsWordChar(c) || c == '-'; }

/// The pieces of the definition that are written as command lines: the rest of a line after "Usage:", a
/// `backticked` span, a line of a code fence, a line after a "$ " prompt.
std::vector<std::string> CommandLineSpans(std::string_view definition) {
  std::vector<std::string> spans;
  bool fenced = false;
  for (const std::string& raw : SplitLines(definition)) {
    const std::string_view line = TrimBlanks(raw);
    // The fence line itself is no span. A fence that is never closed leaves the rest of the text
    // fenced.
    if (line.starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (fenced || line.starts_with("$ ")) spans.emplace_back(line.starts_with("$ ") ? line.substr(2) : line);
    const std::string lower = LowerText(line);
    // One line can give several spans: a fenced "Usage: calc add A" is added whole and again from
    // "calc" on. Duplicates do no harm, as the caller that merges the words drops them.
    if (const size_t usage = lower.find("usage:"); usage != std::string::npos) {
      spans.emplace_back(TrimBlanks(line.substr(usage + 6)));
    }
    for (size_t open = line.find('`'); open != std::string_view::npos; open = line.find('`', open + 1)) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string_view::npos) break;
      spans.emplace_back(line.substr(open + 1, close - open - 1));
      // Continues after the closing backtick, so that it isn't taken as the opening of the next
      // span.
      open = close;
    }
  }
  return spans;
}

/// A program's name as a command line writes it: without a folder, "./" or ".exe".
std::string ProgramNameOf(std::string_view token) {
  const auto quote = [](char c) { return c == '`' || c == '"' || c == '\''; };
  while (!token.empty() && quote(token.front())) token.remove_prefix(1);
  while (!token.empty() && quote(token.back())) token.remove_suffix(1);
  // Without a slash, npos + 1 wraps to 0 and the whole token stays. "./build/Calc.exe" becomes
  // "Calc.exe" here and "calc" at the end.
  token = token.substr(std::min(token.size(), token.find_last_of("/\\") + 1));
  std::string name = LowerText(token);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") name.resize(name.size() - 4);
  return name;
}

// Lower case and a length of at least two keep out placeholders such as "A" or "FILE", and the
// leading letter keeps out options and numbers.
bool IsCommandWord(std::string_view word) {
  return word.size() >= 2 && word.front() >= 'a' && word.front() <= 'z' &&
         std::all_of(word.begin(), word.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '_'; });
}

/// The word commands the definition writes after the program's name ("calc add A B", "Usage: calc add|sub A B"):
/// the program's name is what follows "Usage:" or a name ending in ".exe".
std::vector<std::string> WordCommandsIn(std::string_view definition) {
  const std::vector<std::string> spans = CommandLineSpans(definition);
  // Program names are collected in full before any span is read for words, because a command line
  // may stand earlier in the text than the "Usage:" that names its program.
  std::unordered_set<std::string> programs;
  for (const std::string& span : spans) {
    for (const std::string& token : SplitFields(span, ' ')) {
      if (LowerText(token).size() > 4 && LowerText(token).substr(token.size() - 4) == ".exe") {
        programs.insert(ProgramNameOf(token));
      }
    }
  }
  const std::string lower = LowerText(definition);
  for (size_t usage = lower.find("usage:"); usage != std::string::npos; usage = lower.find("usage:", usage + 1)) {
    const std::string_view rest = TrimBlanks(std::string_view(definition).substr(usage + 6));
    const std::string_view first = rest.substr(0, rest.find_first_of(" \t\r\n"));
    // An option or a placeholder right after "Usage:" is not a program's name.
    if (!first.empty() && first.front() != '-' && first.front() != '<' && first.front() != '[') {
      programs.insert(ProgramNameOf(first));
    }
  }
  std::vector<std::string> words;
  for (const std::string& span : spans) {
    std::vector<std::string> tokens;
    for (const std::string& token : SplitFields(span, ' ')) {
      if (!TrimView(token).empty()) tokens.emplace_back(TrimView(token));
    }
    // A span counts only when it starts with a known program, so quoted prose or another tool's
    // command line adds no words.
    if (tokens.size() < 2 || programs.count(ProgramNameOf(tokens[0])) == 0) continue;
    std::string second = tokens[1];
    // Brackets go before the split at "|": "[add|sub]" becomes "add|sub" and gives both words.
    std::erase_if(second, [](char c) { return std::string_view("[]{}()`\"'").find(c) != std::string_view::npos; });
    for (const std::string& word : SplitFields(second, '|')) {
      if (IsCommandWord(word) && ProgramNameOf(word) != ProgramNameOf(tokens[0])) words.push_back(word);
    }
  }
  return words;
}

}  // namespace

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
  // Input given with no lines writes "INPUT:" alone, which stays distinct from "INPUT: none".
  if (run.hasInput) {
    AppendLine(text, "INPUT:");
    AppendBarLines(text, run.inputLines);
  } else {
    AppendLine(text, "INPUT: none");
  }
  if (run.refusedArgument) AppendLine(text, "REFUSED ARGUMENT");
  for (const RunEnvironmentSetting& setting : run.environment)
    AppendLine(text, "ENV: " + setting.name + "=" + setting.value);
  AppendLine(text, "EXIT: " + std::to_string(run.exitCode));
  AppendStream(text, "STDOUT", run.standardOutput);
  AppendStream(text, "STDERR", run.standardError);
  AppendLine(text, "END RUN");
  return text;
}

// Held-back runs are left out here; they are written by FormatHeldBackRuns alone.
std::string FormatExpectedRuns(const ExpectedRunsParse& parsed) {
  std::string text;
  if (parsed.writesNoFiles) text = "FILES: none\r\n\r\n";
  for (size_t i = 0; i < parsed.runs.size(); ++i) {
    if (i > 0) text.append(kCrLf);
    text += FormatExpectedRun(parsed.runs[i]);
  }
  return text;
}

std::string FormatHeldBackRuns(const ExpectedRunsParse& parsed) {
  std::string text(kHeldBackHeader);
  text.append(kCrLf);
  // The blank line comes before each run, so it also parts the first run from the header.
  for (const ExpectedRun& run : parsed.heldBackRuns) text += std::string(kCrLf) + FormatExpectedRun(run);
  return text;
}

bool NamesCommand(const std::vector<std::string>& namedCommands, std::string_view argument) {
  // Both sides are cut to their key, so "--width=5" matches "--width=N" through "--width". A word
  // command has to match in full.
  const std::string_view key = CommandKey(argument);
  return std::any_of(namedCommands.begin(), namedCommands.end(),
                     [key](const std::string& command) { return CommandKey(command) == key; });
}

std::vector<std::string> NamedCommandsOf(std::string_view commandsList, std::string_view definitionText) {
  std::vector<std::string> named{std::string(kSelfTestArgument)};
  // Seeded with the test argument, so finding it again in the list or the definition does not add
  // it twice.
  std::unordered_set<std::string> seen{named.front()};
  const auto add = [&](std::string word) {
    if (!word.empty() && seen.insert(word).second) named.push_back(std::move(word));
  };
  for (const std::string& line : SplitLines(commandsList)) {
    if (std::string_view(TrimView(line)).starts_with("#")) continue;
    add(FirstWordOf(line));
  }
  for (size_t at = definitionText.find('-'); at != std::string_view::npos; at = definitionText.find('-', at + 1)) {
    // A dash after a word character, another dash or a slash is inside something else, as in
    // "held-back", and starts no option.
    if (at > 0 && (IsOptionChar(definitionText[at - 1]) || definitionText[at - 1] == '/')) continue;
    size_t end = at + 1;
    if (end < definitionText.size() && definitionText[end] == '-') ++end;
    // Skips a list dash or a rule such as "---", where no word character follows the one or two
    // dashes.
    if (end >= definitionText.size() || !IsWordChar(definitionText[end])) continue;
    while (end < definitionText.size() && IsOptionChar(definitionText[end])) ++end;
    while (definitionText[end - 1] == '-') --end;
    const std::string_view option = definitionText.substr(at, end - at);
    // A single dash takes one letter ("-v"); a longer word after one dash is a hyphenated word or a number.
    if (option[1] != '-' && option.size() != 2) continue;
    // Rejects a digit after one dash: "-3" is a negative number, not an option.
    if (option[1] != '-' && !std::isalpha(static_cast<unsigned char>(option[1]))) continue;
    add(std::string(option));
    // The loop searches from at + 1, so end - 1 makes it resume right behind the option.
    at = end - 1;
  }
  for (std::string& word : WordCommandsIn(definitionText)) add(std::move(word));
  return named;
}

std::vector<std::string> RequirementRowsNotShown(const std::vector<ExpectedRun>& runs,
                                                 const std::vector<std::string>& requirementIds) {
  // Looks at just the runs passed in, so whether held-back runs count as showing a row is up to
  // the caller.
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
  // With an empty definition the result holds only the test argument and the list's items. An
  // option that appears just in the prose therefore stays out, and a run may still show it being
  // refused.
  context.listedCommands = NamedCommandsOf(commands, "");
  // When no row source is set, the ids stay empty and the context accepts any REQ id.
  if (const auto& rows = ProjectServices().requirementRows) {
    for (auto& row : rows()) context.requirementIds.push_back(std::move(row.first));
  }
  return context;
}

bool LoadProjectExpectedRuns(ExpectedRunsParse& parsed) { return RunsContractLoad(parsed); }

}  // namespace velmaris
