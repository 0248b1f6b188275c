/*
 * Pins the text rules that turn a free-form answer about a split into clean child lines, contract
 * lines, owner file names and gap lists. Most checks are plain string in, string out, so they need
 * no setup. Owner files and split counts also depend on the preset or the size threshold of the
 * current project, so those tests create a StageProject before they call the code. The expected
 * strings are exact, with CR LF between lines in the normalised results, because later steps look
 * lines up by name and position.
 */
#include "rounds/force_package_parsing.h"

#include <gtest/gtest.h>

#include "support/stage_project.h"

namespace velmaris {
namespace {

// A parent row: S000012 Lexer, owner file 30_Lexer.inc, size 900, type FEATURE.
constexpr std::string_view kParentRow =
    "S000012,Lexer,FEATURE,S000001,30_Lexer.inc,Leaf,Frontier,Incomplete,Pending,Yes,1,1,0,No,REQ1,900,"
    "Scans,SUB VL_S000012(),,,0,,,NotStarted,,0,,No,,No";

// One input line with the results of three different readers. They disagree on purpose: each one
// skips another amount of numbering and punctuation, so they cannot replace each other.
struct NameCase {
  std::string_view line;
  std::string_view candidate;
  std::string_view firstWord;
  std::string_view lineName;
};

TEST(ChildListLines, NamesOutOfEveryLineShape) {
  // For "2) S000021 Optimizer: folds constants" the candidate reader skips "3. " forms but not
  // "2)", so it yields "2". The first-word reader drops the "2)" and yields the id, and the
  // line-name reader drops the id as well and yields Optimizer. A line name ends at a colon;
  // without one the rest of the line stays whole, even across " - " or " | ".
  const NameCase cases[] = {
      {"3. TokenStream: splits the text", "TokenStream", "TokenStream:", "TokenStream"},
      {"ID: S000014 | NAME: Emitter", "Emitter", "ID:", "ID"},
      {"Parser.c", "Parser", "Parser.c", "Parser.c"},
      {"- Checker (validates input)", "Checker", "-", "- Checker (validates input)"},
      {"1. ParseInput - reads the file", "ParseInput", "ParseInput", "ParseInput - reads the file"},
      {"NAME: Lexer | 3 | scans", "Lexer", "NAME:", "NAME"},
      {"2) S000021 Optimizer: folds constants", "2", "S000021", "Optimizer"},
      {"C1 Lexer: scans", "C1", "C1", "Lexer"},
      {"Calc_01_ParseArgs | reads the arguments", "Calc_01_ParseArgs", "Calc_01_ParseArgs", "Calc_01_ParseArgs | reads the arguments"},
      {"", "", "", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ChildCandidateName(c.line), c.candidate) << c.line;
    EXPECT_EQ(ChildLineFirstWord(c.line), c.firstWord) << c.line;
    EXPECT_EQ(ChildLineName(c.line), c.lineName) << c.line;
  }
}

// The title only labels a failing row; answer goes in raw and list is the exact result.
struct ChildListCase {
  const char* title;
  const char* answer;
  const char* list;  // CR LF between lines
};

TEST(ChildListLines, OnlyTheChildrenOfAnAnswerAreListed) {
  // Two fallbacks matter here. Without a recognised section only lines that look like children
  // count, so a plain refusal gives an empty list. Inside a section, sentences are dropped only
  // while real child lines remain; when sentences are all there is, they are kept, so the caller
  // still sees a non-empty answer.
  const ChildListCase cases[] = {
      {"the asked form", "===CHILDREN===\nA_Sum | adds\nB_Check | checks", "A_Sum | adds\r\nB_Check | checks"},
      {"no section, lines with |, taken whole", "A | does a\nB | does b", "A | does a\r\nB | does b"},
      {"no section: the marker line read by nobody is no child", "\xEF\xBB\xBF===CHILDREN===\nA | a\nB | b",
       "A | a\r\nB | b"},
      {"fence lines and the sentence after the list",
       "===CHILDREN===\n```\nA | a\nB | b\n```\nLet me know if you need any changes.", "A | a\r\nB | b"},
      {"a lead-in sentence and a closing one, numbered list",
       "===CHILDREN===\nHere are the two children:\n1. ParseInput - reads the file\n2. Checker (validates input)\n"
       "I hope this split works for you.",
       "1. ParseInput - reads the file\r\n2. Checker (validates input)"},
      {"the line shapes of a child list stay", "===CHILDREN===\n3. TokenStream: splits the text\n"
       "2) S000021 Optimizer: folds constants\nParser.c\n- Checker (validates input)",
       "3. TokenStream: splits the text\r\n2) S000021 Optimizer: folds constants\r\nParser.c\r\n"
       "- Checker (validates input)"},
      {"nothing but sentences stays as it is", "===CHILDREN===\nI could not split this unit well.",
       "I could not split this unit well."},
      {"no list", "I cannot split this.", ""},
  };
  for (const ChildListCase& c : cases) EXPECT_EQ(ChildListOf(c.answer), c.list) << c.title;
}

TEST(ChildListLines, ALineWithoutAChildNameIsFound) {
  // An empty result means that every line starts with a usable name; otherwise the first offending
  // line comes back whole. List numbers such as "1." and "2)" are skipped before the check, while
  // "2nd" is itself the name and fails because it starts with a digit.
  EXPECT_EQ(FirstLineWithoutChildName("A_Sum | adds\r\nB_Check | checks"), "");
  EXPECT_EQ(FirstLineWithoutChildName("1. ParseInput - reads\r\n2) S000021 Optimizer: folds"), "");
  EXPECT_EQ(FirstLineWithoutChildName("A | a\r\n--- | ---\r\nB | b"), "--- | ---");
  EXPECT_EQ(FirstLineWithoutChildName("A | a\r\n2nd | b"), "2nd | b");
  EXPECT_EQ(FirstLineWithoutChildName("**"), "**");
}

TEST(ContractText, FlattenedToOneLineAndCut) {
  // The pipe becomes a slash because "|" separates the fields of a contract line, and a line break
  // becomes " ; " because a contract must stay on one line. Tabs and runs of blanks shrink to one
  // blank, and the ends are trimmed.
  EXPECT_EQ(FlattenContractText("  a|b\r\nc\nd\te    f  "), "a/b ; c ; d e f");
  // The limit counts only the kept text: 4 of 6 characters stay and "..." is added on top, so the
  // result is longer than the limit. Text of exactly the limit is not cut, and a limit of 0 means
  // no cut.
  EXPECT_EQ(FlattenContractExcerpt("abcdef", 4), "abcd...");
  EXPECT_EQ(FlattenContractExcerpt("abcdef", 6), "abcdef");
  EXPECT_EQ(FlattenContractExcerpt(std::string(900, 'x'), 0), std::string(900, 'x'));
}

// The exact name wins over a name that merely contains it, so Parse and ParseInput keep their own lines.
TEST(ChildContractLines, ExactNameWinsOverContainedName) {
  const std::string lines = "ParseInput|100|reads\r\n\r\nParse|200|parses\r\n";
  // The searched name is trimmed and compared without regard to case.
  EXPECT_EQ(FindChildContractLine(lines, " parse "), "Parse|200|parses");
  EXPECT_EQ(FindChildContractLine(lines, "ParseInput"), "ParseInput|100|reads");
  EXPECT_EQ(FindChildContractLine(lines, "Input"), "ParseInput|100|reads");  // contains, nothing exact
  EXPECT_EQ(FindChildContractLine(lines, "Emit"), "");
  EXPECT_EQ(FindChildContractLine("", "Parse"), "");

  // Replacing rebuilds the list, so the blank line and the trailing line break of the input are
  // gone afterwards. A partial name replaces the line it is contained in, and an empty list stays
  // empty: nothing is appended.
  EXPECT_EQ(ReplaceChildContractLine(lines, "Parse", "Parse|300|new"), "ParseInput|100|reads\r\nParse|300|new");
  EXPECT_EQ(ReplaceChildContractLine(lines, "Input", "X|1|x"), "X|1|x\r\nParse|200|parses");
  EXPECT_EQ(ReplaceChildContractLine("", "Parse", "x"), "");
}

TEST(ChildContractLines, BlankNamesAreNeverReplaced) {
  // The first line has an empty name field. A blank search name would equal it, or be contained in
  // any name, so it has to be refused before the comparison.
  const std::string lines = "|100|no name\r\nLexer|200|scans";
  EXPECT_EQ(ReplaceChildContractLine(lines, "  ", "X|1|x"), lines);
  EXPECT_EQ(ReplaceChildContractLine(lines, "Lexer", "Lexer|2|y"), "|100|no name\r\nLexer|2|y");
  EXPECT_EQ(FindChildContractLine(lines, " "), "");
}

struct OwnerCase {
  std::string_view preset;
  std::string_view proposal;
  std::string_view expected;
};

TEST(ChildOwnerFiles, OnlyBareFileNamesOfTheFamilyAreTaken) {
  // A refused or empty proposal falls back to a name built from the child: "Lexer_01-Scan" is
  // lowercased, its hyphen becomes an underscore, and the family's extension is added. Under
  // MINGW64 the parent id is put in front of accepted names as well, so "lexer.c" becomes
  // "s000012_lexer.c".
  const OwnerCase cases[] = {
      {"POWERBASIC", "lexer_scan.inc", "lexer_scan.inc"},
      {"POWERBASIC", "Lexer_Scan.BAS", "Lexer_Scan.BAS"},
      {"POWERBASIC", "", "lexer_01_scan.inc"},
      {"POWERBASIC", "30_LEXER.INC", "lexer_01_scan.inc"},  // the parent's own file in other case
      {"POWERBASIC", "..\\..\\evil.inc", "lexer_01_scan.inc"},
      {"POWERBASIC", "sub/evil.inc", "lexer_01_scan.inc"},
      {"POWERBASIC", "C:evil.inc", "lexer_01_scan.inc"},
      {"POWERBASIC", ".hidden.inc", "lexer_01_scan.inc"},
      {"POWERBASIC", "lexer.c", "lexer_01_scan.inc"},       // not the family's extension
      {"powerbasicinlineasm", "", "lexer_01_scan.inc"},     // the key as the older prompts spell it
      {"POWERBASIC_INLINE_ASM", "", "lexer_01_scan.inc"},  // and its canonical spelling
      {"MINGW64", "lexer.c", "s000012_lexer.c"},
      {"MINGW64", "lexer.inc", "s000012_lexer_01_scan.c"},
      {"MINGW64", "/tmp/lexer.c", "s000012_lexer_01_scan.c"},
      {"MINGW64", "", "s000012_lexer_01_scan.c"},
  };
  for (const OwnerCase& c : cases) {
    // The preset is not an argument of the resolver but state of the current project, so each row
    // sets up its own.
    StageProject project;
    project.SetProfile("", c.preset, "");
    EXPECT_EQ(ResolveChildOwnerFile(kParentRow, c.proposal, "Lexer_01-Scan"), c.expected)
        << c.preset << " " << c.proposal;
  }
}

TEST(ChildOwnerFiles, BothSpellingsOfTheInlineAssemblerKeyArePowerBasic) {
  // Keys are trimmed and compared without regard to case. Longer keys of the family count too, but
  // an inline assembler suffix alone does not make a key PowerBASIC.
  EXPECT_TRUE(IsPowerBasicPresetKey(" powerbasic_inline_asm "));
  EXPECT_TRUE(IsPowerBasicPresetKey("POWERBASICINLINEASM"));
  EXPECT_TRUE(IsPowerBasicPresetKey("PowerBasic_11_KYV"));
  EXPECT_FALSE(IsPowerBasicPresetKey("MINGW32_INLINE_ASM"));
}

TEST(ChildOwnerFiles, DefaultFollowsThePreset) {
  StageProject project;
  project.SetProfile("", "QRZB64", "");
  // No parent row is passed here, so no id prefix appears. Hyphens and blanks become underscores,
  // and an empty name falls back to "project".
  EXPECT_EQ(DefaultChildOwnerFile("Parse-Input"), "parse_input.inc");
  EXPECT_EQ(DefaultChildOwnerFile(""), "project.inc");
  project.SetProfile("", "FREEBASICX64", "");
  EXPECT_EQ(DefaultChildOwnerFile("Parse Input"), "parse_input.c");
}

TEST(OpenGaps, CleanedDeduplicatedAndCapped) {
  std::string fourteen;
  // Fourteen distinct gaps go in, two more than the cap; the first twelve survive in their order.
  for (int i = 1; i <= 14; ++i) fourteen += "Gap number " + std::to_string(i) + "\n";
  const std::string twelve = NormalizeOpenGaps(fourteen);
  EXPECT_EQ(CountLines(twelve), 12);
  EXPECT_EQ(LineAt(twelve, 1), "- Gap number 1");
  EXPECT_EQ(LineAt(twelve, 12), "- Gap number 12");

  // Both lines match once case and punctuation are ignored, so only the first wording is kept.
  EXPECT_EQ(NormalizeOpenGaps("- Missing: the interface.\r\nmissing the interface\r\n"), "- Missing: the interface.");
  // The text is cut to 238 characters, which makes 240 with the "- " in front.
  EXPECT_EQ(NormalizeOpenGaps(std::string(300, 'x')), "- " + std::string(238, 'x'));
  EXPECT_EQ(NormalizeOpenGaps("  pass  "), "");
  // The marker, the heading and the lone dash are skipped, and nothing from the ParentRow: line
  // onwards is kept.
  EXPECT_EQ(NormalizeOpenGaps("===GAPS===\r\nOpenGapsToFix:\r\n-\r\nReal gap\r\nParentRow: S1\r\nlater gap"),
            "- Real gap");
}

TEST(OpenGaps, RoutedToTheParentOrOneChild) {
  const std::string gaps =
      "- Parent guidance is missing.\r\n- Lexer lacks a size.\r\n- Child 1 needs a signature.\r\n"
      "- child 12 uses a callback.\r\n- The children overlap.\r\n";
  // With child names given, a line that holds one of them or the word child does not go to the
  // parent. With an empty name list every line does.
  EXPECT_EQ(ParentLevelGaps(gaps, "Lexer\r\nParser"), "- Parent guidance is missing.");
  EXPECT_EQ(ParentLevelGaps(gaps, ""),
            "- Parent guidance is missing.\r\n- Lexer lacks a size.\r\n- Child 1 needs a signature.\r\n"
            "- child 12 uses a callback.\r\n- The children overlap.");
  // Child 1 also selects the line of child 12: the number is matched as a plain substring.
  EXPECT_EQ(GapsForChild(gaps, "Lexer", 1),
            "- Lexer lacks a size.\r\n- Child 1 needs a signature.\r\n- child 12 uses a callback.");
  // Neither the name nor the number 0 occurs in the gaps, so nothing is routed.
  EXPECT_EQ(GapsForChild(gaps, "Parser", 0), "");
  // Punctuation is deleted rather than turned into a blank, so "a.b" becomes "AB", while the tab
  // and the runs of blanks each leave one blank.
  EXPECT_EQ(GapKey("- a.b, c:\td;-*  e "), "AB C D E");
}

TEST(SplitCount, RetryForOversizedStubsAndEmptyFeatures) {
  StageProject project;
  // The threshold is read from the current project, so it is set there and not passed in.
  CurrentProject().SplitThresholdOverride = 400;
  EXPECT_TRUE(SplitCountNeedsRetry(kParentRow, 1));   // 900 > 400, one child
  EXPECT_FALSE(SplitCountNeedsRetry(kParentRow, 2));
  EXPECT_TRUE(SplitCountNeedsRetry(kParentRow, 0));
  // The commas tie the replacement to the size field. With size 10 the threshold no longer
  // matters: a FEATURE without children still asks for a retry, one child is enough, and a Command
  // may stay without children.
  const std::string smallFeature = ReplaceAll(kParentRow, ",900,", ",10,");
  EXPECT_TRUE(SplitCountNeedsRetry(smallFeature, 0));
  EXPECT_FALSE(SplitCountNeedsRetry(smallFeature, 1));
  EXPECT_FALSE(SplitCountNeedsRetry(ReplaceAll(smallFeature, "FEATURE", "Command"), 0));
}

}  // namespace
}  // namespace velmaris
