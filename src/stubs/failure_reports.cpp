#include "stubs/failure_reports.h"

#include <optional>
#include <utility>

#include "foundation/text_helpers.h"
#include "stubs/failure_words.h"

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

/// A line cut into words, numbers and single punctuation characters; blanks only separate. A run of letters of a
/// script written without blanks is cut at the table's words ("测试失败" gives "测试" and "失败").
struct Token {
  enum Kind { kWord, kNumber, kPunct } kind;
  std::string text;
  std::string upper;  // capitals without accents (`failure_words::Folded`)
  bool afterBlank = false;
  uint32_t families = 0;  // the word's families in the table of words
};

Token WordToken(std::string_view text, bool afterBlank) {
  bool digits = true;
  for (char c : text) digits = digits && IsDigit(c);
  const Token::Kind kind = digits && text.size() <= 9 ? Token::kNumber : Token::kWord;
  std::string upper = failure_words::Folded(text);
  const uint32_t families = kind == Token::kWord ? failure_words::FamiliesOf(upper) : 0;
  return {kind, std::string(text), std::move(upper), afterBlank, families};
}

/// The words of a run of letters of a script without blanks, from `at` to `end`: each table word on its own, the
/// letters between them as one word.
void AddUnspacedWords(std::string_view line, size_t at, size_t end, bool afterBlank, std::vector<Token>& tokens) {
  size_t other = at;
  const auto flushOther = [&](size_t to) {
    if (to > other) tokens.push_back(WordToken(line.substr(other, to - other), std::exchange(afterBlank, false)));
  };
  while (at < end) {
    const size_t word = failure_words::UnspacedWordAt(line, at, end);
    if (word == 0) {
      at += failure_words::LetterAt(line, at).size;
      continue;
    }
    flushOther(at);
    tokens.push_back(WordToken(line.substr(at, word), std::exchange(afterBlank, false)));
    at += word;
    other = at;
  }
  flushOther(end);
}

std::vector<Token> Tokens(std::string_view line) {
  using failure_words::LetterKind;
  std::vector<Token> tokens;
  bool blank = false;
  for (size_t at = 0; at < line.size();) {
    if (IsBlank(line[at])) {
      blank = true;
      ++at;
      continue;
    }
    const bool afterBlank = std::exchange(blank, false);
    const LetterKind kind = failure_words::LetterAt(line, at).kind;
    if (kind == LetterKind::kNone) {
      tokens.push_back({Token::kPunct, std::string(1, line[at]), std::string(1, line[at]), afterBlank});
      ++at;
      continue;
    }
    size_t end = at;
    while (end < line.size()) {
      const failure_words::Letter letter = failure_words::LetterAt(line, end);
      if (letter.kind != kind) break;
      end += letter.size;
    }
    if (kind == LetterKind::kUnspaced) {
      AddUnspacedWords(line, at, end, afterBlank, tokens);
    } else {
      tokens.push_back(WordToken(line.substr(at, end - at), afterBlank));
    }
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
bool IsWordAt(const std::vector<Token>& tokens, size_t i) { return i < tokens.size() && tokens[i].kind == Token::kWord; }
bool IsPunct(const std::vector<Token>& tokens, size_t i, std::string_view chars) {
  return i < tokens.size() && tokens[i].kind == Token::kPunct && chars.find(tokens[i].text[0]) != std::string::npos;
}
bool IsNumber(const std::vector<Token>& tokens, size_t i) {
  return i < tokens.size() && tokens[i].kind == Token::kNumber;
}
long NumberAt(const std::vector<Token>& tokens, size_t i) { return std::stol(tokens[i].text); }
bool EndsClause(const std::vector<Token>& tokens, size_t i) { return IsPunct(tokens, i, ",;.:!?()[]|"); }
/// True at the end of the tokens or of a clause.
bool ClauseEndsAt(const std::vector<Token>& tokens, size_t i) { return i >= tokens.size() || EndsClause(tokens, i); }

// ---- the families of words (stubs/failure_words.h: a table per language) ----

bool Has(const Token& t, uint32_t families) { return t.kind == Token::kWord && (t.families & families) != 0; }

/// Words of failure used as a verb or a verdict: a report wherever they stand, unless denied or counted zero
/// ("FAIL", "Self-test failed", "Result: KO", "Selbsttest fehlgeschlagen", "Test échoué", "测试失败").
bool IsFailVerb(const Token& t) { return Has(t, failure_words::kFailVerb) || t.text == kFailSymbolWord; }
/// Words of failure that, in a line whose verdict is a pass, name what the passing check checked.
bool IsSubjectVerb(const Token& t) { return Has(t, failure_words::kSubjectVerb); }
/// Nouns of failure: a report as a heading or a verdict ("FAILURES!", "Failure: x", "check 2: failure"), not as a
/// word that names a kind of thing before another word ("failure handling", "exception handling").
bool IsFailNoun(const Token& t) { return Has(t, failure_words::kFailNoun); }
/// Words that name a result as bad: a report where they are the result ("the sum is incorrect", "Invalid result:
/// 6", "Self-test unsuccessful", "Résultat incorrect"), not where they name the input a check is about ("invalid
/// input rejected", "Rejects invalid arguments", "invalid input handling").
bool IsNegativeResult(const Token& t) { return Has(t, failure_words::kNegativeResult); }
/// What a program or its run-time prints when its run went wrong, as one word ("thread 'main' panicked at",
/// "Aborted (core dumped)", "Speicherzugriffsfehler", "STATUS_STACK_OVERFLOW", "EXCEPTION_ACCESS_VIOLATION").
bool IsRunTimeWord(const Token& t) {
  if (t.kind != Token::kWord) return false;
  if (Has(t, failure_words::kRunTime)) return true;
  for (std::string_view part : {"STACK_OVERFLOW", "HEAP_CORRUPTION", "ACCESS_VIOLATION", "BUFFER_OVERRUN"}) {
    if (t.upper.find(part) != std::string::npos) return true;
  }
  return t.upper.rfind("EXCEPTION_", 0) == 0;
}
/// The words of an error, counted ("2 errors", "Fehler: 0", "ошибок: 0").
bool IsErrorWord(const Token& t) { return Has(t, failure_words::kError); }
/// The names of a count of failures in every family ("FAILED: 2", "ERROR COUNT: 0", "2 exceptions", "Abort: no",
/// "KO: 0", "Invalid arguments: 0").
bool IsCountWord(const Token& t) {
  return IsFailVerb(t) || IsFailNoun(t) || IsNegativeResult(t) || IsRunTimeWord(t) || IsErrorWord(t) ||
         Has(t, failure_words::kCountedException);
}
bool IsPassWord(const Token& t) { return Has(t, failure_words::kPass) || t.text == kPassSymbolWord; }
/// Words a denial turns into a failure: a pass, a success, a completion, a correct or expected result ("did not
/// succeed", "could not complete", "not correct", "nicht bestanden", "n'a pas réussi", "не пройден", "未通过").
bool IsSuccessWord(const Token& t) { return IsPassWord(t) || Has(t, failure_words::kSuccess); }
/// Nouns that may stand between a count and its word ("3 tests failed", "3 个测试失败") or after the word
/// ("FAILED TESTS: 0", "FAIL count: 0").
bool IsCountedNoun(const Token& t) { return Has(t, failure_words::kCounted); }
/// Words after a noun of failure that tell where or when it happened: the noun still reports
/// ("Exception in thread main", "failure at stage 2", "Échec du test").
bool IsOccurrenceWord(const Token& t) { return Has(t, failure_words::kOccurrence); }
/// The "t" of "didn't", "doesn't" after its apostrophe.
bool IsApostropheT(const std::vector<Token>& tokens, size_t i) {
  return tokens[i].kind == Token::kWord && tokens[i].upper == "T" && i > 0 && IsPunct(tokens, i - 1, "'");
}
/// Words that deny what follows them in the same clause ("no failures", "nothing failed", "keine Fehler", "aucune
/// erreur", "sin errores", "нет ошибок", "没有错误").
bool IsDenial(const std::vector<Token>& tokens, size_t i) {
  return Has(tokens[i], failure_words::kDenial) || IsApostropheT(tokens, i);
}
/// Words that deny a verb after them ("did not succeed", "nicht bestanden", "n'a pas réussi", "no superada", "не
/// пройден", "未通过").
bool DeniesAVerb(const std::vector<Token>& tokens, size_t i) {
  return Has(tokens[i], failure_words::kVerbDenial) || IsApostropheT(tokens, i);
}
/// True when a word that denies what stands before it follows `i` in its clause, at most three words on ("ошибок
/// нет", "hata yok", "エラーはありません", "पास नहीं हुआ", "통과하지 못했습니다").
bool DeniedAfter(const std::vector<Token>& tokens, size_t i) {
  for (size_t at = i + 1; at <= i + 3 && at < tokens.size(); ++at) {
    if (EndsClause(tokens, at)) return false;
    if (Has(tokens[at], failure_words::kPostDenial)) return true;
  }
  return false;
}
/// Words that make the rest of the clause a description of what would happen ("exits 1 if a check fails").
bool IsHypothetical(const Token& t) { return Has(t, failure_words::kHypothetical); }
/// "on failure", "on first failure", "bei Fehler": the condition of a setting, not a report.
bool IsConditionBefore(const std::vector<Token>& tokens, size_t i) {
  if (i >= 1 && IsWord(tokens, i - 1, {"ON", "BEI", "UPON"})) return true;
  return i >= 2 && IsWord(tokens, i - 2, {"ON", "BEI", "UPON"}) &&
         IsWord(tokens, i - 1, {"FIRST", "ANY", "EACH", "EVERY", "ERSTEM", "JEDEM"});
}

/// True when a word of denial or of condition stands before `i` in its clause, at most three words back.
bool DeniedOrHypothetical(const std::vector<Token>& tokens, size_t i) {
  if (IsConditionBefore(tokens, i) || DeniedAfter(tokens, i)) return true;
  for (size_t back = 1; back <= 3 && back <= i; ++back) {
    const size_t at = i - back;
    if (EndsClause(tokens, at)) return false;
    if (IsDenial(tokens, at) || IsHypothetical(tokens[at])) return true;
  }
  return false;
}

/// A word joined to another by a hyphen without blanks ("fail-safe", "run-time-failure-free") is a compound, not a
/// report; a dash between blanks ("R6010 - abort() has been called") joins nothing.
bool InCompound(const std::vector<Token>& tokens, size_t i) {
  const auto joins = [&tokens](size_t hyphen) {
    return IsPunct(tokens, hyphen, "-") && hyphen + 1 < tokens.size() && !tokens[hyphen].afterBlank &&
           !tokens[hyphen + 1].afterBlank && tokens[hyphen + 1].kind == Token::kWord && hyphen > 0 &&
           tokens[hyphen - 1].kind == Token::kWord;
  };
  return joins(i + 1) || (i >= 1 && joins(i - 1));
}

// ---- counts and values ----

/// A value that says none at `i`, ending its clause: "none", "no", "0" is a number; "n/a", "-", "off", "false" and
/// their German, French and Spanish words. "Error: no such file" is no count: "no" does not end its clause there.
bool IsNoneValue(const std::vector<Token>& tokens, size_t i, size_t& end) {
  if (IsWord(tokens, i, {"N"}) && IsPunct(tokens, i + 1, "/") && IsWord(tokens, i + 2, {"A"})) {
    end = i + 3;
  } else if (IsPunct(tokens, i, "-") || (i < tokens.size() && Has(tokens[i], failure_words::kNoneValue))) {
    end = i + 1;
  } else {
    return false;
  }
  return ClauseEndsAt(tokens, end);
}

/// A count at `i`: a number, or a value that says none.
std::optional<long> CountAt(const std::vector<Token>& tokens, size_t i) {
  if (IsNumber(tokens, i)) return NumberAt(tokens, i);
  size_t end = 0;
  if (IsNoneValue(tokens, i, end)) return 0;
  return std::nullopt;
}

/// A value at `i` that names a setting, not a result ("Exceptions: enabled", "Fail fast: on").
bool IsSettingValue(const std::vector<Token>& tokens, size_t i) {
  return i < tokens.size() && Has(tokens[i], failure_words::kSettingValue) && ClauseEndsAt(tokens, i + 1);
}

/// Words that do not belong to the name of a count ("Failed to open: 2" is no count; "Abort on error: no" is).
bool IsFunctionWord(const Token& t) {
  return IsAny(t.upper, {"TO", "AT", "IN", "OF", "FOR", "WITH", "WHILE", "THE", "A", "AN"});
}

/// Where the value after a count word's name stands: after the word and at most two more words of its name, a ":"
/// or "=" ("FAILED: 2", "Failed attempts: 0", "Fehler gefunden: 0", "Fail fast: off"); 0 when none.
size_t LabelValueAt(const std::vector<Token>& tokens, size_t i) {
  size_t at = i + 1;
  for (int skipped = 0; skipped < 2 && IsWordAt(tokens, at) && !IsFunctionWord(tokens[at]); ++skipped) ++at;
  return IsPunct(tokens, at, ":=") ? at + 1 : 0;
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
/// TESTS: 0", "Error: none", "Failed attempts: 0"), before it ("3 tests failed", "2 of 5 failed", "0/3 checks
/// failed", "no failures", "none failed").
std::optional<long> CountOf(const std::vector<Token>& tokens, size_t i) {
  if (const size_t value = LabelValueAt(tokens, i); value > 0) {
    if (const std::optional<long> count = CountAt(tokens, value)) return count;
  }
  size_t before = i;
  for (int skipped = 0; skipped < 2 && before > 0 && IsCountedNoun(tokens[before - 1]); ++skipped) --before;
  if (before > 0 && IsNumber(tokens, before - 1)) {
    const size_t n = before - 1;
    // "2 of 5 failed", "0/3 checks failed", "2 von 3 Tests fehlgeschlagen": the first number is the count.
    const bool of = n >= 2 && (IsWord(tokens, n - 1, {"OF", "VON", "SUR", "DE"}) || IsPunct(tokens, n - 1, "/"));
    if (of && IsNumber(tokens, n - 2)) return NumberAt(tokens, n - 2);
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

/// An error word of the table in capitals (ERROR, FATAL, FEHLER, ERREUR, ОШИБКА), or followed by ":" ("Error:",
/// "error:", "Fatal:", "Fehler:", "Erreur :", "Ошибка:", "错误：", "エラー:") or "error" ("Fatal error") at the start,
/// after at most one bracket or star. A word of a script without letter case needs its ":".
bool StartsAsError(const std::vector<Token>& tokens) {
  size_t first = 0;
  if (IsPunct(tokens, 0, "[*(")) first = 1;
  if (first >= tokens.size() || !Has(tokens[first], failure_words::kErrorStart)) return false;
  const Token& word = tokens[first];
  const failure_words::LetterCase letterCase = failure_words::CaseOf(word.text);
  if (letterCase == failure_words::LetterCase::kCapitals) return true;
  const bool capitalOrLower =
      letterCase == failure_words::LetterCase::kNone || word.text.substr(1) == LowerText(word.text.substr(1));
  return capitalOrLower && (IsPunct(tokens, first + 1, ":") || IsWord(tokens, first + 1, {"ERROR"}));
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

/// The run-time texts of several words: the operating systems' signals, the C run-times' heap and stack reports
/// and abnormal ends, in the languages they are printed in. The last word may stand in the plural.
struct Phrase {
  std::string_view words[4];
  size_t size;
};
constexpr Phrase kRunTimePhrases[] = {
    {{"SEGMENTATION", "FAULT"}, 2},
    {{"ERREUR", "DE", "SEGMENTATION"}, 3},
    {{"VIOLACION", "DE", "SEGMENTO"}, 3},
    {{"ACCESS", "VIOLATION"}, 2},
    {{"PAGE", "FAULT"}, 2},
    {{"STACK", "OVERFLOW"}, 2},
    {{"STACK", "SMASHING"}, 2},
    {{"BUFFER", "OVERFLOW"}, 2},
    {{"BUFFER", "OVERRUN"}, 2},
    {{"HEAP", "BUFFER"}, 2},
    {{"HEAP", "CORRUPTION"}, 2},
    {{"DOUBLE", "FREE"}, 2},
    {{"USE", "AFTER", "FREE"}, 3},
    {{"MEMORY", "LEAK"}, 2},
    {{"OUT", "OF", "MEMORY"}, 3},
    {{"RUNTIME", "ERROR"}, 2},
    {{"RUN", "TIME", "ERROR"}, 3},
    {{"PURE", "VIRTUAL"}, 2},
    {{"TERMINATE", "CALLED"}, 2},
    {{"ABNORMAL", "TERMINATION"}, 2},
    {{"ABNORMAL", "PROGRAM", "TERMINATION"}, 3},
    {{"TERMINATED", "ABNORMALLY"}, 2},
    {{"IN", "AN", "UNUSUAL", "WAY"}, 4},
    {{"ILLEGAL", "INSTRUCTION"}, 2},
    {{"BUS", "ERROR"}, 2},
    {{"INTEGER", "OVERFLOW"}, 2},
    {{"POINT", "FLOTTANT"}, 2},
    {{"COMA", "FLOTANTE"}, 2},
};

/// The index after the run-time phrase that starts at `i` (its words may be joined by hyphens:
/// "heap-buffer-overflow"); 0 when none starts there.
size_t RunTimePhraseEnd(const std::vector<Token>& tokens, size_t i) {
  for (const auto& phrase : kRunTimePhrases) {
    size_t at = i;
    size_t matched = 0;
    for (size_t w = 0; w < phrase.size; ++w) {
      const std::string_view word = phrase.words[w];
      if (matched > 0 && IsPunct(tokens, at, "-")) ++at;
      if (!IsWordAt(tokens, at)) break;
      const std::string& upper = tokens[at].upper;
      const bool last = matched + 1 == phrase.size;
      if (upper != word && !(last && upper.size() == word.size() + 1 && upper.back() == 'S' &&
                             upper.compare(0, word.size(), word) == 0)) {
        break;
      }
      ++at;
      ++matched;
    }
    if (matched == phrase.size) return at;
  }
  return 0;
}

/// "[x] sum check" (after blanks and a list bullet): a check marked as failed.
bool StartsWithCrossedBox(const std::vector<Token>& tokens) {
  const size_t first = IsPunct(tokens, 0, "-*") ? 1 : 0;
  return IsPunct(tokens, first, "[") && IsWord(tokens, first + 1, {"X"}) && IsPunct(tokens, first + 2, "]") &&
         first + 3 < tokens.size() && tokens[first + 3].kind == Token::kWord;
}

/// A pass or a success denied ("not passed", "did not succeed", "could not complete", "not as expected", "nicht
/// bestanden", "n'a pas réussi", "no se pudo completar"), or a pass answered no ("Self-test passed: no").
bool DeniedSuccess(const std::vector<Token>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!IsSuccessWord(tokens[i])) continue;
    if (IsPassWord(tokens[i]) && IsPunct(tokens, i + 1, ":=") &&
        IsWord(tokens, i + 2, {"NO", "FALSE", "NEIN", "NON"}) && ClauseEndsAt(tokens, i + 3)) {
      return true;
    }
    if (DeniedAfter(tokens, i)) return true;
    for (size_t back = 1; back <= 3 && back <= i; ++back) {
      if (EndsClause(tokens, i - back)) break;
      if (DeniesAVerb(tokens, i - back)) return true;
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

// ---- expected versus got, should be versus is, want versus have ----

/// Where the words that name the expected value end at `i` ("expected", "should be", "want", "erwartet", "sollte",
/// "attendu", "devrait être", "esperado", "debería ser"; "instead of", "statt", "au lieu de", "en lugar de", after
/// which the expected value follows the actual one); 0 when they do not start there.
struct ExpectedWords {
  size_t end = 0;
  bool actualBefore = false;  // the form names no actual side of its own: the value before it is the actual one
};
ExpectedWords ExpectedWordsAt(const std::vector<Token>& tokens, size_t i) {
  if (IsWord(tokens, i, {"EXPECTED", "EXPECTING", "EXPECT", "ERWARTET", "ATTENDU", "ATTENDUE", "ESPERADO",
                         "ESPERADA", "ESPERABA"})) {
    return {i + 1, false};
  }
  if (IsWord(tokens, i, {"SHOULD"}) && IsWord(tokens, i + 1, {"BE"})) return {i + 2, true};
  if (IsWord(tokens, i, {"DEVRAIT"}) && IsWord(tokens, i + 1, {"ETRE"})) return {i + 2, true};
  if (IsWord(tokens, i, {"DEBERIA"}) && IsWord(tokens, i + 1, {"SER"})) return {i + 2, true};
  if (IsWord(tokens, i, {"WANT", "WANTED", "SOLLTE", "SOLL", "STATT"})) return {i + 1, true};
  if (IsWord(tokens, i, {"INSTEAD"}) && IsWord(tokens, i + 1, {"OF"})) return {i + 2, true};
  if (IsWord(tokens, i, {"AU"}) && IsWord(tokens, i + 1, {"LIEU"}) && IsWord(tokens, i + 2, {"DE"})) {
    return {i + 3, true};
  }
  if (IsWord(tokens, i, {"EN"}) && IsWord(tokens, i + 1, {"LUGAR"}) && IsWord(tokens, i + 2, {"DE"})) {
    return {i + 3, true};
  }
  return {};
}

/// True when the word at `i` names the actual value ("got", "actual", "received", "have", "found", "erhalten",
/// "obtenu", "obtenido", "se obtuvo"; "is" and "was" after "but" or a comma: "expected 5 but was 6").
bool IsActualWord(const std::vector<Token>& tokens, size_t i) {
  if (IsWord(tokens, i, {"GOT", "ACTUAL", "RECEIVED", "HAVE", "FOUND", "ERHALTEN", "BEKOMMEN", "OBTENU", "OBTENUE",
                         "RECU", "OBTENIDO", "OBTENIDA", "OBTUVO"})) {
    return true;
  }
  return IsWord(tokens, i, {"IS", "WAS", "IST", "WAR", "EST", "ES", "FUE"}) && i > 0 &&
         (IsPunct(tokens, i - 1, ",;") || IsWord(tokens, i - 1, {"BUT", "ABER", "MAIS", "PERO"}));
}

/// The text of a value from `at` (after a ":" or "="), up to the end of its clause or a word of the other side;
/// a closing "sein" ("sollte 5 sein") is no part of it.
std::string ValueFrom(const std::vector<Token>& tokens, size_t at) {
  if (IsPunct(tokens, at, ":=")) ++at;
  std::string value;
  std::string lastWord;
  for (; at < tokens.size() && !IsPunct(tokens, at, ",;|()"); ++at) {
    if (IsActualWord(tokens, at) || ExpectedWordsAt(tokens, at).end > 0 || IsWord(tokens, at, {"BUT"})) break;
    lastWord = tokens[at].upper;
    value += tokens[at].upper;
  }
  if (lastWord == "SEIN" && value.size() > lastWord.size()) value.resize(value.size() - lastWord.size());
  while (!value.empty() && (value.back() == '.' || value.back() == '!')) value.pop_back();
  return value;
}

/// The actual value a should-be form leaves before it: the value after the last "=", ":" or "is" before `i`
/// ("sum = 6 (should be 5)", "sum is 6, should be 5", "Sum(2, 3) = 6; want 5", "Summe: 6 statt 5").
std::string ValueBefore(const std::vector<Token>& tokens, size_t i) {
  for (size_t back = 1; back <= 8 && back <= i; ++back) {
    const size_t at = i - back;
    if (IsPunct(tokens, at, ":=") || IsWord(tokens, at, {"IS", "WAS", "IST", "EST", "ES"})) {
      return ValueFrom(tokens, at + 1);
    }
  }
  return {};
}

/// "expected 5, got 6", "Expected: 5 Actual: 6", "sum = 6 (should be 5)", "got 6, want 5", "Erwartet: 5, erhalten:
/// 6", "somme = 6 (devrait être 5)": a report when the two values differ.
bool ExpectedVersusGot(const std::vector<Token>& tokens) {
  // The first word of the actual side, found once: the line is read in one pass however many words it has.
  size_t actual = tokens.size();
  for (size_t j = 0; j < tokens.size() && actual == tokens.size(); ++j) {
    if (IsActualWord(tokens, j)) actual = j;
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    const ExpectedWords expected = ExpectedWordsAt(tokens, i);
    if (expected.end == 0) continue;
    const std::string want = ValueFrom(tokens, expected.end);
    // "Expected output follows", "want to run it": no value to compare.
    if (want.empty() || want.rfind("TO", 0) == 0) continue;
    std::optional<std::string> have;
    if (actual < tokens.size() && (actual < i || actual >= expected.end)) have = ValueFrom(tokens, actual + 1);
    if (!have && expected.actualBefore) have = ValueBefore(tokens, i);
    if (have && !have->empty()) return *have != want;
  }
  return false;
}

// ---- one word's verdict ----

/// A word of a setting's name that makes the family word after its ":" or "=" the setting's value ("Error policy:
/// abort", "panic = abort").
bool IsPolicyWord(const Token& t) {
  return IsCountWord(t) || (t.kind == Token::kWord && IsAny(t.upper, {"POLICY", "MODE", "ACTION", "STRATEGY",
                                                                     "BEHAVIOR", "BEHAVIOUR", "SETTING", "OPTION",
                                                                     "LEVEL"}));
}
bool IsPolicyValue(const std::vector<Token>& tokens, size_t i) {
  return i >= 2 && IsPunct(tokens, i - 1, ":=") && IsPolicyWord(tokens[i - 2]);
}

/// Words that name the input or the kind of check a word of a bad result is about ("invalid input handling",
/// "unexpected input test"), or what the program did with it ("invalid input rejected").
bool IsCheckKind(const Token& t) {
  return t.kind == Token::kWord &&
         IsAny(t.upper, {"HANDLING", "HANDLER", "TEST", "TESTS", "TESTING", "CASE", "CASES", "CHECK", "CHECKS", "PATH",
                         "REJECTED", "REFUSED", "IGNORED", "HANDLED", "CAUGHT", "SKIPPED", "ABGELEHNT", "REJETE",
                         "REJETEE", "RECHAZADO", "RECHAZADA"});
}
/// Verbs before a word of a bad result that make it the input they act on ("Rejects invalid arguments").
bool IsHandlingVerb(const Token& t) {
  return t.kind == Token::kWord &&
         IsAny(t.upper, {"REJECT", "REJECTS", "REJECTING", "REFUSE", "REFUSES", "REFUSING", "IGNORE", "IGNORES",
                         "IGNORING", "HANDLE", "HANDLES", "HANDLING", "CATCHES", "CATCHING", "DETECTS", "TESTING",
                         "CHECKING", "CHECKS", "TESTS"});
}

/// A word of a bad result reports unless it names the input of a check: after a handling verb, or before a check
/// kind, directly or after the one word it qualifies.
bool NegativeResultReports(const std::vector<Token>& tokens, size_t i) {
  for (size_t back = 1; back <= 2 && back <= i; ++back) {
    if (EndsClause(tokens, i - back)) break;
    if (IsHandlingVerb(tokens[i - back])) return false;
  }
  if (IsWordAt(tokens, i + 1) && IsCheckKind(tokens[i + 1])) return false;
  return !(IsWordAt(tokens, i + 1) && IsWordAt(tokens, i + 2) && IsCheckKind(tokens[i + 2]));
}

/// What the word at `i` says: a failure, a count of none, or nothing.
enum class WordVerdict { kNone, kFailure, kZeroCount };

WordVerdict JudgeWord(const std::vector<Token>& tokens, size_t i) {
  const Token& word = tokens[i];
  if (const size_t end = RunTimePhraseEnd(tokens, i); end > 0) {
    if (DeniedOrHypothetical(tokens, i)) return WordVerdict::kNone;
    if (IsPunct(tokens, end, ":=")) {
      if (const std::optional<long> count = CountAt(tokens, end + 1)) {
        return *count > 0 ? WordVerdict::kFailure : WordVerdict::kZeroCount;
      }
    }
    return WordVerdict::kFailure;
  }
  if (!IsCountWord(word) && !IsExceptionName(word)) return WordVerdict::kNone;
  if (InCompound(tokens, i) || DeniedOrHypothetical(tokens, i)) {
    return WordVerdict::kNone;  // a compound word, a denial or a description
  }
  if (IsCountWord(word)) {
    if (const std::optional<long> count = CountOf(tokens, i)) {
      return *count > 0 ? WordVerdict::kFailure : WordVerdict::kZeroCount;
    }
    const size_t value = LabelValueAt(tokens, i);
    if (value > 0 && IsSettingValue(tokens, value)) return WordVerdict::kNone;
  }
  if (IsPunct(tokens, i + 1, "=") || IsPolicyValue(tokens, i)) {
    return WordVerdict::kNone;  // a NAME=VALUE name, a setting's value
  }
  if (IsFailVerb(word) || IsRunTimeWord(word) || IsExceptionName(word)) return WordVerdict::kFailure;
  if (IsNegativeResult(word)) return NegativeResultReports(tokens, i) ? WordVerdict::kFailure : WordVerdict::kNone;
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

/// A word of failure that a line ending in a pass verdict names as the subject of a passing check: not a verb or
/// verdict of failure (fail, failed, KO, a symbol of failure), which says the check itself failed.
bool NamesASubject(const Token& t) { return !IsFailVerb(t) || IsSubjectVerb(t); }

bool ReportsFailureIn(std::string_view line) {
  const std::vector<Token> tokens = Tokens(WithSymbolWords(failure_words::WithAsciiPunctuation(line)));
  if (tokens.empty()) return false;
  if (IsAssertionFailure(line, tokens) || PassCountBelowTotal(tokens) || StartsWithCrossedBox(tokens) ||
      DeniedSuccess(tokens) || DeniedMatch(tokens) || ExpectedVersusGot(tokens)) {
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
