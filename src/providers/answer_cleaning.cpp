#include "providers/answer_cleaning.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

struct TagPair {
  std::string_view open;
  std::string_view close;
};

constexpr std::array<TagPair, 6> kReasoningBlocks = {{
    {"<think>", "</think>"},
    {"<thinking>", "</thinking>"},
    {"<reasoning>", "</reasoning>"},
    {"<analysis>", "</analysis>"},
    {"<scratchpad>", "</scratchpad>"},
    {"<thought>", "</thought>"},
}};

constexpr std::array<std::string_view, 6> kAnswerPhrases = {
    "final answer:", "final response:", "text to return:", "final text:", "final:", "answer:"};

constexpr std::string_view kTargetFileMarker = "===TARGETFILE===";


bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}


// The answer from its "===TARGETFILE===" line on, or nothing when there is no such line.
bool CutAtTargetFileLine(std::string& answer) {
  const size_t offset = LineOffsetOf(answer, kTargetFileMarker);
  if (offset == 0) return false;
  answer.erase(0, offset - 1);
  return true;
}

}  // namespace

size_t LineOffsetOf(std::string_view text, std::string_view marker) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (UpperText(TrimLine(text.substr(start, end - start))) == marker) return start + 1;
    if (end == text.size()) break;
    start = end + 1;
  }
  return 0;
}

std::string TextAfterLastPhrase(std::string_view text, std::string_view phrase) {
  if (phrase.empty()) return {};
  const size_t at = LowerText(text).rfind(phrase);
  if (at == std::string::npos) return {};
  return std::string(text.substr(at + phrase.size()));
}

// One pass over the text, compacting in place. The kept text lies in [0, kept); the text not yet
// looked at in [next, size). Removing a block only shortens the text, so kept <= next always holds.
// After a removal the last few kept characters are moved back in front of `next`, so that a tag
// formed across the join is found as the repeated search over the whole text would find it.
std::string StripTaggedBlocks(std::string_view text, std::string_view openTag, std::string_view closeTag) {
  if (openTag.empty() || closeTag.empty()) return std::string(text);
  std::string original(text);
  std::string lower = LowerText(text);
  const size_t overlap = std::max(openTag.size(), closeTag.size()) - 1;
  size_t kept = 0;
  size_t next = 0;
  bool openTagLeft = true;

  auto keepRange = [&](size_t from, size_t to) {
    if (from != kept) {
      std::memmove(&original[kept], &original[from], to - from);
      std::memmove(&lower[kept], &lower[from], to - from);
    }
    kept += to - from;
  };

  while (true) {
    if (kept < next) {
      const size_t back = std::min(kept, overlap);
      std::memmove(&original[next - back], &original[kept - back], back);
      std::memmove(&lower[next - back], &lower[kept - back], back);
      kept -= back;
      next -= back;
    }
    const size_t open = openTagLeft ? lower.find(openTag, next) : std::string::npos;
    if (open == std::string::npos) openTagLeft = false;
    const size_t close = lower.find(closeTag, next);
    if (close == std::string::npos) break;
    if (open != std::string::npos && open < close) {
      keepRange(next, open);
      next = close + closeTag.size();
    } else if (open == std::string::npos) {
      kept = 0;  // the block opened before the answer: everything up to its end goes
      next = close + closeTag.size();
    } else {
      break;  // a close tag before the first open tag stops the removal
    }
  }
  keepRange(next, original.size());
  original.resize(kept);
  return original;
}

std::string CleanProviderAnswer(std::string_view text) {
  std::string answer = StripTrailingNewlines(text);
  if (IsBlank(answer)) return answer;

  if (!CutAtTargetFileLine(answer)) {
    for (const TagPair& block : kReasoningBlocks) answer = StripTaggedBlocks(answer, block.open, block.close);
    if (!CutAtTargetFileLine(answer)) {
      for (std::string_view phrase : kAnswerPhrases) {
        std::string after = TextAfterLastPhrase(answer, phrase);
        if (!IsBlank(after)) {
          answer = std::move(after);
          break;
        }
      }
    }
  }

  answer = StripTrailingNewlines(answer);
  const size_t first = answer.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : answer.substr(first);
}

}  // namespace velmaris
