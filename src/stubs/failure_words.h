#pragma once
// The words the failure rule reads (failure_reports.h), one table per language, and how a line's letters are
// read in every script: which characters make words, a word folded to capitals without accents ("échoué" ECHOUE,
// "başarısız" BASARISIZ, "провален" ПРОВАЛЕН), the punctuation of other scripts read as its ASCII form ("：" ":",
// "。" ".", "،" ","), and the words of scripts written without blanks (Chinese, Japanese, Korean endings, Thai)
// found inside a run of letters. The table is read once, the first time a word is looked up.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris::failure_words {

/// What a word may be in a report of a failed check; a word may belong to several families.
enum Family : uint32_t {
  kFailVerb = 1u << 0,         // a verb or verdict of failure ("failed", "fehlgeschlagen", "失败", "başarısız")
  kSubjectVerb = 1u << 1,      // a verdict word that a passing line names as its subject ("wrong argument: PASS")
  kFailNoun = 1u << 2,         // a noun of failure, a report as a heading or verdict ("failure", "exception")
  kNegativeResult = 1u << 3,   // a bad result ("incorrect", "invalid", "неверно")
  kRunTime = 1u << 4,          // a run-time report in one word ("panicked", "Speicherzugriffsfehler")
  kError = 1u << 5,            // an error, counted ("2 errors", "ошибок: 0")
  kErrorStart = 1u << 6,       // an error word that makes an error line at the line's start ("ERROR:", "Ошибка:")
  kCountedException = 1u << 7, // the plural of an exception, counted ("2 exceptions")
  kPass = 1u << 8,             // a pass verdict ("PASS", "OK", "bestanden", "通过")
  kSuccess = 1u << 9,          // a success or correct result that a denial turns into a failure ("succeed")
  kCounted = 1u << 10,         // a noun between a count and its word ("3 tests failed", "3 个测试失败")
  kOccurrence = 1u << 11,      // says where or when after a noun of failure ("failure in stage 2")
  kDenial = 1u << 12,          // denies what follows in its clause ("no failures", "keine Fehler", "没有错误")
  kVerbDenial = 1u << 13,      // denies a verb after it ("did not pass", "не пройден", "未通过")
  kPostDenial = 1u << 14,      // denies what stands before it ("ошибок нет", "hata yok", "エラーなし", "पास नहीं")
  kHypothetical = 1u << 15,    // makes its clause a description ("exits 1 if a check fails")
  kNoneValue = 1u << 16,       // a value that says none ("Errors: none", "失败：无")
  kSettingValue = 1u << 17,    // a value that names a setting ("Exceptions: enabled")
};

/// The families of a word folded with `Folded`; 0 for a word the table does not hold.
uint32_t FamiliesOf(std::string_view folded);

/// The word in capitals without its accents: ASCII, Latin letters with accents (Latin-1, Latin Extended-A, the
/// Romanian and Vietnamese hooked letters), Greek and Cyrillic; letters of scripts without case are kept.
std::string Folded(std::string_view word);

/// Whether a word is written in a script with letter case, and then whether it holds a small letter.
enum class LetterCase { kNone, kCapitals, kSmallLetters };
LetterCase CaseOf(std::string_view word);

/// How the character at `at` takes part in a word.
enum class LetterKind { kNone, kSpaced, kUnspaced };
struct Letter {
  LetterKind kind = LetterKind::kNone;
  size_t size = 1;  // its bytes; 1 for a byte that starts no UTF-8 character
};
/// The character at `at`: a word character of a script written with blanks between words (ASCII letters, digits
/// and "_", Latin, Greek, Cyrillic, Hebrew, Arabic, Devanagari, Bengali), of a script written without them (Han,
/// kana, Hangul, Thai), or none (punctuation, symbols, blanks).
Letter LetterAt(std::string_view text, size_t at);

/// The bytes of the longest table word of a script without blanks that starts at `at` and ends by `end`; 0 when
/// none does.
size_t UnspacedWordAt(std::string_view text, size_t at, size_t end);

/// The line with the punctuation, digits and blanks of other scripts in their ASCII form (the full-width forms,
/// "、" and "。", Arabic, Persian, Devanagari and Bengali digits and marks, the no-break and ideographic spaces).
std::string WithAsciiPunctuation(std::string_view line);

}  // namespace velmaris::failure_words
