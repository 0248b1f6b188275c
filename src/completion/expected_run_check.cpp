#include "completion/expected_run_check.h"

#include <algorithm>
#include <cctype>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

constexpr size_t kQuotedLineChars = 200;

std::string Quoted(std::string_view line) {
  std::string quoted = "\"";
  quoted.append(line.substr(0, kQuotedLineChars));
  if (line.size() > kQuotedLineChars) quoted.append("...");
  quoted.push_back('"');
  return quoted;
}

std::string StreamName(bool standardError) { return standardError ? "standard error" : "standard output"; }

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
        if (lines[i] != block.lines[i]) {
          return at + " is " + Quoted(lines[i]) + " where the expected runs allow only " + Quoted(block.lines[i]) + ".";
        }
      }
      return {};
    case ExpectedLinesMode::InOrder: {
      size_t next = 0;
      const std::string* previous = nullptr;
      for (const std::string& expected : block.lines) {
        const auto found = std::find(lines.begin() + static_cast<long>(next), lines.end(), expected);
        if (found == lines.end()) {
          const bool anywhere = std::find(lines.begin(), lines.end(), expected) != lines.end();
          if (previous == nullptr || !anywhere) return stream + " has no line " + Quoted(expected) + ".";
          return stream + " has the line " + Quoted(expected) + " only before the line " + Quoted(*previous) +
                 ", where the expected runs give it after.";
        }
        next = static_cast<size_t>(found - lines.begin()) + 1;
        previous = &expected;
      }
      return {};
    }
    case ExpectedLinesMode::Contains:
      for (const std::string& text : block.lines) {
        const bool found = std::any_of(lines.begin(), lines.end(), [&text](const std::string& line) {
          return line.find(text) != std::string::npos;
        });
        if (!found) return stream + " has no line containing " + Quoted(text) + ".";
      }
      return {};
  }
  return {};
}

/// True when `text` at `at` is not run into a letter, digit, dash or underscore on either side.
bool WholeAt(std::string_view text, size_t at, size_t size) {
  const auto joins = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  };
  return (at == 0 || !joins(text[at - 1])) && (at + size >= text.size() || !joins(text[at + size]));
}

std::string ReplacedWhole(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    if (!WholeAt(text, at, from.size())) {
      ++at;
      continue;
    }
    text.replace(at, from.size(), to);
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

std::vector<std::string> ComparedLines(std::string_view stream) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < stream.size()) {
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

std::string ExpectedRunMismatch(const ExpectedRun& run, int exitCode, std::string_view out, std::string_view err) {
  if (exitCode != run.exitCode) {
    return "the program ended with exit code " + std::to_string(exitCode) + " where the expected runs give \"EXIT: " +
           std::to_string(run.exitCode) + "\".";
  }
  for (const bool standardError : {false, true}) {
    const std::vector<std::string> lines = ComparedLines(standardError ? err : out);
    for (const ExpectedLines& block : standardError ? run.standardError : run.standardOutput) {
      const std::string failure = BlockFailure(block, lines, StreamName(standardError));
      if (!failure.empty()) return failure;
    }
  }
  return {};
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
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

ExpectedRun WithArgument(const ExpectedRun& run, std::string_view argument) {
  ExpectedRun changed = run;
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
