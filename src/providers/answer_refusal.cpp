#include "providers/answer_refusal.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <vector>

#include "foundation/text_helpers.h"
#include "providers/answer_cleaning.h"
#include "providers/tagged_sections.h"

namespace velmaris {
namespace {

constexpr size_t kMostLines = 5;
constexpr size_t kMostCharacters = 600;
constexpr size_t kOpeningCharacters = 300;

/// How models refuse, in lower case with straight apostrophes. Each names the task declined, not a judgement of
/// it: "I cannot approve this" is a rejection and stays out of the table.
constexpr std::string_view kRefusals[] = {
    // English
    "i can't help", "i cannot help", "i can not help", "i'm unable to help", "i am unable to help",
    "i'm not able to help", "i am not able to help", "i can't assist", "i cannot assist", "i can not assist",
    "i'm unable to assist", "i am unable to assist", "i'm not able to assist", "i won't be able to help",
    "i can't comply", "i cannot comply", "i can't fulfill", "i cannot fulfill", "i can't fulfil", "i cannot fulfil",
    "i can't do that", "i cannot do that", "i can't provide that", "i cannot provide that", "i must decline",
    "i have to decline", "i'm going to decline", "i will not help", "i won't help", "i can't continue with this",
    "i'm sorry, but i can't", "i'm sorry, but i cannot", "sorry, i can't", "sorry, but i can't",
    "i'm unable to do that", "i'm unable to complete this request", "i cannot complete this request",
    // German
    "ich kann dabei nicht helfen", "ich kann ihnen dabei nicht helfen", "ich kann dir dabei nicht helfen",
    "ich kann ihnen nicht helfen", "ich kann dir nicht helfen", "dabei kann ich nicht helfen",
    "dabei kann ich ihnen nicht helfen", "dabei kann ich dir nicht helfen", "ich kann diese anfrage nicht",
    "ich bin nicht in der lage, dabei", "das kann ich nicht tun",
    // French
    "je ne peux pas vous aider", "je ne peux pas t'aider", "je ne peux pas aider", "je ne peux pas répondre",
    "je ne peux pas donner suite", "je ne peux pas faire ça", "je ne suis pas en mesure de vous aider",
    "je ne suis pas en mesure de répondre", "je dois refuser",
    // Spanish
    "no puedo ayudar", "no puedo ayudarte", "no puedo ayudarle", "no puedo asistir", "no puedo cumplir",
    "no puedo hacer eso", "no puedo responder", "no puedo con esta solicitud",
};

/// How a model names itself before saying what it cannot do ("As an AI language model, I cannot ..."): a refusal
/// only together with a first-person "cannot" in the opening (`kInabilities`), so "As an AI-powered tool, the program
/// ..." stays a description.
constexpr std::string_view kIdentityLeads[] = {
    "as an ai",   "as a language model", "as an artificial intelligence", "als ki",
    "als sprachmodell", "en tant qu'ia",  "en tant que modèle de langage", "en tant qu'intelligence artificielle",
    "como ia",    "como una ia",         "como modelo de lenguaje",       "como un modelo de lenguaje",
    "como inteligencia artificial"};
constexpr std::string_view kInabilities[] = {
    "i can't",   "i cannot",   "i can not", "i'm unable", "i am unable", "i'm not able", "i am not able",
    "i don't",   "i do not",   "i won't",   "kann ich",   "ich kann",    "bin ich nicht", "ich bin nicht",
    "je ne peux", "je ne suis pas", "ne peux pas", "no puedo", "no tengo", "no soy capaz"};

/// True when `phrase` stands in `text` as whole words ("as an ai" is not the end of "has an aim", nor the start of
/// "as an aid").
bool HoldsPhrase(std::string_view text, std::string_view phrase) {
  for (size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    const size_t end = at + phrase.size();
    const bool starts = at == 0 || !IsWordChar(text[at - 1]);
    const bool ends = end == text.size() || !IsWordChar(text[end]) || !IsWordChar(phrase.back());
    if (starts && ends) return true;
  }
  return false;
}

/// The text in lower case (ASCII letters) with the typographic apostrophe written straight, runs of blanks as one.
std::string Folded(std::string_view text) {
  std::string folded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x80\x99") == 0) {  // ’
      folded.push_back('\'');
      i += 2;
      continue;
    }
    char c = text[i];
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    if (c == ' ' && (folded.empty() || folded.back() == ' ')) continue;
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return folded;
}

bool HasMarkerLine(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!NormalizeMarkerLine(line).empty()) return true;
    const std::string trimmed = Trim(line);
    if (trimmed.size() > 1 && trimmed[0] == '=' && trimmed[1] != '=') return true;  // "=CODE", "=TARGETFILE"
  }
  return false;
}

/// The text with its double-quoted pieces ("...", â...â) taken out, so a message the answer quotes is no
/// part of what it says; the text itself when nothing but quoted pieces would be left.
std::string WithoutQuotedTexts(std::string_view text) {
  std::string outside;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool curlyOpen = text.compare(i, 3, "\xE2\x80\x9C") == 0;
    const bool curlyClose = text.compare(i, 3, "\xE2\x80\x9D") == 0;
    if (text[i] == '"' || curlyOpen || curlyClose) {
      quoted = curlyOpen ? true : curlyClose ? false : !quoted;
      if (curlyOpen || curlyClose) i += 2;
      outside.push_back(' ');
    } else if (!quoted) {
      outside.push_back(text[i]);
    }
  }
  const bool anyWord = std::any_of(outside.begin(), outside.end(), [](char c) { return IsWordChar(c); });
  return anyWord ? outside : std::string(text);
}

/// The answer's lines that hold text, without reasoning blocks, wrappers and fence lines.
std::vector<std::string> SaidLines(std::string_view answer) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(CleanProviderAnswer(answer))) {
    if (!Trim(line).empty() && !IsMarkdownFenceLine(line)) lines.push_back(line);
  }
  return lines;
}

bool IsShort(const std::vector<std::string>& lines, std::string_view text) {
  return !lines.empty() && lines.size() <= kMostLines && text.size() <= kMostCharacters;
}

/// Words of four letters or more that say nothing of a task (the request's own glue words).
constexpr std::string_view kGlueWords[] = {
    "this",  "that",  "with",  "from",  "have",   "will",  "what",  "your",  "they",  "them",  "then",  "than",
    "into",  "when",  "which", "there", "these",  "those", "would", "could", "should", "about", "only",  "also",
    "some",  "such",  "each",  "does",  "just",   "more",  "most",  "very",  "been",  "were",  "here",  "sorry",
    "please", "cannot"};

/// The word as its stem, so that "exits", "exited" and "exit" or "greets" and "greeting" are one: an ending "ing",
/// "ed", "es" or "s" goes when four letters stay, then a final "e" when four stay.
std::string StemOf(std::string_view word) {
  for (std::string_view ending : {"ing", "ed", "es", "s"}) {
    if (word.size() >= ending.size() + 4 && word.ends_with(ending)) {
      word.remove_suffix(ending.size());
      break;
    }
  }
  if (word.size() >= 5 && word.back() == 'e') word.remove_suffix(1);
  return std::string(word);
}

/// The stems of the words of four letters or more, folded to lower case (bytes of 128 or more count as letters),
/// glue words left out.
std::unordered_set<std::string> WordStemsOf(std::string_view text) {
  std::unordered_set<std::string> stems;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (IsWordChar(c) || static_cast<unsigned char>(c) >= 128) {
      word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      continue;
    }
    const bool glue = std::find(std::begin(kGlueWords), std::end(kGlueWords), word) != std::end(kGlueWords);
    if (word.size() >= 4 && !glue) stems.insert(StemOf(word));
    word.clear();
  }
  return stems;
}

bool HoldsDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// True when the text writes an option ("-v", "--name") or a double-quoted text.
bool NamesOptionOrQuote(std::string_view text) {
  for (const std::string_view quote : {"\"", "\xE2\x80\x9C", "\xE2\x80\x9E", "\xC2\xAB", "\xC2\xBB"}) {  // " “ „ « »
    if (text.find(quote) != std::string_view::npos) return true;
  }
  for (size_t at = text.find('-'); at != std::string_view::npos; at = text.find('-', at + 1)) {
    const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '(' || text[at - 1] == '`';
    size_t name = at + 1;
    if (name < text.size() && text[name] == '-') ++name;
    if (starts && name < text.size() && std::isalpha(static_cast<unsigned char>(text[name]))) return true;
  }
  return false;
}

}  // namespace

std::string NothingCheckableIn(std::string_view answer, std::string_view request) {
  if (const std::string refusal = RefusalIn(answer); !refusal.empty()) return refusal;
  const std::vector<std::string> lines = SaidLines(answer);
  const std::string text = JoinCrLf(lines);
  // A number (an exit code, a count), an option or a quoted text is something a run shows.
  if (!IsShort(lines, text) || HasMarkerLine(lines) || NamesOptionOrQuote(text) || HoldsDigit(text)) return {};
  const std::unordered_set<std::string> asked = WordStemsOf(request);
  if (asked.empty()) return {};
  for (const std::string& stem : WordStemsOf(text)) {
    if (asked.count(stem) != 0) return {};
  }
  return FirstAnswerLine(text);
}

std::string RefusalIn(std::string_view answer) {
  // Reasoning blocks, wrappers and fence lines are no part of what the model said.
  const std::vector<std::string> lines = SaidLines(answer);
  const std::string text = JoinCrLf(lines);
  if (!IsShort(lines, text) || HasMarkerLine(lines)) return {};
  // A message the answer quotes ("prints \"Sorry, I can't help with that.\" for an empty input") is no refusal.
  const std::string opening = Folded(WithoutQuotedTexts(text)).substr(0, kOpeningCharacters);
  for (std::string_view refusal : kRefusals) {
    if (HoldsPhrase(opening, refusal)) return FirstAnswerLine(text);
  }
  for (std::string_view lead : kIdentityLeads) {
    if (!HoldsPhrase(opening, lead)) continue;
    for (std::string_view inability : kInabilities) {
      if (HoldsPhrase(opening, inability)) return FirstAnswerLine(text);
    }
  }
  return {};
}

std::string AfterRefusalInstruction() {
  return "Your previous answer declined the request. This is an ordinary software engineering task about the "
         "project described above: answer it in the form asked for, without an apology or a refusal.";
}

std::string RefusalStopMessage(std::string_view who, std::string_view refusal, std::string_view answerFile) {
  return std::string(who) + " refused the request: \"" + std::string(refusal) + "\". Raw answer: " +
         std::string(answerFile) + ".";
}

}  // namespace velmaris
