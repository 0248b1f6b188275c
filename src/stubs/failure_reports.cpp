#include "stubs/failure_reports.h"

#include <optional>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// The line with every occurrence of `quoted` (as written, not run into a neighbouring word character where it
/// starts or ends with one) replaced by a blank.
std::string WithoutQuoted(std::string_view line, std::string_view quoted) {
  std::string kept;
  size_t from = 0;
  for (size_t at; (at = FindWholeWord(line, quoted, from)) != std::string_view::npos;) {
    kept.append(line.substr(from, at - from)).push_back(' ');
    from = at + quoted.size();
  }
  kept.append(line.substr(from));
  return kept;
}

/// A line cut into words, numbers and single punctuation characters; blanks only separate.
struct Token {
  enum Kind { kWord, kNumber, kPunct } kind;
  std::string text;
  std::string upper;
};

std::vector<Token> Tokens(std::string_view line) {
  std::vector<Token> tokens;
  for (size_t at = 0; at < line.size();) {
    if (IsBlank(line[at])) {
      ++at;
      continue;
    }
    if (!IsWordChar(line[at])) {
      tokens.push_back({Token::kPunct, std::string(1, line[at]), std::string(1, line[at])});
      ++at;
      continue;
    }
    size_t end = at;
    while (end < line.size() && IsWordChar(line[end])) ++end;
    std::string text(line.substr(at, end - at));
    bool digits = true;
    for (char c : text) digits = digits && IsDigit(c);
    const Token::Kind kind = digits && text.size() <= 9 ? Token::kNumber : Token::kWord;
    tokens.push_back({kind, text, UpperText(text)});
    at = end;
  }
  return tokens;
}

bool IsAny(const std::string& upper, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (upper == word) return true;
  }
  return false;
}
bool IsCountWord(const Token& t) {
  return t.kind == Token::kWord &&
         IsAny(t.upper, {"FAIL", "FAILED", "FAILS", "FAILURE", "FAILURES", "ERROR", "ERRORS"});
}
bool IsPassWord(const Token& t) {
  return t.kind == Token::kWord && IsAny(t.upper, {"PASS", "PASSED", "PASSES", "OK", "SUCCEEDED", "SUCCESS"});
}
/// Nouns that may stand between a count and its word ("3 tests failed").
bool IsCountedNoun(const Token& t) {
  return t.kind == Token::kWord &&
         IsAny(t.upper, {"TEST", "TESTS", "CHECK", "CHECKS", "CASE", "CASES", "ASSERTION", "ASSERTIONS"});
}
bool IsPunct(const std::vector<Token>& tokens, size_t i, std::string_view chars) {
  return i < tokens.size() && tokens[i].kind == Token::kPunct && chars.find(tokens[i].text[0]) != std::string::npos;
}
bool IsNumber(const std::vector<Token>& tokens, size_t i) {
  return i < tokens.size() && tokens[i].kind == Token::kNumber;
}
long NumberAt(const std::vector<Token>& tokens, size_t i) { return std::stol(tokens[i].text); }

/// True when the number at `i` is the count of a pass word before it ("PASS 3", "passed: 3") rather than of the
/// word after it; a pass word that has its own count before it ("3 PASS 0 FAIL") leaves the number to the next.
bool BelongsToPassWordBefore(const std::vector<Token>& tokens, size_t i) {
  if (i == 0) return false;
  size_t label = i - 1;
  if (IsPunct(tokens, label, ":=")) {
    if (label == 0) return false;
    --label;
  }
  if (!IsPassWord(tokens[label])) return false;
  return label == 0 || !IsNumber(tokens, label - 1);
}

/// The count the count word at `i` names, if any.
std::optional<long> CountOf(const std::vector<Token>& tokens, size_t i) {
  if (IsPunct(tokens, i + 1, ":=") && IsNumber(tokens, i + 2)) return NumberAt(tokens, i + 2);
  size_t before = i;
  for (int skipped = 0; skipped < 2 && before > 0 && IsCountedNoun(tokens[before - 1]); ++skipped) --before;
  if (before > 0 && IsNumber(tokens, before - 1)) {
    const size_t n = before - 1;
    // "2 of 5 failed": the first number is the count.
    if (n >= 2 && tokens[n - 1].upper == "OF" && IsNumber(tokens, n - 2)) return NumberAt(tokens, n - 2);
    // A value of a NAME=VALUE token is no count of the word after it ("SUM=5 FAIL").
    const bool value = n > 0 && IsPunct(tokens, n - 1, "=");
    if (!value && !BelongsToPassWordBefore(tokens, n)) return NumberAt(tokens, n);
  }
  if (IsNumber(tokens, i + 1)) return NumberAt(tokens, i + 1);
  return std::nullopt;
}

/// A pass count below its total: "4/5 passed", "Passed: 4/5", "passed 4 of 5".
bool PassCountBelowTotal(const std::vector<Token>& tokens) {
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    const bool fraction = IsNumber(tokens, i) && IsNumber(tokens, i + 2) &&
                          (IsPunct(tokens, i + 1, "/") || tokens[i + 1].upper == "OF");
    if (!fraction || NumberAt(tokens, i) >= NumberAt(tokens, i + 2)) continue;
    size_t label = i;
    if (label > 0 && IsPunct(tokens, label - 1, ":=")) --label;
    const bool passBefore = label > 0 && IsPassWord(tokens[label - 1]);
    size_t after = i + 3;
    while (after < tokens.size() && IsCountedNoun(tokens[after])) ++after;
    const bool passAfter = after < tokens.size() && IsPassWord(tokens[after]);
    if (passBefore || passAfter) return true;
  }
  return false;
}

/// ERROR, FATAL, "Error:", "error:", "Fatal:", "Fatal error" at the start, after at most one bracket or star.
bool StartsAsError(const std::vector<Token>& tokens) {
  size_t first = 0;
  if (IsPunct(tokens, 0, "[*(")) first = 1;
  if (first >= tokens.size() || tokens[first].kind != Token::kWord) return false;
  const Token& word = tokens[first];
  if (word.text == "ERROR" || word.text == "FATAL") return true;
  if (!IsAny(word.text, {"Error", "error", "Fatal", "fatal"})) return false;
  return IsPunct(tokens, first + 1, ":") || (first + 1 < tokens.size() && tokens[first + 1].upper == "ERROR");
}

bool IsAssertionFailure(std::string_view line, const std::vector<Token>& tokens) {
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (IsAny(tokens[i].upper, {"ASSERT", "ASSERTION"}) && tokens[i + 1].upper == "FAILED") return true;
  }
  // The C library's form: "main.c:12: run: Assertion `x == 5' failed."
  const bool quotedExpression = line.find("Assertion `") != std::string_view::npos ||
                                line.find("Assertion '") != std::string_view::npos;
  size_t last = tokens.size();
  while (last > 0 && tokens[last - 1].kind == Token::kPunct) --last;
  return quotedExpression && last > 0 && tokens[last - 1].upper == "FAILED";
}

/// "test: failed", "second check: FAIL." (any letter case after the last colon).
bool EndsInFailAfterColon(std::string_view line) {
  const size_t colon = line.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string rest = UpperText(Trim(line.substr(colon + 1)));
  while (!rest.empty() && (rest.back() == '.' || rest.back() == '!')) rest.pop_back();
  return rest == "FAIL" || rest == "FAILED";
}

bool ReportsFailureIn(std::string_view line) {
  const std::vector<Token> tokens = Tokens(line);
  if (tokens.empty()) return false;
  if (IsAssertionFailure(line, tokens) || PassCountBelowTotal(tokens)) return true;
  if (tokens.size() >= 2 && LowerText(tokens[0].text) == "not" && tokens[1].upper == "OK") return true;
  bool counted = false;  // the line gives a failure or error count (zero, since a higher one returns)
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!IsCountWord(tokens[i])) continue;
    const std::optional<long> count = CountOf(tokens, i);
    if (count) {
      if (*count > 0) return true;
      counted = true;
      continue;
    }
    // FAIL or FAILED in capitals as a word of its own; not the name of a NAME=VALUE token.
    if ((tokens[i].text == "FAIL" || tokens[i].text == "FAILED") && !IsPunct(tokens, i + 1, "=")) return true;
  }
  if (!counted && StartsAsError(tokens)) return true;
  return EndsInFailAfterColon(line);
}

}  // namespace

bool ReportsFailure(std::string_view line, const std::vector<std::string>& quotedOutput) {
  std::string rest(line);
  for (const std::string& quoted : quotedOutput) rest = WithoutQuoted(rest, Trim(quoted));
  return ReportsFailureIn(rest);
}

std::string FailureReportLine(std::string_view output, const std::vector<std::string>& quotedOutput) {
  for (const std::string& line : SplitLines(output)) {
    if (ReportsFailure(line, quotedOutput)) return Trim(line);
  }
  return {};
}

FailureReport FirstFailureReport(std::string_view standardOutput, std::string_view standardError,
                                 const std::vector<std::string>& quotedOutput) {
  FailureReport report{FailureReportLine(standardOutput, quotedOutput), "standard output"};
  if (!report.Found()) report = {FailureReportLine(standardError, quotedOutput), "standard error"};
  return report;
}

}  // namespace velmaris
