#include "definition/definition_stage.h"

#include <algorithm>

#include "definition/prompt_tiers.h"
#include "definition/stage_prompt.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/answer_cleaning.h"
#include "providers/answer_refusal.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace detail {

namespace {

/// What the completion and readiness gates of a MinGW C program need the refined description to say, and no more:
/// the self-test command, the printed texts as quoted, the usage text and non-zero exit on an unknown argument.
constexpr std::string_view kCheckedProgramBlock =
    "The finished program is checked by running it, so the refined description must say what a run shows. "
    "Give the program a --self-test command that runs the whole program and exits with code 0. Write every text "
    "the program prints exactly as it appears, in double quotes. Give the usage text the program prints for an "
    "unknown argument, and say that it then exits with a non-zero code.";

}  // namespace

std::string BuildDefinitionPrompt(std::string_view rawDescription, std::string_view boardReworkGuidance) {
  std::string prompt =
      "Rewrite the following project description so it becomes shorter, clearer, and more precise while "
      "preserving intent. Return only the refined description text.";
  if (IsMinGWCProject()) prompt += " " + std::string(kCheckedProgramBlock);
  detail::AppendTemplateAndReworkBlocks(prompt, boardReworkGuidance);
  if (IsBmadEnabled()) return ApplyBmadDefinitionTemplate(EffectiveBmadTier(), prompt, rawDescription);
  detail::AppendDescription(prompt, rawDescription);
  return prompt;
}

}  // namespace detail

namespace {

constexpr std::string_view kPlainTextAgain =
    "\r\n\r\nReturn the refined description as plain text only: no tags, no code fences and no JSON.";

constexpr std::string_view kWholeTextAgain =
    "\r\n\r\nYour previous answer stopped in the middle of a sentence. Return the whole refined description, "
    "every sentence complete, as plain text only.";

/// Words a sentence cannot end on: articles, conjunctions, possessives and prepositions that need what follows.
constexpr std::string_view kWordsThatNeedMore[] = {
    "a",    "an",   "the",  "and",  "or",  "but",     "nor",    "if",     "because", "unless", "whether",
    "than", "of",   "to",   "with", "from", "into",   "onto",   "via",    "its",     "their",  "your",
    "our",  "my",   "such", "each", "every", "whose", "although"};

/// The English words of two letters; another lower-case fragment of two letters after a word ("with co") is the
/// start of a word that was cut.
constexpr std::string_view kTwoLetterWords[] = {"am", "an", "as", "at", "be", "by", "do", "go", "he", "if", "in",
                                                "is", "it", "me", "my", "no", "of", "ok", "on", "or", "so", "to",
                                                "up", "us", "we", "id", "io", "os", "ui", "vs", "ms", "kb", "mb",
                                                "gb", "tb"};

bool IsLowerAsciiWord(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool IsLetterWord(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

template <size_t N>
bool InTable(const std::string_view (&table)[N], std::string_view word) {
  return std::find(std::begin(table), std::end(table), word) != std::end(table);
}

/// A line of code: indented, fenced or a table row, whose end says nothing of a sentence.
bool IsCodeLine(std::string_view raw, std::string_view line) {
  if (raw.substr(0, 4) == "    " || (!raw.empty() && raw.front() == '\t')) return true;
  return line.substr(0, 3) == "```" || line.front() == '|';
}

/// Double quotes of the line that are not escaped by a backslash.
size_t UnescapedQuotes(std::string_view line) {
  size_t count = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      ++count;
    }
  }
  return count;
}

size_t CountOf(std::string_view text, std::string_view piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

/// True when the line leaves a double quote or a bracket open. Curly and low quotes pair in each language's own way
/// (“…”, „…“, „…”, »…«, «…»), so an odd count of them is an open quote.
bool LeavesQuoteOrBracketOpen(std::string_view line) {
  if (UnescapedQuotes(line) % 2 == 1) return true;
  const size_t curly = CountOf(line, "\xE2\x80\x9C") + CountOf(line, "\xE2\x80\x9D") +
                       CountOf(line, "\xE2\x80\x9E");                                  // “ ” „
  const size_t angled = CountOf(line, "\xC2\xAB") + CountOf(line, "\xC2\xBB");  // « »
  if (curly % 2 == 1 || angled % 2 == 1) return true;
  int open = 0;
  for (char c : line) {
    if (c == '(' || c == '[' || c == '{') ++open;
    if ((c == ')' || c == ']' || c == '}') && open > 0) --open;
  }
  return open > 0;
}

/// True when the text's last bytes are the start of a UTF-8 character whose other bytes are missing.
bool EndsInHalfCharacter(std::string_view text) {
  size_t continuation = 0;
  size_t at = text.size();
  while (at > 0 && continuation < 4 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) {
    --at;
    ++continuation;
  }
  if (at == 0) return continuation > 0;
  const auto lead = static_cast<unsigned char>(text[at - 1]);
  if (lead < 0x80) return continuation > 0;
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return continuation + 1 < length;
}

/// True when the line's last word was plainly cut: a word that needs more after it ("and", "the", "with"), or a
/// lower-case fragment of two letters that is no word, after a word ("exits with co").
bool EndsOnCutWord(std::string_view line) {
  const size_t space = line.find_last_of(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view last = line.substr(space + 1);
  if (!IsLowerAsciiWord(last)) return false;
  if (InTable(kWordsThatNeedMore, last)) return true;
  if (last.size() != 2 || InTable(kTwoLetterWords, last)) return false;
  const std::string before = TrimLine(line.substr(0, space));
  const size_t previousStart = before.find_last_of(' ');
  return IsLetterWord(previousStart == std::string::npos ? before : before.substr(previousStart + 1));
}

/// An answer that stops in the middle of a sentence although its server said it was complete: only what is plainly
/// cut counts: its last line ends with a comma, a semicolon, a colon or a hyphen, leaves a double quote or a bracket
/// open, ends in half a character or on a cut word (`EndsOnCutWord`). A last sentence without its full stop ("...
/// and 1 on any failure") is whole, and so is a headline.
bool StopsMidSentence(std::string_view answer) {
  const size_t first = answer.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  const std::string text(answer.substr(first, answer.find_last_not_of(" \t\r\n") + 1 - first));
  const size_t lineStart = text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1;
  const std::string_view raw = std::string_view(text).substr(lineStart);
  const std::string line = TrimLine(raw);
  if (line.empty()) return false;
  if (EndsInHalfCharacter(line)) return true;
  if (std::string_view(",;:-").find(line.back()) != std::string_view::npos) return true;
  if (LeavesQuoteOrBracketOpen(line)) return true;
  return !IsCodeLine(raw, line) && EndsOnCutWord(line);
}

/// What makes a definition answer no description, as the start of a sentence: a wrapper still in it after
/// cleaning, an answer that is none (a tool call, a repetition loop, the prompt echoed back), or one cut off in
/// the middle of a sentence; empty for a description.
std::string DefinitionAnswerFault(std::string_view answer, std::string_view prompt) {
  if (const std::string left = WrapperLeftIn(answer); !left.empty()) {
    return "The answer still holds " + left + " after its wrappers were removed";
  }
  if (const std::string fault = AnswerFault(answer, prompt); !fault.empty()) return "The provider returned " + fault;
  if (StopsMidSentence(answer)) return "The provider returned an answer that stops in the middle of a sentence";
  return {};
}

/// The refusal a definition answer is. A MinGW C program's definition says what its runs show (an option, a quoted
/// text, the brief's own words), so there a short answer holding none of them is a refusal in any language.
std::string RefusalOf(std::string_view answer, std::string_view rawDescription) {
  return detail::IsMinGWCProject() ? NothingCheckableIn(answer, rawDescription) : RefusalIn(answer);
}

}  // namespace

bool RefineDefinition(std::string& message, std::string_view boardReworkGuidance) {
  const std::string rawDescription = ReadTextFile(UserDescriptionPath());
  if (Trim(rawDescription).empty()) {
    message = "Write the raw description first.";
    return false;
  }

  const int index = CheckStageProvider("Definition", message);
  if (index == 0) return false;

  const std::string prompt = detail::BuildDefinitionPrompt(rawDescription, boardReworkGuidance);
  std::string answer;
  std::string error;
  int code = RunProviderPrompt(index, Provider(index).WorkingDir.str(), prompt, answer, error);
  // A refusal in any language ("I can't help with that.", or a short answer holding nothing a run could check), a
  // description that still holds a wrapper after cleaning (a tag, a fence, JSON, a chat-template token), an answer
  // that is none (a repetition loop, the prompt echoed back), or one that stops in the middle of a sentence though
  // its server called it complete, is no description: asked once more, and never stored.
  const bool refused = !RefusalOf(answer, rawDescription).empty();
  if (!TrimLine(answer).empty() && (refused || !DefinitionAnswerFault(answer, prompt).empty())) {
    const std::string again = refused                    ? "\r\n\r\n" + AfterRefusalInstruction()
                              : StopsMidSentence(answer) ? std::string(kWholeTextAgain)
                                                         : std::string(kPlainTextAgain);
    code = RunProviderPrompt(index, Provider(index).WorkingDir.str(), prompt + again, answer, error);
  }
  if (TrimLine(answer).empty()) {
    message = "Definition refinement failed. " + error + " ExitCode=" + std::to_string(code);
    return false;
  }
  const std::string refusal = RefusalOf(answer, rawDescription);
  const std::string fault = refusal.empty() ? DefinitionAnswerFault(answer, prompt) : std::string();
  if (!refusal.empty() || !fault.empty()) {
    const std::string refusedPath = RefinedDescriptionPath() + ".refused.txt";
    WriteTextFile(refusedPath, RedactSecrets(answer) + "\r\n");
    message = refusal.empty() ? "Definition refinement failed. " + fault + ", so it was not stored. First line: \"" +
                                    FirstAnswerLine(answer) + "\". Raw answer: " + refusedPath + "."
                              : "Definition refinement failed, so nothing was stored. " +
                                    RefusalStopMessage("The definition provider", refusal, refusedPath);
    return false;
  }

  // A provider answer is outside text: a key it echoes back never reaches the workspace.
  if (!WriteTextFile(RefinedDescriptionPath(), RedactSecrets(answer) + "\r\n")) {
    message = "Could not write " + RefinedDescriptionPath() + ".";
    return false;
  }
  message = "Refined description written with " + AnsweringProviderName(index) + ".";
  AppendLogLine(JoinPath(ProjectLogsFolder(), "definition.log"), message);
  return true;
}

}  // namespace velmaris
