#include "providers/answer_cleaning.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

struct CleanCase {
  const char* title;
  const char* answer;
  const char* cleaned;
};

TEST(CleanProviderAnswer, RemovesReasoningAndLeadInPhrases) {
  const CleanCase cases[] = {
      {"think block then final answer", "<think>let me see</think>\r\nFinal answer: 42", "42"},
      {"last occurrence of the first phrase that gives text", "The answer: 7\nFinal: 8", "8"},
      {"stray close tag at the start", "Plan first.</think>The refined text.", "The refined text."},
      {"line break at the start stays", "</think>\nThe refined text.", "\nThe refined text."},
      {"unclosed think block stays whole", "<think>still thinking\nresult", "<think>still thinking\nresult"},
      {"tags in any case, every kind", "<THINK>a</Think><Reasoning>b</REASONING>Text<scratchpad>c</scratchpad>",
       "Text"},
      {"several blocks of one kind", "<think>1</think>A<think>2</think>B", "AB"},
      {"close before open stops", "A</analysis>B<analysis>C", "A</analysis>B<analysis>C"},
      {"trailing breaks and leading blanks", "\t  Plain answer\r\n\r\n", "Plain answer"},
      {"leading line break stays", "\r\n  text", "\r\n  text"},
      {"phrase with nothing after it gives no text", "Answer: 5\nFinal answer:", "Answer: 5\nFinal answer:"},
      {"blank answer stays blank", "   \r\n", "   "},
      {"empty answer", "", ""},
  };
  for (const CleanCase& c : cases) {
    EXPECT_EQ(CleanProviderAnswer(c.answer), c.cleaned) << c.title;
  }
}

TEST(CleanProviderAnswer, CodeAnswerKeepsEverythingFromTheTargetFileMarker) {
  for (const char* eol : {"\r\n", "\n"}) {
    const std::string e = eol;
    const std::string code = "===TARGETFILE===" + e + "40_Source\\main.c" + e + "===CODE===" + e +
                             "<think>kept</think> Final answer: kept" + e;
    EXPECT_EQ(CleanProviderAnswer("Here is the code." + e + "Some prose." + e + code),
              code.substr(0, code.size() - e.size()));
  }
  // The marker line is looked for before and again after the reasoning blocks are removed.
  EXPECT_EQ(CleanProviderAnswer("<think>\n===TARGETFILE===\n</think>\nx"), "===TARGETFILE===\n</think>\nx");
  EXPECT_EQ(CleanProviderAnswer("Intro\n  ===TARGET<think>.</think>FILE===\nFinal answer: code"),
            "===TARGETFILE===\nFinal answer: code");
}

TEST(StripTaggedBlocks, FindsTagsFormedAcrossARemovedBlock) {
  // Removing the inner block joins "<thi" and "nk>" into a new open tag, as the repeated search would.
  EXPECT_EQ(StripTaggedBlocks("a<thi<think>x</think>nk>b</think>c", "<think>", "</think>"), "ac");
  EXPECT_EQ(StripTaggedBlocks("no tags here", "<think>", "</think>"), "no tags here");
  EXPECT_EQ(StripTaggedBlocks("x</think>y</think>z", "<think>", "</think>"), "z");
}

// The removal as written: search the whole text again after every change.
std::string StripTaggedBlocksByRepeatedSearch(std::string text, const std::string& open, const std::string& close) {
  while (true) {
    const std::string lower = LowerText(text);
    const size_t a = lower.find(open);
    const size_t b = lower.find(close);
    if (b == std::string::npos) return text;
    if (a != std::string::npos && a < b) {
      text.erase(a, b + close.size() - a);
    } else if (a == std::string::npos) {
      text.erase(0, b + close.size());
    } else {
      return text;
    }
  }
}

TEST(StripTaggedBlocks, MatchesTheRepeatedSearchOnRandomTexts) {
  const char* pieces[] = {"<think>", "</think>", "<THINK>", "</Think>", "<thi", "nk>", "</", "a", "B", "\r\n"};
  std::mt19937 random(20261214);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    EXPECT_EQ(StripTaggedBlocks(text, "<think>", "</think>"),
              StripTaggedBlocksByRepeatedSearch(text, "<think>", "</think>"))
        << text;
  }
}

TEST(LineOffsetOf, FindsTheFirstMatchingLine) {
  EXPECT_EQ(LineOffsetOf("ab\r\n  ===targetfile===\r\n", "===TARGETFILE==="), 5u);
  EXPECT_EQ(LineOffsetOf("===TARGETFILE===", "===TARGETFILE==="), 1u);
  EXPECT_EQ(LineOffsetOf("x ===TARGETFILE===", "===TARGETFILE==="), 0u);
  EXPECT_EQ(LineOffsetOf("", "===TARGETFILE==="), 0u);
}

TEST(TextAfterLastPhrase, KeepsTheTextsOwnCase) {
  EXPECT_EQ(TextAfterLastPhrase("ANSWER: One. answer: Two", "answer:"), " Two");
  EXPECT_EQ(TextAfterLastPhrase("nothing", "answer:"), "");
}

}  // namespace
}  // namespace velmaris
