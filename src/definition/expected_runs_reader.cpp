#include <algorithm>
#include <array>
#include <vector>

#include "definition/expected_runs_internal.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace detail::runs {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace detail::runs

using namespace detail::runs;

namespace {

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

/// A key line without the Markdown around it: bullets, heading marks, emphasis or backticks around its start.
std::string WithoutDecoration(std::string_view line) {
  line = TrimBlanks(line);
  for (bool again = true; again;) {
    again = false;
    for (const std::string_view bullet : {"- ", "* ", "+ ", "\xE2\x80\xA2 "}) {
      if (line.starts_with(bullet)) {
        line = TrimBlanks(line.substr(bullet.size()));
        again = true;
      }
    }
    if (line.starts_with("#")) {
      line = TrimBlanks(line.substr(
          line.find_first_not_of('#') == std::string_view::npos ? line.size() : line.find_first_not_of('#')));
      again = true;
    }
  }
  std::string bare(line);
  for (const std::string_view mark : {"**", "__", "`", "*", "_"}) {
    if (!bare.starts_with(mark)) continue;
    const size_t close = bare.find(mark, mark.size());
    if (close == std::string::npos) continue;
    bare.erase(close, mark.size());
    bare.erase(0, mark.size());
    bare = std::string(TrimBlanks(bare));
  }
  return bare;
}

/// "RUN 1: title", "Run 1 - title", "RUN 1" as the canonical header; empty when the line is no run header.
std::string RunHeaderOf(std::string_view bare) {
  if (UpperText(bare.substr(0, 4)) != "RUN ") return {};
  std::string_view rest = TrimBlanks(bare.substr(4));
  size_t digits = 0;
  while (digits < rest.size() && IsDigit(rest[digits])) ++digits;
  if (digits == 0 || digits > 3) return {};
  const std::string number(rest.substr(0, digits));
  rest = TrimBlanks(rest.substr(digits));
  for (const std::string_view separator : {":", ".", "-", "\xE2\x80\x94", "\xE2\x80\x93"}) {
    if (rest.starts_with(separator)) {
      rest = TrimBlanks(rest.substr(separator.size()));
      return "RUN " + number + ": " + std::string(rest);
    }
  }
  return rest.empty() ? "RUN " + number + ":" : std::string();
}

/// "0", "0 (success)", "2 - usage" as the code alone; the value as written otherwise.
std::string ExitValueOf(std::string_view value) {
  size_t digits = 0;
  while (digits < value.size() && IsDigit(value[digits])) ++digits;
  const std::string_view note = TrimBlanks(value.substr(digits));
  const bool noted = note.empty() || (note.front() == '(' && note.back() == ')') || note.starts_with("- ") ||
                     note.starts_with("#") || note.starts_with("\xE2\x80\x94");
  return digits > 0 && noted ? std::string(value.substr(0, digits)) : std::string(value);
}

bool SaysNone(std::string_view value) {
  const std::string lower = LowerText(value);
  return lower == "none" || lower == "(none)" || lower == "no arguments" || lower == "(no arguments)" ||
         lower == "no input" || lower == "(no input)";
}

constexpr std::array<std::string_view, 6> kStreamKeys = {"STDOUT EXACTLY", "STDOUT IN ORDER", "STDOUT CONTAINS",
                                                         "STDERR EXACTLY", "STDERR IN ORDER", "STDERR CONTAINS"};

/// Turns what a model writes into the lines the parser reads: prose and code fences around the runs dropped, keys
/// in any letter case and decoration written as the keys, notes after values dropped. A form that can be read two
/// ways is a fault naming its line.
class LineReader {
 public:
  LineReader(int source, std::vector<TextLine>& lines, std::vector<Fault>& faults, std::vector<Fault>& prose)
      : source_(source), lines_(lines), faults_(faults), prose_(prose) {}

  void Read(std::string_view text) {
    std::vector<std::string> raw;
    std::string_view rest = WithoutByteOrderMark(text);
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      raw.emplace_back(WithoutTrailingBlanks(rest.substr(0, end)));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    const size_t firstOwn = lines_.size();
    for (size_t i = 0; i < raw.size(); ++i) ReadLine(raw, i);
    CheckIndentedBlocks(firstOwn);
  }

 private:
  void Add(std::string text, size_t index) {
    lines_.push_back({std::move(text), static_cast<int>(index) + 1, source_});
  }
  void Flag(size_t index, std::string what) {
    faults_.push_back({source_, static_cast<int>(index) + 1, std::move(what)});
  }

  void ReadLine(const std::vector<std::string>& raw, size_t i) {
    const std::string_view line = raw[i];
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) return;
    if (trimmed.empty()) return ReadBlank(raw, i);
    if (trimmed.starts_with("|")) {
      if (!inRun_) return Dropped(trimmed, i);
      // Blanks before the bar are the writer's; all after it is the line as written.
      return Add(std::string(line.substr(line.find('|'))), i);
    }
    const std::string bare = WithoutDecoration(trimmed);
    const std::string upper = UpperText(bare);
    if (std::string header = RunHeaderOf(bare); !header.empty()) {
      if (DecoratesNextHeader(raw, i, header)) return;
      inRun_ = true;
      return Add(std::move(header), i);
    }
    if (upper == "END" || upper == "END RUN" || upper == "END OF RUN" ||
        (upper.starts_with("END RUN ") && AllDigits(TrimBlanks(std::string_view(upper).substr(8))))) {
      inRun_ = false;
      return Add("END RUN", i);
    }
    if (IsHeldBackHeading(upper)) {
      inRun_ = false;
      return Add(std::string(kHeldBackHeader), i);
    }
    if (upper == "REFUSED ARGUMENT" || upper == "REFUSED ARGUMENT.") return Keyed("REFUSED ARGUMENT", i);
    const size_t colon = bare.find(':');
    if (colon != std::string::npos) {
      const std::string key = UpperText(Trim(ReplaceAll(bare.substr(0, colon), "  ", " ")));
      std::string_view value = TrimBlanks(std::string_view(bare).substr(colon + 1));
      if (value.size() >= 2 && value.front() == '`' && value.back() == '`') value = value.substr(1, value.size() - 2);
      if (ReadKey(key, value, i)) return;
    }
    // Prose around the runs is dropped; inside a run the parser names the line.
    if (inRun_) return Add(std::string(trimmed), i);
    Dropped(trimmed, i);
  }

  /// True when the run header `header` of line `i` is a heading above the run's own header ("## Run 1" above "RUN 1:
  /// the self-test passes"): the next line that is not blank is a header of the same run.
  static bool DecoratesNextHeader(const std::vector<std::string>& raw, size_t i, const std::string& header) {
    size_t next = i + 1;
    while (next < raw.size() && TrimBlanks(raw[next]).empty()) ++next;
    if (next >= raw.size()) return false;
    const std::string following = RunHeaderOf(WithoutDecoration(TrimBlanks(raw[next])));
    const auto number = [](const std::string& h) { return h.substr(0, h.find(':')); };
    return !following.empty() && number(following) == number(header);
  }

  /// "HELD-BACK RUNS:", and a heading in other words that names the held-back or hidden runs ("Held-back runs (never
  /// shown to the programmer)", "HIDDEN RUNS:", "Held back expected runs").
  static bool IsHeldBackHeading(const std::string& upper) {
    std::string words;
    for (const char c : upper) {
      const char w = c == '-' || c == '_' ? ' ' : c;
      if (w == ' ' && (words.empty() || words.back() == ' ')) continue;
      words.push_back(w);
    }
    for (const std::string_view lead : {"HELD BACK", "HIDDEN"}) {
      if (!words.starts_with(lead)) continue;
      std::string_view rest = TrimBlanks(std::string_view(words).substr(lead.size()));
      if (rest.starts_with("EXPECTED ")) rest.remove_prefix(9);
      if (rest.starts_with("RUN") || rest == ":" || rest.empty()) return true;
    }
    return false;
  }

  void Dropped(std::string_view line, size_t i) {
    if (prose_.empty()) prose_.push_back({source_, static_cast<int>(i) + 1, std::string(line)});
  }

  /// A line that belongs in a run; outside one it is a fault.
  void Keyed(std::string text, size_t i) {
    if (!inRun_ && text != "FILES: none") {
      Flag(i, "\"" + text + "\" stands outside a run; a run starts with \"RUN <number>: <title>\"");
      return;
    }
    Add(std::move(text), i);
  }

  bool ReadKey(const std::string& key, std::string_view value, size_t i) {
    if (key == "FILES") {
      Keyed(SaysNone(value) ? std::string("FILES: none") : "FILES: " + std::string(value), i);
    } else if (key == "ARGS") {
      Keyed(SaysNone(value) || value.empty() ? std::string("ARGS:") : "ARGS: " + std::string(value), i);
    } else if (key == "INPUT") {
      Keyed(SaysNone(value) ? std::string("INPUT: none")
                            : (value.empty() ? std::string("INPUT:") : "INPUT: " + std::string(value)),
            i);
    } else if (key == "EXIT" || key == "EXIT CODE") {
      Keyed("EXIT: " + ExitValueOf(value), i);
    } else if (key == "SHOWS" || key == "ENV") {
      Keyed(key + ": " + std::string(value), i);
    } else if (std::find(kStreamKeys.begin(), kStreamKeys.end(), key) != kStreamKeys.end()) {
      Keyed(key + ":", i);
      if (!value.empty()) {
        Flag(i, "\"" + key + ": " + std::string(value) +
                    "\" holds text after the header; write each printed line "
                    "below it as \"| " +
                    std::string(value) + "\"");
        Add("| " + std::string(value), i);
      }
    } else {
      return false;
    }
    return true;
  }

  /// A blank line: dropped between the lines of a run, a fault between two lines of one block.
  void ReadBlank(const std::vector<std::string>& raw, size_t i) {
    if (!inRun_ || lines_.empty() || !std::string_view(lines_.back().text).starts_with("|")) return;
    size_t next = i + 1;
    while (next < raw.size() && TrimBlanks(raw[next]).empty()) ++next;
    if (next < raw.size() && std::string_view(TrimBlanks(raw[next])).starts_with("|")) {
      Flag(i,
           "a blank line between two lines of a block; write \"|\" alone where the program prints an empty "
           "line, or a header such as \"STDOUT CONTAINS:\" above the lines of another block");
    }
  }

  /// A block whose every line starts with blanks after "| " may be indented by its writer or printed so: asked again.
  void CheckIndentedBlocks(size_t from) {
    for (size_t at = from; at < lines_.size();) {
      size_t end = at;
      while (end < lines_.size() && lines_[end].text.starts_with("|")) ++end;
      if (end == at) {
        ++at;
        continue;
      }
      const auto indented = [](const TextLine& l) { return l.text.size() > 2 && l.text[1] == ' ' && l.text[2] == ' '; };
      const auto begin = lines_.begin() + static_cast<long>(at);
      const auto stop = lines_.begin() + static_cast<long>(end);
      const bool every = std::all_of(begin, stop, [&](const TextLine& l) { return l.text.size() <= 1 || indented(l); });
      if (every && std::any_of(begin, stop, indented)) {
        for (auto l = begin; l != stop; ++l) {
          if (!indented(*l)) continue;
          const std::string text(TrimView(std::string_view(l->text).substr(1)));
          faults_.push_back({source_, l->number,
                             "the line \"" + l->text +
                                 "\" starts with blanks after \"| \", as every line of its "
                                 "block does; write \"| " +
                                 text + "\" where the program prints \"" + text + "\" at the start of its line"});
        }
      }
      at = end;
    }
  }

  int source_;
  std::vector<TextLine>& lines_;
  std::vector<Fault>& faults_;
  std::vector<Fault>& prose_;  // the first line dropped as prose
  bool inRun_ = false;
};

}  // namespace

void detail::runs::ReadRunsText(int source, std::string_view text, std::vector<TextLine>& lines,
                                std::vector<Fault>& faults, std::vector<Fault>& prose) {
  LineReader(source, lines, faults, prose).Read(text);
}

}  // namespace velmaris
