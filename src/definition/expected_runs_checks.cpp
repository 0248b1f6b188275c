#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "definition/expected_runs_internal.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace detail::runs {

bool IsTestArgumentRun(const ExpectedRun& run) {
  return !run.refusedArgument && !run.arguments.empty() && run.arguments.front() == kSelfTestArgument;
}

}  // namespace detail::runs

using namespace detail::runs;

namespace {

// Words of a line that prints a format as text, not a value in it ("Usage: log --since YYYY-MM-DD").
constexpr std::array<std::string_view, 5> kFormatWords = {"usage", "format", "expect", "use ", "e.g."};
// Words of a definition that prints the date of the day it runs on.
constexpr std::array<std::string_view, 8> kVaryingDateWords = {
    "today", "current date", "current day", "date and time", "timestamp", "heute", "aujourd", "hoy"};

/// The value of `text` when it is a number as a command line writes one ("12", "-3", "2.5"), else nothing.
std::optional<double> NumberValue(std::string_view text) {
  size_t digits = 0;
  size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const size_t start = at;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      ++digits;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || digits > 15) return std::nullopt;
  return std::stod(std::string(text.substr(start))) * (text[0] == '-' ? -1 : 1);
}

/// The values a run gives its command: the value after "=" and the further arguments that are no named option
/// (a modifier such as "--quiet" is none).
std::vector<std::string> CommandValues(const ExpectedRun& run, const std::vector<std::string>& namedCommands) {
  std::vector<std::string> values;
  if (run.arguments.empty()) return values;
  const std::string& first = run.arguments.front();
  if (first.starts_with("-") && first.find('=') != std::string::npos) {
    values.push_back(first.substr(first.find('=') + 1));
  }
  for (size_t i = 1; i < run.arguments.size(); ++i) {
    if (!NamesCommand(namedCommands, run.arguments[i])) values.push_back(run.arguments[i]);
  }
  return values;
}

/// True when two lines of runs given the same arguments can both be a printed line (a pattern may stand for it).
bool CouldBeOneLine(std::string_view a, std::string_view b) {
  const bool patternA = HoldsValuePattern(a), patternB = HoldsValuePattern(b);
  if (patternA && patternB) return true;
  if (patternA) return ExpectedLineMatches(a, b);
  if (patternB) return ExpectedLineMatches(b, a);
  return a == b;
}

/// Why a stream given EXACTLY in one run cannot be what another run requires of it; empty when it can.
std::string StreamConflict(const std::vector<ExpectedLines>& exact, const std::vector<ExpectedLines>& other,
                           const std::string& stream, int exactRun, int otherRun) {
  const auto whole = std::find_if(exact.begin(), exact.end(),
                                  [](const ExpectedLines& b) { return b.mode == ExpectedLinesMode::Exactly; });
  if (whole == exact.end()) return {};
  const std::vector<std::string>& lines = whole->lines;
  for (const ExpectedLines& block : other) {
    if (block.mode == ExpectedLinesMode::Exactly) {
      const bool same = block.lines.size() == lines.size() &&
                        std::equal(lines.begin(), lines.end(), block.lines.begin(), CouldBeOneLine);
      if (!same) return "their " + stream + " given EXACTLY differs";
      continue;
    }
    for (const std::string& wanted : block.lines) {
      const bool held = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        if (HoldsValuePattern(line) || HoldsValuePattern(wanted)) return true;
        return block.mode == ExpectedLinesMode::Contains ? line.find(wanted) != std::string::npos : line == wanted;
      });
      if (!held) {
        return "run " + std::to_string(otherRun) + " requires \"" + wanted + "\" on " + stream + ", which run " +
               std::to_string(exactRun) + " gives EXACTLY without it";
      }
    }
  }
  return {};
}

/// The checks of one run; each fault names the run's first line.
class RunChecks {
 public:
  RunChecks(const ExpectedRunsContext& context, std::vector<Fault>& faults) : context_(context), faults_(faults) {}

  void CheckCommand(const ExpectedRun& run, int source) {
    const std::string name = "run " + std::to_string(run.number);
    if (run.refusedArgument && run.arguments.empty()) {
      return FailAt(source, run.firstLine, name + " says \"REFUSED ARGUMENT\" but gives no argument");
    }
    if (run.arguments.empty()) return;
    const std::string& first = run.arguments[0];
    const std::vector<std::string>& taken =
        context_.listedCommands.empty() ? context_.namedCommands : context_.listedCommands;
    if (run.refusedArgument && (first == kSelfTestArgument || NamesCommand(taken, first))) {
      return FailAt(source, run.firstLine,
                    name + " says \"REFUSED ARGUMENT\" for \"" + first + "\", a command the definition names");
    }
    if (!run.refusedArgument && first != kSelfTestArgument && !NamesCommand(context_.namedCommands, first)) {
      std::string commands;
      for (const std::string& command : context_.namedCommands) commands += (commands.empty() ? "" : ", ") + command;
      FailAt(source, run.firstLine,
             name + " names a command the definition does not name: \"" + first +
                 "\"; a run's first argument is one the definition names (" +
                 (commands.empty() ? std::string(kSelfTestArgument) : commands) +
                 "), or the run says \"REFUSED ARGUMENT\" where the definition says the program refuses it");
    }
  }

  /// A printed line of a run that ends with 0 may not write a value the definition makes vary as a fixed text: a
  /// format the definition writes ("YYYY-MM-DD") or, where it prints today's date, a date the run's arguments and
  /// input do not give. A line that names a format ("Usage: ... YYYY-MM-DD", "expected format") prints it as text.
  void CheckVaryingValues(const ExpectedRun& run, int source) {
    if (run.exitCode != 0) return;
    const bool datesVary = DefinitionMakesDatesVary();
    std::string given;
    for (const std::string& argument : run.arguments) given += argument + '\n';
    for (const std::string& line : run.inputLines) given += line + '\n';
    for (const auto* blocks : {&run.standardOutput, &run.standardError}) {
      for (const ExpectedLines& block : *blocks) {
        for (const std::string& line : block.lines) {
          const std::string lower = LowerText(line);
          const bool namesFormat = std::any_of(kFormatWords.begin(), kFormatWords.end(), [&](std::string_view word) {
            return lower.find(word) != std::string::npos;
          });
          if (const auto [format, pattern] = FormatIn(line); !format.empty() && !namesFormat) {
            FailAt(source, run.firstLine,
                   "run " + std::to_string(run.number) + " prints \"" + line + "\", the format \"" + format +
                       "\" where the program prints a value; write " + std::string(pattern) + " in its place");
            return;
          }
          const std::string date = datesVary && !namesFormat ? DateWithYearIn(line) : std::string();
          if (date.empty() || DateWithYearIn(given) == date || context_.definitionText.find(date) != std::string::npos)
            continue;
          FailAt(source, run.firstLine,
                 "run " + std::to_string(run.number) + " prints the date \"" + date + "\" in \"" + line +
                     "\", where the definition prints today's date, which changes from day to day; write " +
                     std::string(kDatePattern) + " (or " + std::string(kDateTimePattern) +
                     " for a date with its time) in its place");
          return;
        }
      }
    }
  }

 private:
  /// True when the definition prints the date of the day it runs on.
  bool DefinitionMakesDatesVary() const {
    const std::string lower = LowerText(context_.definitionText);
    return std::any_of(kVaryingDateWords.begin(), kVaryingDateWords.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
  }

  void FailAt(int source, int line, std::string_view what) { faults_.push_back({source, line, std::string(what)}); }

  const ExpectedRunsContext& context_;
  std::vector<Fault>& faults_;
};

/// The checks over the runs read together.
class RunsChecks {
 public:
  RunsChecks(const ExpectedRunsParse& parsed, const RunsPlaces& places, const ExpectedRunsContext& context,
             std::vector<Fault>& faults)
      : context_(context),
        result_(parsed),
        sources_(places.sources),
        heldBack_(places.heldBack),
        heldBackLine_(places.heldBackLine),
        lastLine_(places.lastLine),
        faults_(faults) {}

  void Check() {
    if (result_.runs.size() > kMostExpectedRuns) {
      FailAt(sources_[kMostExpectedRuns], result_.runs[kMostExpectedRuns].firstLine,
             "more than " + std::to_string(kMostExpectedRuns) + " runs");
    }
    if (result_.heldBackRuns.size() > kMostExpectedRuns) {
      FailAt(sources_[result_.runs.size() + kMostExpectedRuns], result_.heldBackRuns[kMostExpectedRuns].firstLine,
             "more than " + std::to_string(kMostExpectedRuns) + " held-back runs");
    }
    if (std::none_of(result_.runs.begin(), result_.runs.end(), IsTestArgumentRun)) {
      FailAt(0, lastLine_, "no run gives the test argument \"" + std::string(kSelfTestArgument) + "\"");
    }
    CheckContradictions();
    if (!context_.earlierFile) CheckHeldBackValues();
  }

 private:
  void FailAt(int source, int line, std::string_view what) { faults_.push_back({source, line, std::string(what)}); }

  /// The runs, shown and held back, with the source of each.
  std::vector<std::pair<const ExpectedRun*, int>> AllRuns() const {
    std::vector<std::pair<const ExpectedRun*, int>> all;
    size_t i = 0;
    for (const auto* list : {&result_.runs, &result_.heldBackRuns}) {
      for (const ExpectedRun& run : *list) all.emplace_back(&run, sources_[i++]);
    }
    return all;
  }

  /// Runs of the same arguments, input and environment must be able to hold at once.
  void CheckContradictions() {
    std::unordered_map<std::string, std::vector<std::pair<const ExpectedRun*, int>>> alike;
    for (const auto& entry : AllRuns()) alike[SameRunKey(*entry.first)].push_back(entry);
    for (const auto& [key, group] : alike) {
      for (size_t later = 1; later < group.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
          const ExpectedRun& a = *group[earlier].first;
          const ExpectedRun& b = *group[later].first;
          const std::string why = ConflictOf(a, b);
          if (why.empty()) continue;
          FailAt(group[later].second, b.firstLine,
                 "run " + std::to_string(a.number) + " and run " + std::to_string(b.number) +
                     " give the same arguments, input and environment but cannot both hold: " + why);
        }
      }
    }
  }

  static std::string SameRunKey(const ExpectedRun& run) {
    std::string key;
    for (const std::string& argument : run.arguments) key += argument + '\x1f';
    key += '\x1e';
    if (run.hasInput) {
      for (const std::string& line : run.inputLines) key += line + '\x1f';
    }
    key += '\x1e';
    std::vector<std::string> settings;
    for (const RunEnvironmentSetting& s : run.environment) settings.push_back(UpperText(s.name) + "=" + s.value);
    std::sort(settings.begin(), settings.end());
    for (const std::string& setting : settings) key += setting + '\x1f';
    return key;
  }

  static std::string ConflictOf(const ExpectedRun& a, const ExpectedRun& b) {
    if (a.exitCode != b.exitCode) {
      return "run " + std::to_string(a.number) + " ends with exit code " + std::to_string(a.exitCode) + ", run " +
             std::to_string(b.number) + " with " + std::to_string(b.exitCode);
    }
    for (const bool error : {false, true}) {
      const std::string stream = error ? "standard error" : "standard output";
      const auto& blocksA = error ? a.standardError : a.standardOutput;
      const auto& blocksB = error ? b.standardError : b.standardOutput;
      std::string why = StreamConflict(blocksA, blocksB, stream, a.number, b.number);
      if (why.empty()) why = StreamConflict(blocksB, blocksA, stream, b.number, a.number);
      if (!why.empty()) return why;
    }
    return {};
  }

  /// The command a run gives, as held-back runs are matched to shown ones: "" for no argument; none for a refused
  /// argument and the self-test (which checks itself; its modifiers are no values).
  static std::optional<std::string> CommandOf(const ExpectedRun& run) {
    if (run.refusedArgument) return std::nullopt;
    if (run.arguments.empty()) return std::string();
    const std::string key(CommandKey(run.arguments.front()));
    if (key == kSelfTestArgument) return std::nullopt;
    return key;
  }

  static std::string CommandInWords(const std::string& command) {
    return command.empty() ? std::string("the run with no argument") : "\"" + command + "\"";
  }

  void FailHeldBack(const std::string& what) {
    const std::string where = what + " after the line \"HELD-BACK RUNS:\", numbered on from the shown runs";
    if (heldBack_) {
      FailAt(heldBackLine_.source, heldBackLine_.line, where);
    } else {
      FailAt(0, lastLine_, where);
    }
  }

  /// What the shown runs give one command: its values, the largest number among them, the most input lines.
  struct Shown {
    std::unordered_set<std::string> values;
    std::optional<double> largest;
    size_t mostInput = 0;
  };

  /// Each command the shown runs give a value needs a held-back run with a value no shown run of it gives. A new
  /// answer's held-back runs also give a number at least ten times the largest shown (a program right only for
  /// small values is caught) and a filter more input lines than any shown run (one that reads only the lines it
  /// was shown is caught).
  void CheckHeldBackValues() {
    std::vector<std::string> order;
    std::unordered_map<std::string, Shown> shown;
    for (const ExpectedRun& run : result_.runs) {
      const std::optional<std::string> command = CommandOf(run);
      if (!command) continue;
      const std::vector<std::string> values = CommandValues(run, context_.namedCommands);
      if (values.empty() && !run.hasInput) continue;
      if (shown.count(*command) == 0) order.push_back(*command);
      Shown& given = shown[*command];
      given.values.insert(values.begin(), values.end());
      for (const std::string& value : values) {
        if (const std::optional<double> number = NumberValue(value)) {
          given.largest = std::max(given.largest.value_or(0), std::abs(*number));
        }
      }
      if (run.hasInput) given.mostInput = std::max(given.mostInput, run.inputLines.size());
    }
    for (const std::string& command : order) {
      const Shown& given = shown[command];
      bool other = false, far = false, longer = false;
      for (const ExpectedRun& run : result_.heldBackRuns) {
        if (CommandOf(run) != command) continue;
        for (const std::string& value : CommandValues(run, context_.namedCommands)) {
          other = other || given.values.count(value) == 0;
          const std::optional<double> number = NumberValue(value);
          far = far || (number && given.largest && std::abs(*number) >= 10 * std::max(1.0, *given.largest));
        }
        longer = longer || (run.hasInput && run.inputLines.size() > given.mostInput);
      }
      if (!given.values.empty() && !other) {
        FailHeldBack("no held-back run gives " + CommandInWords(command) +
                     " a value none of the shown runs uses; add such a run");
      } else if (context_.newAnswer && given.largest && !far) {
        const std::string largest = FormatNumber(*given.largest);
        FailHeldBack("no held-back run gives " + CommandInWords(command) +
                     " a value far from the shown ones; add a run that gives it a number at least ten times the "
                     "largest shown (" + largest + "), such as " + FormatNumber(100 * std::max(1.0, *given.largest)) +
                     ", with the output the definition gives for it");
      }
      if (context_.newAnswer && given.mostInput > 0 && !longer) {
        FailHeldBack("no held-back run gives " + CommandInWords(command) + " more input lines than a shown run (" +
                     std::to_string(given.mostInput) + " at most); add a run of it with " +
                     std::to_string(given.mostInput + 3) + " or more input lines");
      }
    }
  }

  static std::string FormatNumber(double value) {
    if (value == static_cast<double>(static_cast<long long>(value))) {
      return std::to_string(static_cast<long long>(value));
    }
    std::string text = std::to_string(value);
    while (text.back() == '0') text.pop_back();
    return text;
  }

  const ExpectedRunsContext& context_;
  const ExpectedRunsParse& result_;
  const std::vector<int>& sources_;  // of the runs, then the held-back runs, in the order read
  bool heldBack_;
  Fault heldBackLine_;
  int lastLine_;
  std::vector<Fault>& faults_;
};

}  // namespace

void detail::runs::CheckRun(const ExpectedRun& run, int source, bool argumentsGiven,
                            const ExpectedRunsContext& context, std::vector<Fault>& faults) {
  RunChecks checks(context, faults);
  if (argumentsGiven) checks.CheckCommand(run, source);
  if (!context.earlierFile) checks.CheckVaryingValues(run, source);
}

void detail::runs::CheckRuns(const ExpectedRunsParse& parsed, const RunsPlaces& places,
                             const ExpectedRunsContext& context, std::vector<Fault>& faults) {
  RunsChecks(parsed, places, context, faults).Check();
}

}  // namespace velmaris
