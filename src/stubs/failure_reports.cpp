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

// The symbols of a failed and of a passed check become words of their own before a line is cut into words, so
// "✗ 2", "✓ 5 ✗ 0" and "❌ sum" are read as the words are.
constexpr std::string_view kFailSymbolWord = "FAILSYMBOL";
constexpr std::string_view kPassSymbolWord = "PASSSYMBOL";
constexpr std::string_view kFailSymbols[] = {"\u2717", "\u2718", "\u2716", "\u274C", "\u274E"};  // ✗ ✘ ✖ ❌ ❎
constexpr std::string_view kPassSymbols[] = {"\u2713", "\u2714", "\u2705"};                      // ✓ ✔ ✅

std::string WithSymbolWords(std::string_view line) {
  std::string text(line);
  const auto replace = [&text](std::string_view symbol, std::string_view word) {
    std::string spaced(1, ' ');
    spaced.append(word).push_back(' ');
    for (size_t at = text.find(symbol); at != std::string::npos; at = text.find(symbol, at + spaced.size())) {
      text.replace(at, symbol.size(), spaced);
    }
  };
  for (std::string_view symbol : kFailSymbols) replace(symbol, kFailSymbolWord);
  for (std::string_view symbol : kPassSymbols) replace(symbol, kPassSymbolWord);
  return text;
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
bool IsWord(const std::vector<Token>& tokens, size_t i, std::initializer_list<std::string_view> words) {
  return i < tokens.size() && tokens[i].kind == Token::kWord && IsAny(tokens[i].upper, words);
}
bool IsPunct(const std::vector<Token>& tokens, size_t i, std::string_view chars) {
  return i < tokens.size() && tokens[i].kind == Token::kPunct && chars.find(tokens[i].text[0]) != std::string::npos;
}
bool IsNumber(const std::vector<Token>& tokens, size_t i) {
  return i < tokens.size() && tokens[i].kind == Token::kNumber;
}
long NumberAt(const std::vector<Token>& tokens, size_t i) { return std::stol(tokens[i].text); }

// ---- the families of words ----

/// Words of failure used as a verb or a verdict: a report wherever they stand, unless denied or counted zero.
bool IsFailVerb(const Token& t) {
  return t.kind == Token::kWord && (IsAny(t.upper, {"FAIL", "FAILED", "FAILS", "FAILING", "WRONG"}) ||
                                    t.text == kFailSymbolWord);
}
/// Nouns of failure: a report as a heading or a verdict ("FAILURES!", "Failure: x", "check 2: failure"), not as a
/// word that names a kind of thing before another word ("failure handling", "exception handling").
bool IsFailNoun(const Token& t) {
  return t.kind == Token::kWord && IsAny(t.upper, {"FAILURE", "FAILURES", "MISMATCH", "MISMATCHES", "EXCEPTION",
                                                   "PANIC", "TRACEBACK", "ABORT"});
}
/// What a program prints when its run went wrong at run time, in verb form ("thread 'main' panicked at",
/// "Aborted (core dumped)", "Mismatched values").
bool IsRunTimeVerb(const Token& t) {
  return t.kind == Token::kWord &&
         IsAny(t.upper, {"PANICKED", "PANICS", "ABORTED", "ABORTING", "ABORTS", "MISMATCHED", "DUMPED"});
}
/// The names of a count of failures or errors ("FAILED: 2", "ERROR COUNT: 0", "2 exceptions").
bool IsCountWord(const Token& t) {
  return IsFailVerb(t) || (t.kind == Token::kWord && IsAny(t.upper, {"FAILURE", "FAILURES", "ERROR", "ERRORS",
                                                                     "EXCEPTIONS", "MISMATCH", "MISMATCHES"}));
}
bool IsPassWord(const Token& t) {
  return t.kind == Token::kWord && (IsAny(t.upper, {"PASS", "PASSED", "PASSES", "OK", "SUCCEEDED", "SUCCESS"}) ||
                                    t.text == kPassSymbolWord);
}
/// Nouns that may stand between a count and its word ("3 tests failed") or after the word ("FAILED TESTS: 0",
/// "FAIL count: 0").
bool IsCountedNoun(const Token& t) {
  return t.kind == Token::kWord && IsAny(t.upper, {"TEST", "TESTS", "CHECK", "CHECKS", "CASE", "CASES", "ASSERTION",
                                                   "ASSERTIONS", "COUNT", "TOTAL", "FOUND"});
}
/// Words after a noun of failure that tell where or when it happened: the noun still reports
/// ("Exception in thread main", "failure at stage 2").
bool IsOccurrenceWord(const Token& t) {
  return t.kind == Token::kWord && IsAny(t.upper, {"IN", "AT", "OF", "ON", "FOR", "WHILE", "DURING", "FROM",
                                                   "THROWN", "RAISED", "OCCURRED", "CAUGHT", "DETECTED"});
}
/// Words that deny what follows them in the same clause ("no failures", "nothing failed", "never fails").
bool IsDenial(const std::vector<Token>& tokens, size_t i) {
  if (IsWord(tokens, i, {"NO", "NOT", "NEVER", "NONE", "NOTHING", "WITHOUT", "ZERO"})) return true;
  // "didn't", "doesn't": the "t" after an apostrophe.
  return tokens[i].kind == Token::kWord && tokens[i].upper == "T" && i > 0 && IsPunct(tokens, i - 1, "'");
}
/// Words that make the rest of the clause a description of what would happen ("exits 1 if a check fails").
bool IsHypothetical(const Token& t) {
  return t.kind == Token::kWord && IsAny(t.upper, {"IF", "WHEN", "WHENEVER", "UNLESS", "ANY"});
}
bool EndsClause(const std::vector<Token>& tokens, size_t i) { return IsPunct(tokens, i, ",;.:!?()[]|"); }

/// True when a word of denial or of condition stands before `i` in its clause, at most three words back.
bool DeniedOrHypothetical(const std::vector<Token>& tokens, size_t i) {
  for (size_t back = 1; back <= 3 && back <= i; ++back) {
    const size_t at = i - back;
    if (EndsClause(tokens, at)) return false;
    if (IsDenial(tokens, at) || IsHypothetical(tokens[at])) return true;
  }
  return false;
}

/// A word joined to another by a hyphen ("fail-safe", "run-time-failure-free") is a compound, not a report.
bool InCompound(const std::vector<Token>& tokens, size_t i) {
  return (IsPunct(tokens, i + 1, "-") && i + 2 < tokens.size() && tokens[i + 2].kind == Token::kWord) ||
         (i >= 2 && IsPunct(tokens, i - 1, "-") && tokens[i - 2].kind == Token::kWord);
}

// ---- counts ----

/// A count at `i`: a number, or a word for none ("none", "no", "zero").
std::optional<long> CountAt(const std::vector<Token>& tokens, size_t i) {
  if (IsNumber(tokens, i)) return NumberAt(tokens, i);
  if (IsWord(tokens, i, {"NONE", "NO", "ZERO", "NIL"})) return 0;
  return std::nullopt;
}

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

/// The count the count word at `i` names, in any word order: after it ("FAILED: 2", "FAIL count: 0", "FAILED
/// TESTS: 0", "Error: none"), before it ("3 tests failed", "2 of 5 failed", "no failures", "none failed").
std::optional<long> CountOf(const std::vector<Token>& tokens, size_t i) {
  if (IsPunct(tokens, i + 1, ":=")) {
    if (const std::optional<long> count = CountAt(tokens, i + 2)) return count;
  }
  size_t before = i;
  for (int skipped = 0; skipped < 2 && before > 0 && IsCountedNoun(tokens[before - 1]); ++skipped) --before;
  if (before > 0 && IsNumber(tokens, before - 1)) {
    const size_t n = before - 1;
    // "2 of 5 failed": the first number is the count.
    if (n >= 2 && tokens[n - 1].upper == "OF" && IsNumber(tokens, n - 2)) return NumberAt(tokens, n - 2);
    // A value of a NAME=VALUE token is no count of the word after it ("SUM=5 FAIL").
    const bool value = n > 0 && IsPunct(tokens, n - 1, "=");
    if (!value && !BelongsToPassWordBefore(tokens, n)) return NumberAt(tokens, n);
  } else if (before > 0 && IsWord(tokens, before - 1, {"NONE", "NO", "ZERO"})) {
    return 0;
  }
  size_t after = i + 1;
  for (int skipped = 0; skipped < 2 && after < tokens.size() && IsCountedNoun(tokens[after]); ++skipped) ++after;
  if (IsPunct(tokens, after, ":=(")) ++after;
  if (after > i + 1 || IsNumber(tokens, after)) {
    if (const std::optional<long> count = CountAt(tokens, after)) return count;
  }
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

// ---- the families of lines ----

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

/// The name of an exception class or error type ("AssertionError", "ZeroDivisionError", "NullPointerException",
/// "std::runtime_error").
bool IsExceptionName(const Token& t) {
  if (t.kind != Token::kWord) return false;
  for (std::string_view suffix : {"Error", "Exception", "_error", "_exception"}) {
    if (t.text.size() > suffix.size() && t.text.compare(t.text.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

/// Two words of the run-time family that report only together: "segmentation fault", "access violation",
/// "core dumped" (DUMPED is a run-time verb).
bool IsRunTimePhrase(const std::vector<Token>& tokens, size_t i) {
  return (IsWord(tokens, i, {"SEGMENTATION"}) && IsWord(tokens, i + 1, {"FAULT"})) ||
         (IsWord(tokens, i, {"ACCESS"}) && IsWord(tokens, i + 1, {"VIOLATION"}));
}

/// "[x] sum check" (after blanks and a list bullet): a check marked as failed.
bool StartsWithCrossedBox(const std::vector<Token>& tokens) {
  const size_t first = IsPunct(tokens, 0, "-*") ? 1 : 0;
  return IsPunct(tokens, first, "[") && IsWord(tokens, first + 1, {"X"}) && IsPunct(tokens, first + 2, "]") &&
         first + 3 < tokens.size() && tokens[first + 3].kind == Token::kWord;
}

/// A pass word denied ("not passed", "did not pass", "wasn't passed").
bool DeniedPass(const std::vector<Token>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!IsWord(tokens, i, {"PASS", "PASSED", "OK"})) continue;
    for (size_t back = 1; back <= 2 && back <= i; ++back) {
      if (EndsClause(tokens, i - back)) break;
      if (IsWord(tokens, i - back, {"NOT", "NEVER"}) || (tokens[i - back].upper == "T" && i - back > 0 &&
                                                         IsPunct(tokens, i - back - 1, "'"))) {
        return true;
      }
    }
  }
  return false;
}

/// "does not match", "didn't match": a mismatch in words.
bool DeniedMatch(const std::vector<Token>& tokens) {
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (!IsWord(tokens, i, {"MATCH", "MATCHES", "MATCHED", "EQUAL", "EQUALS"})) continue;
    for (size_t back = 1; back <= 2 && back <= i; ++back) {
      if (EndsClause(tokens, i - back)) break;
      if (IsDenial(tokens, i - back) && !IsWord(tokens, i - back, {"NO", "NONE", "ZERO"})) return true;
    }
  }
  return false;
}

/// The text of a value after `i` (after ":" or "="), up to the end of its clause or a word of the other side.
std::string ValueAfter(const std::vector<Token>& tokens, size_t i) {
  size_t at = i + 1;
  if (IsPunct(tokens, at, ":=")) ++at;
  std::string value;
  for (; at < tokens.size() && !IsPunct(tokens, at, ",;|)"); ++at) {
    if (IsWord(tokens, at, {"GOT", "ACTUAL", "RECEIVED", "BUT", "EXPECTED", "INSTEAD"})) break;
    value += tokens[at].text;
  }
  return value;
}

/// "expected 5, got 6", "Expected: 5 Actual: 6", "expected 5 but was 6": a report when the two values differ.
bool ExpectedVersusGot(const std::vector<Token>& tokens) {
  size_t expected = tokens.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (IsWord(tokens, i, {"EXPECTED", "EXPECTING", "EXPECT"})) {
      expected = i;
      continue;
    }
    if (expected == tokens.size()) continue;
    size_t got = tokens.size();
    if (IsWord(tokens, i, {"GOT", "ACTUAL", "RECEIVED"})) got = i;
    if (IsWord(tokens, i, {"BUT"}) && IsWord(tokens, i + 1, {"WAS", "IS", "GOT", "FOUND"})) got = i + 1;
    if (got == tokens.size()) continue;
    return ValueAfter(tokens, expected) != ValueAfter(tokens, got);
  }
  return false;
}

/// What the word at `i` says: a failure, a count of none, or nothing.
enum class WordVerdict { kNone, kFailure, kZeroCount };

WordVerdict JudgeWord(const std::vector<Token>& tokens, size_t i) {
  const Token& word = tokens[i];
  if (IsCountWord(word)) {
    if (const std::optional<long> count = CountOf(tokens, i)) {
      return *count > 0 ? WordVerdict::kFailure : WordVerdict::kZeroCount;
    }
  }
  if (IsPunct(tokens, i + 1, "=") || InCompound(tokens, i) || DeniedOrHypothetical(tokens, i)) {
    return WordVerdict::kNone;  // a NAME=VALUE name, a compound word, a denial or a description
  }
  if (IsFailVerb(word) || IsRunTimeVerb(word) || IsRunTimePhrase(tokens, i) || IsExceptionName(word)) {
    return WordVerdict::kFailure;
  }
  if (!IsFailNoun(word)) return WordVerdict::kNone;
  // A noun before another word names a kind of thing ("failure handling"), unless that word says where or when.
  const bool namesAKind = i + 1 < tokens.size() && tokens[i + 1].kind == Token::kWord &&
                          !IsOccurrenceWord(tokens[i + 1]);
  return namesAKind ? WordVerdict::kNone : WordVerdict::kFailure;
}

/// True when the line's last word is a pass word: its verdict on what it names is a pass ("wrong argument
/// refused: PASS", "exception test ... ok").
bool EndsInPass(const std::vector<Token>& tokens) {
  size_t last = tokens.size();
  while (last > 0 && tokens[last - 1].kind == Token::kPunct) --last;
  return last > 0 && IsPassWord(tokens[last - 1]);
}

/// A word of failure that a line ending in a pass verdict names as the subject of a passing check: not fail,
/// failed, fails, failing or a symbol of failure, which say the check itself failed.
bool NamesASubject(const Token& t) {
  return !IsFailVerb(t) || t.upper == "WRONG";
}

bool ReportsFailureIn(std::string_view line) {
  const std::vector<Token> tokens = Tokens(WithSymbolWords(line));
  if (tokens.empty()) return false;
  if (IsAssertionFailure(line, tokens) || PassCountBelowTotal(tokens) || StartsWithCrossedBox(tokens) ||
      DeniedPass(tokens) || DeniedMatch(tokens) || ExpectedVersusGot(tokens)) {
    return true;
  }
  if (tokens.size() >= 2 && LowerText(tokens[0].text) == "not" && tokens[1].upper == "OK") return true;
  const bool passVerdict = EndsInPass(tokens);
  bool counted = false;  // the line gives a failure or error count of none
  for (size_t i = 0; i < tokens.size(); ++i) {
    const WordVerdict verdict = JudgeWord(tokens, i);
    if (verdict == WordVerdict::kFailure) {
      const bool countAboveZero = IsCountWord(tokens[i]) && CountOf(tokens, i).has_value();
      if (countAboveZero || !passVerdict || !NamesASubject(tokens[i])) return true;
    }
    counted = counted || verdict == WordVerdict::kZeroCount;
  }
  return !counted && StartsAsError(tokens);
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
