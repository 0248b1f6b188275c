/*
 * Feeds sample model answers to the cleaning functions and compares what comes back exactly:
 * reasoning, chat tokens, fences, chatter and other wrappers must go while the answer's own text
 * stays. Many tests are tables of inputs with the expected text beside them. Answers built from
 * marker lines are checked through ExtractMarkerSection, so what counts there is the section a
 * later reader gets. AnswerFault and WrapperLeftIn report by string, an empty one meaning nothing
 * was found. StripTaggedBlocks is also compared with a slower reference version on random texts.
 * The tests share no state, so they can run in any order.
 */
#include "providers/answer_cleaning.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/text_helpers.h"
#include "providers/tagged_sections.h"

namespace velmaris {
namespace {

// One row of the first table. The expected text is exact, blanks and line breaks included, since
// several rows differ in nothing else.
struct CleanCase {
  const char* title;
  const char* answer;
  const char* cleaned;
};

TEST(CleanProviderAnswer, RemovesReasoningAndLeadInPhrases) {
  // The rows fix the edges of the cleaning. Line breaks at the end go and those at the start stay,
  // as LF; blanks before the first word go, but an answer of blanks alone keeps them. A think
  // block without its close tag is left whole here, and a lead-in phrase with nothing after it
  // must not empty the answer, so "Answer: 5\nFinal answer:" comes back unchanged.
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
      {"leading line break stays (as LF)", "\r\n  text", "\n  text"},
      {"phrase with nothing after it gives no text", "Answer: 5\nFinal answer:", "Answer: 5\nFinal answer:"},
      {"blank answer stays blank", "   \r\n", "   "},
      {"empty answer", "", ""},
  };
  for (const CleanCase& c : cases) {
    // The returned string is compared with the C string by content. EXPECT_EQ lets the loop go on
    // after a mismatch, so one run lists each failing row by its title.
    EXPECT_EQ(CleanProviderAnswer(c.answer), c.cleaned) << c.title;
  }
}

TEST(CleanProviderAnswer, CodeAnswerKeepsEverythingFromTheTargetFileMarker) {
  // CR LF and LF line ends alike (the answer comes back with LF), in each form of the marker line.
  struct MarkerCase {
    // The marker line as the model writes it, with its blanks and emphasis.
    const char* line;
    // The same line as it must come back: blanks and asterisks are gone, but the letters keep
    // their case, so "=TargetFile" does not become "=TARGETFILE".
    const char* read;
  };
  // Two line ends times three marker forms give six answers, and the expected text has LF in all
  // of them.
  for (const char* eol : {"\r\n", "\n"}) {
    const std::string e = eol;
    for (const MarkerCase& m : {MarkerCase{"===TARGETFILE===", "===TARGETFILE==="},
                                MarkerCase{"=TARGETFILE", "=TARGETFILE"},
                                MarkerCase{"  **=TargetFile**\t", "=TargetFile"}}) {
      // The text after the marker holds a think block and a "Final answer:" phrase on purpose. In
      // a prose answer both would be removed; here they are part of the code, and losing them
      // would damage the file to be written.
      const std::string rest = "40_Source\\main.c" + e + "===CODE===" + e + "<think>kept</think> Final answer: kept";
      const std::string expected =
          std::string(m.read) + "\n40_Source\\main.c\n===CODE===\n<think>kept</think> Final answer: kept";
      // Two lines of prose stand before the marker and one line end after the last line; the
      // expected text has neither.
      EXPECT_EQ(CleanProviderAnswer("Here is the code." + e + "Some prose." + e + m.line + e + rest + e), expected)
          << m.line;
    }
  }
  // The coding prompt's form: code that prints "Answer:" keeps its CODE section (the phrases are not looked for).
  const std::string coding =
      "=TARGETFILE\n40_Source/main.c\n=MODE\nReplaceProcedureBody\n=SYMBOL\nVL_S000005_Sum\n=CODE\n"
      "printf(\"Answer: %d\\n\", 2 + 3);\n=BUILD_NOTES\nPrints the answer.";
  EXPECT_EQ(CleanProviderAnswer(coding), coding);
  // The same answer with a chatter line ahead of it must give exactly the same text as without it.
  EXPECT_EQ(CleanProviderAnswer("Sure, here it is.\n" + coding), coding);
  // The marker line is looked for before and again after the reasoning blocks are removed.
  EXPECT_EQ(CleanProviderAnswer("<think>\n===TARGETFILE===\n</think>\nx"), "===TARGETFILE===\n</think>\nx");
  // The first search finds no marker, because the think block splits the word. Removing the block
  // joins "===TARGET" and "FILE===" into a full marker line, which the second search finds. With
  // one search before the removal, "Intro" would stay and "Final answer:" would be cut as a
  // lead-in.
  EXPECT_EQ(CleanProviderAnswer("Intro\n  ===TARGET<think>.</think>FILE===\nFinal answer: code"),
            "===TARGETFILE===\nFinal answer: code");
}

TEST(CleanProviderAnswer, KeepsTheSectionsOfATaggedAnswerWhoseTextHoldsALeadInPhrase) {
  // "Final:" opens the summary's text and is also a lead-in phrase, as "Final: 8" in the first
  // table shows. Cutting after it here would drop the verdict, so the whole answer must survive.
  const std::string review = "===VERDICT===\nAPPROVE\n===SUMMARY===\nFinal: the build and the test passed.\n"
                             "===IMPROVEMENTS===\nPASS";
  EXPECT_EQ(CleanProviderAnswer(review), review);
  // A draft before the phrase and the answer after it: the answer after the phrase.
  EXPECT_EQ(CleanProviderAnswer("===VERDICT===\nREJECT\nFinal answer: ===VERDICT===\nAPPROVE"),
            "===VERDICT===\nAPPROVE");
}

TEST(CleanProviderAnswer, UnwrapsAFencedAnswerWithChatterAroundIt) {
  // The fence lines go together with the prose on both sides of them; the line breaks inside the
  // fence stay.
  EXPECT_EQ(CleanProviderAnswer("Sure! Here is the refined description:\n```\nBuild a greeting.\nIt adds 2 + 3.\n"
                                "It prints PASS.\n```\nLet me know if you need any changes."),
            "Build a greeting.\nIt adds 2 + 3.\nIt prints PASS.");
  // Three layers in one answer: a think block, a fence with a language word after its backticks,
  // and chatter around it. The code section has to come out with none of them.
  EXPECT_EQ(CleanProviderAnswer("<think>plan</think>Here you go:\n```text\n=TARGETFILE\nmain.c\n=CODE\nx();\n"
                                "=BUILD_NOTES\nnone\n```\nHope this helps."),
            "=TARGETFILE\nmain.c\n=CODE\nx();\n=BUILD_NOTES\nnone");
  // Cut at the target-file line first, the closing fence and the chatter after it still go.
  EXPECT_EQ(CleanProviderAnswer("Here you go:\n```\n=TARGETFILE\nmain.c\n=CODE\nx();\n=BUILD_NOTES\nnone\n```\n"
                                "Hope this helps."),
            "=TARGETFILE\nmain.c\n=CODE\nx();\n=BUILD_NOTES\nnone");
}

// A row for the marker tests. It compares one section instead of the whole normalised text, so a
// row does not depend on how the other sections are laid out.
struct FormCase {
  const char* title;
  const char* answer;
  const char* section;  // the section read from the normalised answer
  const char* text;     // its text (CR LF between lines, as the section reader gives it)
};

TEST(NormalizeProviderAnswer, MarkerLinesAsModelsWriteThemReadAsTheirSections) {
  // Each row writes a marker in another way, or puts something around a section's text, and names
  // the section that must still be read. Some rows guard the opposite: the comment line " *
  // Purpose: adds" looks like a bold or starred marker but must stay in the code, and "Approve
  // with notes" must not be shortened to "Approve".
  const FormCase cases[] = {
      {"byte-order mark before the marker", "\xEF\xBB\xBF===CHILD_COUNT===\n2\n===RATIONALE===\nTwo steps.",
       "CHILD_COUNT", "2"},
      {"byte-order mark before a bold marker", "\xEF\xBB\xBF**===CHILDREN===**\nA | a\nB | b", "CHILDREN",
       "A | a\r\nB | b"},
      {"CR LF", "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nGood.\r\n", "VERDICT", "Approve"},
      {"tab before the marker", "\t===PURPOSE===\nAdds two numbers.", "PURPOSE", "Adds two numbers."},
      {"blanks and a tab after the marker", "===PURPOSE=== \t\nAdds.", "PURPOSE", "Adds."},
      {"tabs in place of blanks", "===\tVERDICT\t===\nApprove", "VERDICT", "Approve"},
      {"tab after the colon", "VERDICT:\tApprove\nSUMMARY:\tGood.", "VERDICT", "Approve"},
      {"bold marker line", "**===VERDICT===**\nApprove\n**===SUMMARY===**\nGood.", "VERDICT", "Approve"},
      {"bold name inside the marker", "===**CHILD_COUNT**===\n3", "CHILD_COUNT", "3"},
      {"italic marker line", "*=CODE*\nx = 1;\n_=BUILD_NOTES_\nnone", "CODE", "x = 1;"},
      {"bold name with the colon inside", "**VERDICT:** Approve\n**SUMMARY:** Good.", "VERDICT", "Approve"},
      {"bold name with the colon outside", "**Verdict**: Reject\n**Summary**: Bad.", "VERDICT", "Reject"},
      {"lower-case bold name", "**===verdict===**\napprove", "VERDICT", "approve"},
      {"bold verdict word under its marker", "===VERDICT===\n**Approve**\n===SUMMARY===\nok", "VERDICT", "Approve"},
      {"verdict words stay words", "===VERDICT===\nApprove with notes", "VERDICT", "Approve with notes"},
      {"a block comment line is no marker", "=CODE\n/*\n * Purpose: adds\n */\nx = 1;", "CODE",
       "/*\r\n * Purpose: adds\r\n */\r\nx = 1;"},
      {"fenced child list with chatter after it",
       "===CHILDREN===\n```\nA | a\nB | b\n```\nLet me know if you need any changes.", "CHILDREN", "A | a\r\nB | b"},
      {"whole tagged answer in a fence with chatter around it",
       "Sure! Here is the structure:\n```\n===FEATURES===\nGreeting\n===LANGUAGES===\nMinGW32\n```\n"
       "Let me know if you need any changes.",
       "LANGUAGES", "MinGW32"},
      {"an unclosed fence around the whole answer", "Here:\n```\n===FEATURES===\nGreeting", "FEATURES", "Greeting"},
      {"code in a fence with prose around it",
       "=CODE\nHere is the body:\n```c\nint a = 1;\n```\nThis sets a.\n=BUILD_NOTES\nnone", "CODE", "int a = 1;"},
      {"code after a lead-in, its fence never closed", "=CODE\nHere is the body:\n```\nint a = 1;", "CODE",
       "int a = 1;"},
      {"closing fence and chatter after notes", "=BUILD_NOTES\nnone\n```\nHope this helps.", "BUILD_NOTES", "none"},
  };
  for (const FormCase& c : cases) {
    // Kept in a variable because it is read, printed when a row fails, and normalised a second
    // time.
    const std::string normalized = NormalizeProviderAnswer(c.answer);
    EXPECT_EQ(ExtractMarkerSection(normalized, c.section), c.text) << c.title << "\n" << normalized;
    // Normalising twice must equal normalising once. Without this, text that has already been
    // through the function could lose another line each time it passes again.
    EXPECT_EQ(NormalizeProviderAnswer(normalized), normalized) << c.title;
  }
}

TEST(NormalizeProviderAnswer, WrappersAroundTheAnswerGoBeforeAnyParsing) {
  // Here the wrapper surrounds the whole answer: a JSON object, answer tags, reasoning with only
  // one of its tags, or a chatter line. The heading rows show that "### CHILD_COUNT" and "##
  // **Child Count**" both count as marker lines. In the last row the second fence holds sample
  // output, so only the first fenced block may be read as the code.
  const FormCase cases[] = {
      {"JSON object whose only text member holds the answer",
       "{\"content\": \"===CHILDREN===\\nA | a\\nB | b\"}", "CHILDREN", "A | a\r\nB | b"},
      {"JSON object with other members that are no text", "{\"answer\":\"===CHILD_COUNT===\\n2\",\"confidence\":0.9}",
       "CHILD_COUNT", "2"},
      {"JSON object in a fence", "```json\n{\"response\": \"===VERDICT===\\nApprove\"}\n```", "VERDICT", "Approve"},
      {"answer tags", "<answer>\n===CHILDREN===\nA | a\nB | b\n</answer>", "CHILDREN", "A | a\r\nB | b"},
      {"answer tags in capitals on the marker's lines", "<ANSWER>===CHILD_COUNT===\n2</ANSWER>", "CHILD_COUNT", "2"},
      {"final_answer tags with chatter before them", "Here is my answer:\n<final_answer>\n===PURPOSE===\nAdds.\n"
       "</final_answer>", "PURPOSE", "Adds."},
      {"a closing answer tag alone", "===CHILDREN===\nA | a\nB | b\n</answer>", "CHILDREN", "A | a\r\nB | b"},
      {"reasoning after an unclosed think tag", "<think>\nI should split it in two.\n\n===CHILD_COUNT===\n2",
       "CHILD_COUNT", "2"},
      {"reasoning before a lone closing think tag", "The stub adds numbers, so two children.\n</think>\n"
       "===CHILD_COUNT===\n2", "CHILD_COUNT", "2"},
      {"a chatter line before the answer", "Sure! Here's the split:\n===CHILD_COUNT===\n2", "CHILD_COUNT", "2"},
      {"a chatter line after the answer", "===CHILDREN===\nA | a\nB | b\nLet me know if you need anything else!",
       "CHILDREN", "A | a\r\nB | b"},
      {"other chatter on both sides", "Certainly.\n===CHILDREN===\nA | a\n\nI hope this helps!", "CHILDREN", "A | a"},
      {"heading markers", "### CHILD_COUNT\n2\n### RATIONALE\nTwo steps.", "CHILD_COUNT", "2"},
      {"heading markers of other levels, words and emphasis", "## **Child Count**\n3\n#### Rationale:\nThree.",
       "RATIONALE", "Three."},
      {"heading list in a fence", "### CHILDREN\n```\nA | a\nB | b\n```", "CHILDREN", "A | a\r\nB | b"},
      {"a code section's first fenced block is its code",
       "=CODE\n```c\nint a = 1;\n```\nExample output:\n```\nSUM=5\n```\n=BUILD_NOTES\nnone", "CODE", "int a = 1;"},
  };
  for (const FormCase& c : cases) {
    const std::string normalized = NormalizeProviderAnswer(c.answer);
    EXPECT_EQ(ExtractMarkerSection(normalized, c.section), c.text) << c.title << "\n" << normalized;
    // CleanProviderAnswer must lead to the same section as NormalizeProviderAnswer; a wrapper
    // handled by only one of them fails on this line or the one before it.
    EXPECT_EQ(ExtractMarkerSection(CleanProviderAnswer(c.answer), c.section), c.text) << c.title;
  }
}

// A prose answer comes out of whatever wraps it: a JSON object, answer tags, reasoning (think tags, the channel form
// with its final message, ChatML and header tokens) and one chatter line on each side; what is no wrapper stays, and
// nothing of a wrapper is left in the cleaned text but where the answer is no wrapper's (`left`, WrapperLeftIn).
TEST(CleanProviderAnswer, AProseAnswerComesOutOfItsWrapper) {
  // Reasoning that mentions =TARGETFILE in the middle of a line. It serves two rows: followed by a
  // final message, only that message may remain; alone, it must clean to an empty text instead of
  // passing reasoning off as the answer.
  const std::string analysis = "<|channel|>analysis<|message|>The user wants a short description. =TARGETFILE "
                               "is not needed.<|end|>";
  // The answer is a std::string because some rows join it from `analysis` and more text. Several
  // rows are counterparts that must stay as they are, such as a lone line starting with "Sure," or
  // a first line that only begins like chatter.
  const struct {
    const char* title;
    std::string answer;
    const char* cleaned;
    // Empty unless a row gives a fourth value. Only the JSON object with two text members does: it
    // cannot be told which member is the answer, so the object stays and its brace is reported.
    const char* left = "";
  } cases[] = {
      {"JSON object", "{\"content\": \"Build a tool.\\nIt prints PASS.\"}", "Build a tool.\nIt prints PASS."},
      {"JSON object with a reasoning block before it", "<think>json it is</think>{\"text\":\"Build a tool.\"}",
       "Build a tool."},
      {"answer tags", "<answer>\nBuild a tool.\nIt prints PASS.\n</answer>", "Build a tool.\nIt prints PASS."},
      {"unclosed think with a sentence before the answer", "<think>I will keep it short.\n\nBuild a tool.\nIt prints PASS.",
       "Build a tool.\nIt prints PASS."},
      {"lone closing think", "Short it is.\n</think>\n\nBuild a tool.", "\n\nBuild a tool."},
      {"leading chatter line", "Sure, here is the refined description:\nBuild a tool.\nIt prints PASS.",
       "Build a tool.\nIt prints PASS."},
      {"trailing chatter line", "Build a tool.\nIt prints PASS.\n\nLet me know if you need anything else!",
       "Build a tool.\nIt prints PASS."},
      {"only one chatter line on each side goes", "Of course!\nHere is the text:\nBuild a tool.",
       "Here is the text:\nBuild a tool."},
      {"a single line is never taken for chatter", "Sure, a tool that prints PASS.", "Sure, a tool that prints PASS."},
      {"a first line that only starts like chatter", "Here is a tool that prints PASS.\nIt exits with 0.",
       "Here is a tool that prints PASS.\nIt exits with 0."},
      {"a JSON object with two text members stays", "{\"a\":\"x\",\"b\":\"y\"}", "{\"a\":\"x\",\"b\":\"y\"}",
       "a JSON brace"},
      {"channel form: analysis, then the final message",
       analysis + "<|start|>assistant<|channel|>final<|message|>Build a tool.\nIt prints PASS.<|return|>",
       "Build a tool.\nIt prints PASS."},
      {"channel form: a final message without its closing token",
       "<|channel|>analysis<|message|>x<|end|><|start|>assistant<|channel|>final<|message|>Build a tool.",
       "Build a tool."},
      {"channel form: tokens in capitals, a constraint in the final header",
       "<|CHANNEL|>analysis<|MESSAGE|>x<|END|><|start|>assistant<|channel|>final <|constrain|>text<|message|>Done.",
       "Done."},
      {"channel form: the last final message counts",
       "<|channel|>final<|message|>Draft.<|end|><|start|>assistant<|channel|>final<|message|>Build a tool.<|end|>",
       "Build a tool."},
      {"channel form: reasoning only cleans to nothing", analysis, ""},
      {"channel form without its tokens", "analysisThe user wants it short.assistantfinalBuild a tool.",
       "Build a tool."},
      {"ChatML tokens at the ends", "<|im_start|>assistant\nBuild a tool.<|im_end|>", "Build a tool."},
      {"a header token pair and an end of turn",
       "<|start_header_id|>assistant<|end_header_id|>\n\nBuild a tool.<|eot_id|>", "Build a tool."},
      {"a word that only starts like the channel form stays", "analysis of the brief: keep it short.",
       "analysis of the brief: keep it short."},
  };
  for (const auto& c : cases) {
    const std::string cleaned = CleanProviderAnswer(c.answer);
    EXPECT_EQ(cleaned, c.cleaned) << c.title;
    // Run on the cleaned text, not on the raw answer, so it also checks that the two functions
    // agree about what a wrapper is.
    EXPECT_EQ(WrapperLeftIn(cleaned), c.left) << c.title;
  }
}

// The channel form before any parsing: the sections of its final message are read, a marker line in its reasoning
// is not.
TEST(CleanProviderAnswer, TheChannelFormsFinalMessageIsWhatIsParsed) {
  // The reasoning holds a full VERDICT section that says the opposite of the final message. If the
  // reasoning were still there when sections are read, "Reject" could be taken for the verdict.
  const std::string review = "<|channel|>analysis<|message|>===VERDICT===\nReject\n<|end|><|start|>assistant"
                             "<|channel|>final<|message|>===VERDICT===\nApprove\n===SUMMARY===\nok<|return|>";
  EXPECT_EQ(ExtractMarkerSection(NormalizeProviderAnswer(review), "VERDICT"), "Approve");
  EXPECT_EQ(ExtractMarkerSection(CleanProviderAnswer(review), "VERDICT"), "Approve");
  // The reasoning here starts with a marker line of its own. Cutting at the first target-file line
  // before the channel form is resolved would begin the result with "not this".
  const std::string code = "<|channel|>analysis<|message|>=TARGETFILE\nnot this<|end|><|start|>assistant<|channel|>"
                           "final<|message|>=TARGETFILE\n40_Source/main.c\n=CODE\nint x;<|return|>";
  EXPECT_EQ(CleanProviderAnswer(code), "=TARGETFILE\n40_Source/main.c\n=CODE\nint x;");
}

TEST(AnswerFault, NamesAnAnswerThatIsNone) {
  // Long enough to be recognised when it is echoed. Its last line is also used as an answer of its
  // own, which must be accepted because a good answer may repeat the description the prompt
  // contains.
  const std::string prompt = "Rewrite the following project description so it becomes shorter and names every "
                             "text the program prints.\n\nBuild a tool that prints PASS.";
  std::string loop;
  // A sentence of 67 characters repeated 12000 times makes 804000 characters on one line, so the
  // loop has to be found without the help of line breaks, and in a time a test can bear.
  for (int i = 0; i < 12000; ++i) loop += "The program prints the greeting and then the sum of two and three. ";
  std::string paragraphLoop = "Build a tool.\n\n";
  // The repeated passage is two lines and a blank one. The expected count is 9, so the passage is
  // counted as a unit and the opening "Build a tool." is not part of the run.
  for (int i = 0; i < 9; ++i) paragraphLoop += "It prints the greeting first.\nIt then prints SUM=5 and PASS.\n\n";
  // This text and the next one mark the limit for a repeated line: eight times in a row is a
  // fault, seven times is still an answer.
  std::string eightTimes = "Build a tool.\n";
  for (int i = 0; i < 8; ++i) eightTimes += "It prints the greeting line again.\n";
  std::string sevenTimes = "Build a tool.\n";
  for (int i = 0; i < 7; ++i) sevenTimes += "It prints the greeting line again.\n";
  std::string braces = "int main(void) {\n";
  // Twenty equal lines, well past the eight that make a loop of a sentence, yet no fault: closing
  // braces repeat in ordinary code.
  for (int i = 0; i < 20; ++i) braces += "  }\n";
  // The fault is compared word for word, with the repetition count, the tool's name or the token
  // in it. A tool call without a name is reported as "a tool". An echo is still found after a
  // think block is taken off, with a doubled blank, CR LF line ends and more text after it.
  const struct {
    const char* title;
    std::string answer;
    std::string fault;
  } cases[] = {
      {"a description", "Build a tool that prints PASS.\nIt exits with 0.", ""},
      {"one sentence repeated to a megabyte", loop,
       "an answer caught in a repetition loop (one passage 12000 times in a row)"},
      {"a paragraph of two lines repeated", paragraphLoop,
       "an answer caught in a repetition loop (one passage 9 times in a row)"},
      {"a sentence eight times", eightTimes, "an answer caught in a repetition loop (one passage 8 times in a row)"},
      {"a sentence seven times is no loop", sevenTimes, ""},
      {"a run of closing braces is no loop", braces, ""},
      {"the prompt echoed back", prompt, "the prompt echoed back instead of an answer"},
      {"the prompt echoed back in a think block's answer, blanks changed",
       "<think>echo</think>Rewrite the following  project description so it becomes shorter and names every text "
       "the program prints.\r\n\r\nBuild a tool that prints PASS.\nBuild a tool.", "the prompt echoed back instead of an answer"},
      {"the description the prompt holds, not its opening", "Build a tool that prints PASS.", ""},
      {"a tool call of the channel form",
       "<|channel|>commentary to=functions.write_file <|constrain|>json<|message|>{\"path\":\"a.txt\"}<|call|>",
       "a tool call (write_file) instead of text"},
      {"a tool_call block", "<tool_call>\n{\"name\": \"search\", \"arguments\": {\"q\": \"x\"}}\n</tool_call>",
       "a tool call (search) instead of text"},
      {"a call's JSON object", "{\"name\": \"run_tests\", \"parameters\": {}}", "a tool call (run_tests) instead of text"},
      {"a tool_calls object without a name", "{\"tool_calls\": [{\"id\": \"1\"}]}", "a tool call (a tool) instead of text"},
      {"a token left inside the answer", "Build a tool.<|im_end|>It prints PASS.",
       "an answer still holding the chat-template token <|im_end|>"},
  };
  // The same prompt goes with each row, so rows that are not about echoing also show that an
  // unrelated prompt raises no fault.
  for (const auto& c : cases) EXPECT_EQ(AnswerFault(c.answer, prompt), c.fault) << c.title;
  EXPECT_EQ(AnswerFault("OK", "Say OK"), "") << "a short prompt is never taken as echoed";
  // A call's object is no JSON wrapper: its name never becomes the answer.
  EXPECT_EQ(CleanProviderAnswer("{\"name\": \"run_tests\", \"arguments\": {}}"), "{\"name\": \"run_tests\", \"arguments\": {}}");
}

TEST(CleanProviderAnswer, CodingMarkerLinesAreReadWhereverTheyStand) {
  // CODE stands before TARGETFILE, and MODE is written as a heading among "=" markers. Cutting
  // this answer at its target-file line would lose the code, so the cut has to be at the first
  // marker of any kind.
  const std::string answer =
      "Here is the implementation.\n=CODE\nint x = 1;\n=TARGETFILE\n40_Source\\main.c\n### MODE\nReplaceFile\n"
      "=SYMBOL\nVL_Main\n=BUILD_NOTES\nnone";
  const std::string cleaned = CleanProviderAnswer(answer);
  EXPECT_EQ(ExtractMarkerSection(cleaned, "CODE"), "int x = 1;") << cleaned;
  EXPECT_EQ(ExtractMarkerSection(cleaned, "TARGETFILE"), "40_Source\\main.c");
  EXPECT_EQ(ExtractMarkerSection(cleaned, "MODE"), "ReplaceFile");
  EXPECT_EQ(ExtractMarkerSection(cleaned, "SYMBOL"), "VL_Main");
  // A starts-with test: rfind with position 0 can match only at the very start, so the result is 0
  // or npos.
  EXPECT_EQ(cleaned.rfind("=CODE", 0), 0u) << "the prose before the first marker goes";
}

TEST(WrapperLeftIn, NamesWhatOfAWrapperIsStillInTheText) {
  // Tags are reported in lower case, so "<RESPONSE>" is named "<response>", and of two tokens the
  // first is named. The first and last rows must give nothing: "<program>" is ordinary usage text,
  // and "<|b|c" has no closing "|>".
  const struct {
    const char* text;
    const char* left;
  } cases[] = {
      {"Build a tool.\nIt prints \"Usage: <program> --self-test\".", ""},
      {"Build a tool.\n```\nIt prints PASS.", "a fence line"},
      {"{\nBuild a tool.", "a JSON brace"},
      {"\"content\": \"Build a tool.\"}", "a JSON brace"},
      {"Build a tool.</answer>", "the tag </answer>"},
      {"<think>Build a tool.", "the tag <think>"},
      {"Build a tool.\n<RESPONSE>", "the tag <response>"},
      {"Build a tool.<|end|><|start|>assistant", "the token <|end|>"},
      {"It prints a<|b|c.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapperLeftIn(c.text), c.left) << c.text;
}

TEST(NormalizeProviderAnswer, LeavesOrdinaryTextAlone) {
  // Texts that resemble something the function changes: a fence in the middle of prose, a bold
  // "Note:" like a bold section name, leading tabs, a lone "=". Each has to come back exactly as
  // it went in, so a new marker or wrapper rule that reaches too far fails here.
  for (const char* text : {
           "Build a tool.\nIt reads input.\nIt writes output.\n```\nprog --self-test\n```\nIt prints Usage.",
           "**Note:** the build uses MinGW.",
           "\tint x = 0;\n\treturn x;",
           "  indented prose\n",
           "=\nFLOW",
           "",
       }) {
    EXPECT_EQ(NormalizeProviderAnswer(text), text) << text;
  }
  // The byte-order mark goes and CR LF becomes LF, but the last line break stays. That differs
  // from CleanProviderAnswer, which drops line breaks at the end.
  EXPECT_EQ(NormalizeProviderAnswer("\xEF\xBB\xBFPlain text\r\nsecond line\r\n"), "Plain text\nsecond line\n");
  EXPECT_EQ(NormalizeProviderAnswer("Sure! Here it is:\n```\nLine one.\nLine two.\n```\nAnything else?"),
            "Line one.\nLine two.");
}

TEST(StripTaggedBlocks, FindsTagsFormedAcrossARemovedBlock) {
  // Removing the inner block joins "<thi" and "nk>" into a new open tag, as the repeated search would.
  EXPECT_EQ(StripTaggedBlocks("a<thi<think>x</think>nk>b</think>c", "<think>", "</think>"), "ac");
  // Without a close tag the text comes back unchanged.
  EXPECT_EQ(StripTaggedBlocks("no tags here", "<think>", "</think>"), "no tags here");
  // No open tag at all: the text up to the first close tag goes, leaving "y</think>z", then the
  // same again, leaving "z".
  EXPECT_EQ(StripTaggedBlocks("x</think>y</think>z", "<think>", "</think>"), "z");
}

// The removal as written: search the whole text again after every change.
std::string StripTaggedBlocksByRepeatedSearch(std::string text, const std::string& open, const std::string& close) {
  // Each pass either returns or erases at least a close tag, so the loop ends for any tag that is
  // not empty.
  while (true) {
    // Positions found in the lower-case copy are used on the text itself, which requires LowerText
    // to keep the length. The tags must be passed in lower case, or they would not be found.
    const std::string lower = LowerText(text);
    const size_t a = lower.find(open);
    const size_t b = lower.find(close);
    if (b == std::string::npos) return text;
    // Erases from the open tag through the end of the close tag. For "A<think>1</think>B", a is 1
    // and b is 9, so 9 + 8 - 1 = 16 characters go from position 1 and "AB" is left.
    if (a != std::string::npos && a < b) {
      text.erase(a, b + close.size() - a);
    } else if (a == std::string::npos) {
      // A close tag with no open tag anywhere means the block began before the text did, so all of
      // it up to and including the tag goes.
      text.erase(0, b + close.size());
    } else {
      // The close tag stands before the first open tag. Which text belongs to the block is
      // unclear, so the rest is kept, as in the "close before open stops" row of the first table.
      return text;
    }
  }
}

TEST(StripTaggedBlocks, MatchesTheRepeatedSearchOnRandomTexts) {
  // Whole tags in two spellings, the halves "<thi" and "nk>" that can meet once a block between
  // them is removed, and plain text with a line break. Random joins of these reach orders and
  // nestings that written cases would miss.
  const char* pieces[] = {"<think>", "</think>", "<THINK>", "</Think>", "<thi", "nk>", "</", "a", "B", "\r\n"};
  // The fixed seed makes each run use the same texts, so a failure can be repeated. The sequence
  // of mt19937 is set by the C++ standard, and taking remainders instead of a distribution keeps
  // the picks the same across standard libraries.
  std::mt19937 random(20261214);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // From 0 to 13 pieces, so empty texts are tried as well.
    const int count = static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    EXPECT_EQ(StripTaggedBlocks(text, "<think>", "</think>"),
              StripTaggedBlocksByRepeatedSearch(text, "<think>", "</think>"))
        << text;
  }
}

TEST(LineOffsetOf, FindsTheFirstMatchingLine) {
  // The result counts from 1 so that 0 can mean "no such line". "ab" with CR LF takes 4
  // characters, so the marker's line starts at the 5th; the position is that of the line,
  // including its two leading blanks, and case is ignored.
  EXPECT_EQ(LineOffsetOf("ab\r\n  ===targetfile===\r\n", "===TARGETFILE==="), 5u);
  EXPECT_EQ(LineOffsetOf("===TARGETFILE===", "===TARGETFILE==="), 1u);
  // The marker must be alone on its line; with other text before it, there is no match.
  EXPECT_EQ(LineOffsetOf("x ===TARGETFILE===", "===TARGETFILE==="), 0u);
  EXPECT_EQ(LineOffsetOf("", "===TARGETFILE==="), 0u);
}

TEST(TextAfterLastPhrase, KeepsTheTextsOwnCase) {
  // The text after the phrase keeps its capital and its leading blank. Returning a piece of a
  // lower-case copy made for the search would give " two".
  EXPECT_EQ(TextAfterLastPhrase("ANSWER: One. answer: Two", "answer:"), " Two");
  EXPECT_EQ(TextAfterLastPhrase("nothing", "answer:"), "");
}

}  // namespace
}  // namespace velmaris
