/*
 * Judges the output of a finished program run against the expected run it was made for, and words
 * the first difference as a clause for a refusal. ExpectedRunMismatch checks the exit code, cuts
 * each stream into lines with ComparedLines and gives these, one block at a time, to BlockFailure,
 * which stops at the first broken line. Value patterns are matched by ExpectedLineMatches, or by
 * LineContains where the text may stand inside a longer line. The remaining functions apply the
 * same blocks to other questions, such as whether two printed lines count as equal or how a run
 * reads with another argument. Nothing is kept between calls.
 */
#include "completion/expected_run_check.h"

#include <algorithm>
#include <cctype>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// Limits only what is shown of a line, in refusals and in the text of a refused run; comparisons
// use the whole line.
constexpr size_t kQuotedLineChars = 200;

// The dots stand inside the quotes and only after a cut: a line of 200 bytes is quoted whole, one
// of 201 loses its last byte to them.
std::string Quoted(std::string_view line) {
  std::string quoted = "\"";
  quoted.append(line.substr(0, kQuotedLineChars));
  if (line.size() > kQuotedLineChars) quoted.append("...");
  quoted.push_back('"');
  return quoted;
}

std::string StreamName(bool standardError) { return standardError ? "standard error" : "standard output"; }

/// The most bytes one value of a pattern (kValuePatterns) is looked for in, within a longer line.
constexpr size_t kPatternValueBytes = 64;

/// True when `line` holds `text` (a line of a CONTAINS block), a value pattern in it standing for one value of its
/// kind: a part of the line that starts where the text's words before its first pattern stand and is at most
/// kPatternValueBytes per pattern longer than its words must match it whole.
bool LineContains(std::string_view line, std::string_view text) {
  // Without a pattern this is a plain substring search, so an empty text is held by any line, but
  // not by a stream without lines.
  if (!HoldsValuePattern(text)) return line.find(text) != std::string_view::npos;
  const std::string_view lead = text.substr(0, text.find("{{"));
  size_t patterns = 0;
  size_t words = text.size();
  for (const std::string_view pattern : kValuePatterns) {
    for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size())) {
      ++patterns;
      words -= pattern.size();
    }
  }
  // `words` is now the byte count outside the patterns, the shortest part worth trying. For "Took
  // {{NUMBER}} ms" the text has 18 bytes and the pattern 10, so parts of 8 to 72 bytes are tried.
  const size_t longest = words + patterns * kPatternValueBytes;
  // Each place where the lead occurs is tried, since the first may not be followed by a fitting
  // value. A text that opens with a pattern has an empty lead, which is found at every position of
  // the line.
  for (size_t start = line.find(lead); start != std::string_view::npos; start = line.find(lead, start + 1)) {
    const size_t most = std::min(line.size() - start, longest);
    for (size_t size = words; size <= most; ++size) {
      if (ExpectedLineMatches(text, line.substr(start, size))) return true;
    }
  }
  return false;
}

/// The first line of `lines` from `from` on that `expected` (a block line) matches; lines.end() when none does.
std::vector<std::string>::const_iterator FindMatching(const std::vector<std::string>& lines, size_t from,
                                                      const std::string& expected) {
  return std::find_if(lines.begin() + static_cast<long>(from), lines.end(),
                      [&expected](const std::string& line) { return ExpectedLineMatches(expected, line); });
}

/// The first line of `block` that `lines` (the stream) breaks, as a clause; empty when it holds.
std::string BlockFailure(const ExpectedLines& block, const std::vector<std::string>& lines, const std::string& stream) {
  switch (block.mode) {
    case ExpectedLinesMode::Exactly:
      for (size_t i = 0; i < std::max(lines.size(), block.lines.size()); ++i) {
        const std::string at = "line " + std::to_string(i + 1) + " of " + stream;
        if (i >= lines.size()) {
          return stream + (i == 0 ? " is empty" : " ends after line " + std::to_string(i)) +
                 " where the expected runs give line " + std::to_string(i + 1) + " " + Quoted(block.lines[i]) + ".";
        }
        if (i >= block.lines.size()) {
          return at + " is " + Quoted(lines[i]) + " where the expected runs allow " +
                 (block.lines.empty() ? std::string("nothing") : std::string("no more lines")) + ".";
        }
        if (!ExpectedLineMatches(block.lines[i], lines[i])) {
          return at + " is " + Quoted(lines[i]) + " where the expected runs allow only " + Quoted(block.lines[i]) + ".";
        }
      }
      return {};
    case ExpectedLinesMode::InOrder: {
      size_t next = 0;
      const std::string* previous = nullptr;
      for (const std::string& expected : block.lines) {
        const auto found = FindMatching(lines, next, expected);
        if (found == lines.end()) {
          // Searches again from the top only to choose the wording: a line found nowhere is
          // missing, one found only in the part already passed is out of order.
          const bool anywhere = FindMatching(lines, 0, expected) != lines.end();
          if (previous == nullptr || !anywhere) return stream + " has no line " + Quoted(expected) + ".";
          return stream + " has the line " + Quoted(expected) + " only before the line " + Quoted(*previous) +
                 ", where the expected runs give it after.";
        }
        // Continues after the matched line, so a line expected twice must be printed twice, while
        // other lines may stand between the matches.
        next = static_cast<size_t>(found - lines.begin()) + 1;
        previous = &expected;
      }
      return {};
    }
    case ExpectedLinesMode::Contains:
      for (const std::string& text : block.lines) {
        const bool found = std::any_of(lines.begin(), lines.end(),
                                       [&text](const std::string& line) { return LineContains(line, text); });
        if (!found) return stream + " has no line containing " + Quoted(text) + ".";
      }
      return {};
  }
  return {};
}

/// True when `text` at `at` is not run into a letter, digit, dash or underscore on either side.
bool WholeAt(std::string_view text, size_t at, size_t size) {
  // Dash and underscore count as part of a word, so an argument "run" is not found whole in
  // "dry-run" or "run_all", but it is in "'run'".
  const auto joins = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  };
  return (at == 0 || !joins(text[at - 1])) && (at + size >= text.size() || !joins(text[at + size]));
}

// Replaces only occurrences that WholeAt accepts. An empty `from` has to return early, as it would
// be found at every position.
std::string ReplacedWhole(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    if (!WholeAt(text, at, from.size())) {
      ++at;
      continue;
    }
    text.replace(at, from.size(), to);
    // Steps over the inserted text, so a replacement that itself contains `from` is not replaced
    // again without end.
    at += to.size();
  }
  return text;
}

/// The stream's lines, each escaped (EscapeControlBytes): the text goes into the next coding prompt and into a file a
/// user may print on a terminal, where the program's control bytes must act on nothing.
void AppendStream(std::string& text, std::string_view name, std::string_view stream) {
  const std::vector<std::string> lines = ComparedLines(stream);
  text += name;
  text += lines.empty() ? " (nothing)\r\n" : ":\r\n";
  for (const std::string& line : lines) text += "| " + EscapeControlBytes(line.substr(0, kQuotedLineChars)) + "\r\n";
}

}  // namespace

// An empty stream gives no lines, while "a\n\n" gives "a" and an empty line. Only carriage returns
// and spaces are cut from the end; a trailing tab stays and counts in the comparison.
std::vector<std::string> ComparedLines(std::string_view stream) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < stream.size()) {
    // A last line without a line feed ends at the stream's size; `start` then moves past it and
    // ends the loop.
    const size_t end = std::min(stream.find('\n', start), stream.size());
    std::string line(stream.substr(start, end - start));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string ExpectedRunName(const ExpectedRun& run) {
  return "Expected run " + std::to_string(run.number) + " (\"" + run.title + "\")";
}

// A wrong exit code is reported alone, before any output is compared.
std::string ExpectedRunMismatch(const ExpectedRun& run, int exitCode, std::string_view out, std::string_view err) {
  if (exitCode != run.exitCode) {
    return "the program ended with exit code " + std::to_string(exitCode) + " where the expected runs give \"EXIT: " +
           std::to_string(run.exitCode) + "\".";
  }
  // Standard output is judged first, so its failure hides one on standard error. Each block is
  // compared with the whole stream from its first line, not from where the block before it ended,
  // and a stream without blocks is not compared.
  for (const bool standardError : {false, true}) {
    const std::vector<std::string> lines = ComparedLines(standardError ? err : out);
    for (const ExpectedLines& block : standardError ? run.standardError : run.standardOutput) {
      const std::string failure = BlockFailure(block, lines, StreamName(standardError));
      if (!failure.empty()) return failure;
    }
  }
  return {};
}

bool SameLineOfRun(const ExpectedRun& run, bool standardError, std::string_view first, std::string_view second) {
  if (first == second) return true;
  for (const ExpectedLines& block : standardError ? run.standardError : run.standardOutput) {
    for (const std::string& line : block.lines) {
      // Lines without a pattern are skipped because they can't excuse a difference. With a
      // pattern, both printed lines must fit the same block line; fitting two different ones is
      // not enough.
      if (!HoldsValuePattern(line)) continue;
      const bool contains = block.mode == ExpectedLinesMode::Contains;
      const auto gives = [&](std::string_view printed) {
        return contains ? LineContains(printed, line) : ExpectedLineMatches(line, printed);
      };
      if (gives(first) && gives(second)) return true;
    }
  }
  return false;
}

bool KnowsWholeStream(const ExpectedRun& run, bool standardError) {
  const std::vector<ExpectedLines>& blocks = standardError ? run.standardError : run.standardOutput;
  return std::any_of(blocks.begin(), blocks.end(),
                     [](const ExpectedLines& block) { return block.mode == ExpectedLinesMode::Exactly; });
}

std::vector<std::string> ExpectedTexts(const std::vector<ExpectedRun>& runs) {
  std::vector<std::string> texts;
  for (const ExpectedRun& run : runs) {
    for (const auto* blocks : {&run.standardOutput, &run.standardError}) {
      for (const ExpectedLines& block : *blocks) {
        for (const std::string& line : block.lines) {
          if (!line.empty()) texts.push_back(line);
        }
      }
    }
  }
  // Sorting brings equal texts together, which std::unique needs to drop every duplicate; the
  // order of the runs is lost by it.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

ExpectedRun WithArgument(const ExpectedRun& run, std::string_view argument) {
  ExpectedRun changed = run;
  // Taken from the unchanged `run`, as the first argument of `changed` is overwritten before the
  // blocks are rewritten. A run without arguments leaves this empty: it gains the argument and its
  // block lines stay as they were.
  const std::string from = run.arguments.empty() ? std::string() : run.arguments.front();
  if (changed.arguments.empty()) {
    changed.arguments.emplace_back(argument);
  } else {
    changed.arguments.front() = std::string(argument);
  }
  for (auto* blocks : {&changed.standardOutput, &changed.standardError}) {
    for (ExpectedLines& block : *blocks) {
      for (std::string& line : block.lines) line = ReplacedWhole(line, from, argument);
    }
  }
  return changed;
}

std::string RefusedRunText(const ExpectedRun& run, int exitCode, std::string_view out, std::string_view err) {
  std::string text = FormatExpectedRun(run);
  text += "What the program did: exit code " + std::to_string(exitCode) + ".\r\n";
  AppendStream(text, "Standard output", out);
  AppendStream(text, "Standard error", err);
  return text;
}

}  // namespace velmaris
