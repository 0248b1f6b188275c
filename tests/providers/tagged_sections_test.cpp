/*
 * Tests reading named sections out of a provider's reply. NormalizeMarkerLine decides whether one
 * line is a marker and gives its name in capitals; MarkerLineAt does this for a numbered line of a
 * text and adds the marker spread over two lines. ExtractMarkerSection collects the lines from the
 * first matching marker up to the next marker of any name, and ReplySection trims the outer spaces
 * off that text. An empty name stands for "no marker" throughout.
 */
#include "providers/tagged_sections.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace velmaris {
namespace {

struct MarkerCase {
  const char* line;
  const char* name;  // empty: no marker
};

TEST(NormalizeMarkerLine, RecognisesEveryMarkerForm) {
  // Between equals signs any single word of letters, digits and underscores is a name, known or
  // not. One leading "=" is enough, yet "=FEATURES=" is text. Blanks before the marker are
  // skipped, a tab is not.
  const MarkerCase cases[] = {
      {"===FEATURES===", "FEATURES"},
      {"=== features ===", "FEATURES"},
      {"===FEATURES", "FEATURES"},
      {"=FEATURES===", "FEATURES"},
      {"=FEATURES", "FEATURES"},
      {"FEATURES===", "FEATURES"},
      {"  ===Flow===  \r\n", "FLOW"},
      {"Features: parser, writer", "FEATURES"},
      {"FEATURES:", "FEATURES"},
      {"Purpose: anything", "PURPOSE"},
      {"===MY_OWN_SECTION2===", "MY_OWN_SECTION2"},
      {"=FEATURES=", ""},
      {"===TWO WORDS===", ""},
      {"===", ""},
      {"=====", ""},
      {"======", ""},
      {"=", ""},
      {"", ""},
      {"   ", ""},
      {"Note: ordinary text", ""},
      {":FEATURES", ""},
      {"===FEATURES: a===", ""},
      {"\t===FEATURES===", ""},
      {"FEATURES", ""},
      {"===CAFÉ===", ""},
  };
  for (const MarkerCase& c : cases) {
    EXPECT_EQ(NormalizeMarkerLine(c.line), c.name) << "line: [" << c.line << "]";
  }
}

TEST(NormalizeMarkerLine, ColonFormAcceptsExactlyTheKnownNames) {
  const char* known[] = {
      "TARGETFILE", "MODE", "SYMBOL", "CODE", "BUILD_NOTES", "VERDICT", "SUMMARY",
      "IMPROVEMENTS", "ISSUES", "FEATURES", "FLOW", "SUBSYSTEMS", "COMMANDS", "LANGUAGES",
      "CHILD_COUNT", "RATIONALE", "CHILDREN", "PARENT_PURPOSE", "PARENT_INTERFACE",
      "PARENT_SPLITNOTES", "PARENT_GUIDANCE", "NODE_ROLE", "NEEDS_SPLIT", "PURPOSE",
      "INTERFACE", "DEPENDENCIES", "CALLERS", "SPLITNOTES", "GUIDANCE", "UPSTREAM_TODOS",
      "OWNERFILE", "ESTIMATEDSIZE", "NAME", "PARENT_CHILDREN"};
  ASSERT_EQ(std::size(known), 34u);
  for (const char* name : known) {
    const std::string lower = [&] {
      std::string s = name;
      // The cast to unsigned char is needed because tolower has undefined behaviour for negative
      // char values.
      for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    }();
    EXPECT_EQ(NormalizeMarkerLine(lower + ": value"), name);
    EXPECT_EQ(NormalizeMarkerLine(std::string("===") + name + "==="), name);
  }
  // The colon form is limited to known names, since ordinary prose has lines such as "Note:
  // ordinary text". Between equals signs the same unknown words are accepted.
  for (const char* unknown : {"TARGET_FILE", "NOTES", "OWNER_FILE", "CHILD"}) {
    EXPECT_EQ(NormalizeMarkerLine(std::string(unknown) + ": value"), "") << unknown;
    EXPECT_EQ(NormalizeMarkerLine(std::string("===") + unknown + "==="), unknown);
  }
}

TEST(NormalizeMarkerLine, MarkdownHeadingsOfKnownNamesAreMarkers) {
  // In a heading a known name may be in any case, have a blank for its underscore and stand in **
  // or backticks: "## Child Count" gives CHILD_COUNT.
  const MarkerCase cases[] = {
      {"### CHILD_COUNT", "CHILD_COUNT"},
      {"# VERDICT", "VERDICT"},
      {"###### TargetFile", "TARGETFILE"},
      {"## Child Count", "CHILD_COUNT"},
      {"### **CHILDREN**", "CHILDREN"},
      {"### `CODE`", "CODE"},
      {"#### Build Notes:", "BUILD_NOTES"},
      {"## Verdict ##", "VERDICT"},
      {"## Verdict: Approve", "VERDICT"},
      {"# Verdict: Approve", ""},  // one "#" and a value: a script comment as often as a heading
      {"### Overview", ""},         // another name only in capitals, as one word
      {"### OVERVIEW", "OVERVIEW"},
      {"## MAXREFINED_REASON", "MAXREFINED_REASON"},
      {"## TWO WORDS", ""},
      {"####### VERDICT", ""},      // seven "#" are no heading
      {"###VERDICT", ""},           // a heading needs its blank
      {"#include <stdio.h>", ""},
      {"# define FLOW 1", ""},
  };
  for (const MarkerCase& c : cases) EXPECT_EQ(NormalizeMarkerLine(c.line), c.name) << c.line;
  EXPECT_EQ(ExtractMarkerSection("### CHILD_COUNT\n2\n### RATIONALE\nTwo.", "CHILD_COUNT"), "2");
  EXPECT_EQ(ExtractMarkerSection("## Verdict: Approve\n## Summary:\nGood.", "VERDICT"), "Approve");
  // "## Summary:" has no value after its colon and adds no blank first line, unlike the plain
  // "FEATURES:" line tested below, which gives "\r\nA\r\nB".
  EXPECT_EQ(ExtractMarkerSection("## Verdict: Approve\n## Summary:\nGood.", "SUMMARY"), "Good.");
}

TEST(MarkerLineAt, EqualsSignOnItsOwnLineTakesTheNextLine) {
  // Starts at 7 so the checks show that the call sets it. It counts the extra lines a marker
  // takes: 1 when "=" and "FLOW" are read together as "=FLOW", 0 when no marker is found.
  int32_t consumed = 7;
  EXPECT_EQ(MarkerLineAt("=\r\nFLOW\r\nstep", 1, consumed), "FLOW");
  EXPECT_EQ(consumed, 1);
  // Three equals signs on their own line are not joined with the line below.
  EXPECT_EQ(MarkerLineAt("===\nFLOW", 1, consumed), "");
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(MarkerLineAt("=", 1, consumed), "");  // nothing below it
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(MarkerLineAt("=\nnot a name", 1, consumed), "");
  EXPECT_EQ(consumed, 0);
  // Line numbers start at 1; 0 and a number past the last line give no marker.
  EXPECT_EQ(MarkerLineAt("a\n===CODE===", 2, consumed), "CODE");
  EXPECT_EQ(MarkerLineAt("a\n===CODE===", 3, consumed), "");
  EXPECT_EQ(MarkerLineAt("a\n===CODE===", 0, consumed), "");
  EXPECT_EQ(MarkerLineAt("", 1, consumed), "");
}

struct SectionCase {
  const char* title;
  const char* reply;
  const char* name;
  const char* expected;
};

TEST(ExtractMarkerSection, ReadsTheFirstSectionUpToTheNextMarker) {
  // Lines are joined with CRLF whatever the reply used. Blank lines at the end are dropped while
  // those at the start and the indentation stay, so code keeps its layout. A value behind the
  // colon becomes the first line, and an empty one gives an empty first line. An empty name must
  // find nothing, although text lines have an empty marker name too.
  const SectionCase cases[] = {
      {"basic", "===FEATURES===\nParser\nWriter\n===FLOW===\nStep", "FEATURES", "Parser\r\nWriter"},
      {"last section", "===FEATURES===\nParser\n===FLOW===\nStep 1\nStep 2\n", "flow",
       "Step 1\r\nStep 2"},
      {"crlf and lf alike", "===FLOW===\r\nA\r\n  B\r\n", "FLOW", "A\r\n  B"},
      {"reply case kept", "===features===\nMixed Case Item", "Features", "Mixed Case Item"},
      {"unknown name ends it", "===FEATURES===\nA\n===OTHER_PART===\nB", "FEATURES", "A"},
      {"unknown name extracted", "===FEATURES===\nA\n===OTHER_PART===\nB", "OTHER_PART", "B"},
      {"colon form inline value", "Features: parser, writer\nmore\n===FLOW===", "FEATURES",
       "parser, writer\r\nmore"},
      {"colon form empty value", "FEATURES:\nA\nB", "FEATURES", "\r\nA\r\nB"},
      {"known colon line ends section", "===SUMMARY===\nGood\nPurpose: x\nmore", "SUMMARY", "Good"},
      {"unknown colon line is text", "===SUMMARY===\nGood\nNote: x", "SUMMARY", "Good\r\nNote: x"},
      {"only the first section", "===CODE===\nfirst\n===CODE===\nsecond", "CODE", "first"},
      {"blank lines kept inside", "===CODE===\n\nint a;\n\nint b;\n\n\n", "CODE",
       "\r\nint a;\r\n\r\nint b;"},
      {"two-line marker", "=\nFLOW\nstep one\n=\nCODE\nx", "FLOW", "step one"},
      {"three equals then name is no marker", "===FLOW===\nA\n===\nCODE\nB", "FLOW",
       "A\r\n===\r\nCODE\r\nB"},
      {"tab-indented marker is text", "===FLOW===\nA\n\t===CODE===\nB", "FLOW",
       "A\r\n\t===CODE===\r\nB"},
      {"marker as last line", "text\n===FLOW===", "FLOW", ""},
      {"missing section", "===FLOW===\nA", "FEATURES", ""},
      {"empty reply", "", "FLOW", ""},
      {"empty name", "\nplain text", "", ""},
      {"inline colon value trimmed", "VERDICT:   PASS  \n===SUMMARY===", "VERDICT", "PASS"},
  };
  for (const SectionCase& c : cases) {
    EXPECT_EQ(ExtractMarkerSection(c.reply, c.name), c.expected) << c.title;
  }
}

TEST(ReplySection, TrimsOuterSpaces) {
  EXPECT_EQ(ReplySection("===NAME===\n   Command Line   \n===X===", "NAME"), "Command Line");
  // Just the outer spaces go: "b" keeps its indentation because it follows a line break inside the
  // text.
  EXPECT_EQ(ReplySection("===NAME===\n  a\n  b  ", "name"), "a\r\n  b");
  EXPECT_EQ(ReplySection("no sections", "NAME"), "");
}

}  // namespace
}  // namespace velmaris
