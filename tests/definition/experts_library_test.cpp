/*
 * Checks the expert library, and briefly the board library, which are kept as INI-style text under
 * the app root. The fixture points that root at a temporary folder, so the tests call the library
 * functions there and then compare either what those functions return or the raw file text. Most
 * tests seed the built-in experts first, because listing and lookups do not create them. The
 * member list test needs no fixture, since it works on plain strings.
 */
#include "definition/experts_library.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "definition/boards_library.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

class ExpertsLibraryTest : public ::testing::Test {
 protected:
  std::string Library() const { return root_.Read("Config/Experts/Experts-Library.cfg"); }

  // Must stay declared before appRoot_: members are initialised in declaration order, and appRoot_
  // takes its value from root_.path().
  TempFolder root_;
  ScopedEnvironment appRoot_{"VELMARIS_APP_ROOT", root_.path()};
  // SaveExpert writes the id it settled on here and its result text to message_. Both are reused
  // by later calls, so check them before the next save or delete.
  std::string id_;
  std::string message_;
};

TEST_F(ExpertsLibraryTest, SeedsTheSixBuiltInExpertsOnce) {
  EXPECT_EQ(ListExpertIds(), "");
  ASSERT_TRUE(EnsureBuiltInExperts());
  EXPECT_EQ(ListExpertIds(),
            "ARCHITECT\r\nIMPLEMENTATION_ENGINEER\r\nQA_REVIEWER\r\nSECURITY_REVIEWER\r\nPERFORMANCE_REVIEWER\r\n"
            "MAINTAINABILITY_REVIEWER");
  const std::string library = Library();
  // Sections are separated by a blank line, so cutting at the first one leaves just the ARCHITECT
  // section, with its key order and line endings compared exactly.
  EXPECT_EQ(library.substr(0, library.find("\r\n\r\n")),
            "[Expert.ARCHITECT]\r\n"
            "DisplayName=Architect\r\n"
            "RoleTitle=System Architecture Reviewer\r\n"
            "ExpertiseSummary=Sees structural risks, layering mistakes, and missing abstractions early.\r\n"
            "ReviewFocus=Architecture, boundaries, extensibility, cohesion, and dependency direction.\r\n"
            "ReviewStyle=Calm, structural, and specific.\r\n"
            "Rules=Prefer actionable structural corrections over broad philosophy.\r\n"
            "PromptTemplate=Review this result as the architecture expert. Approve only when the design remains "
            "coherent and extensible.\r\n"
            "IsBuiltIn=1\r\n"
            "Enabled=1");
  EXPECT_EQ(ExpertValue("MAINTAINABILITY_REVIEWER", "ReviewStyle", ""), "Clear and pragmatic.");
  EXPECT_EQ(ExpertRoleTitle("security_reviewer"), "Risk and Abuse Reviewer");

  EnsureBuiltInExperts();
  // A second seeding must leave the file byte for byte the same.
  EXPECT_EQ(Library(), library);
}

TEST_F(ExpertsLibraryTest, EditsSurviveAndRemovedBuiltInsReturn) {
  EnsureBuiltInExperts();
  // The third argument is stored as RoleTitle and the false is the enabled flag. The lower-case id
  // lands on the existing QA_REVIEWER section.
  ASSERT_TRUE(SaveExpert("qa_reviewer", "QA Lead", "Gatekeeper", "", "", "", "", "", false, id_, message_));
  EXPECT_EQ(id_, "QA_REVIEWER");
  EXPECT_TRUE(IsBuiltInExpert("QA_REVIEWER"));  // an edited built-in stays built-in
  // Removes the section directly, because DeleteExpert refuses built-ins. With no section left,
  // the display name falls back to the id.
  RemoveLibrarySection(ExpertsLibraryPath(), "Expert.ARCHITECT");
  EXPECT_EQ(ExpertDisplayName("ARCHITECT"), "ARCHITECT");

  // Seeding works per section: it puts back the missing ARCHITECT but leaves the edited, disabled
  // QA_REVIEWER alone.
  EnsureBuiltInExperts();
  EXPECT_EQ(ExpertDisplayName("QA_REVIEWER"), "QA Lead");
  EXPECT_FALSE(IsExpertEnabled("QA_REVIEWER"));
  EXPECT_EQ(ExpertDisplayName("ARCHITECT"), "Architect");
}

TEST_F(ExpertsLibraryTest, MultilineValuesRoundTrip) {
  struct Case {
    const char* typed;
    const char* stored;
    const char* read;
  };
  // CRLF and LF both become the marker and read back as CRLF, while a lone CR is dropped. A typed
  // marker looks the same as an encoded break, so it reads back as one.
  const Case cases[] = {
      {"one\r\ntwo", "one<NL>two", "one\r\ntwo"},
      {"one\ntwo\n", "one<NL>two<NL>", "one\r\ntwo\r\n"},
      {"lone\rCR", "loneCR", "loneCR"},
      {"typed <NL> marker", "typed <NL> marker", "typed \r\n marker"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(EncodeMultiline(c.typed), c.stored);
    // Every case saves over the same ROUND section, so the final empty value also has to replace
    // the text of the case before it.
    ASSERT_TRUE(SaveExpert("ROUND", "Round", c.typed, "", "", "", "", "", true, id_, message_));
    EXPECT_EQ(ExpertRoleTitle("round"), c.read);
    // The "?" fallback tells a missing key from one stored empty: the last case must give "" here.
    EXPECT_EQ(IniRead(ExpertsLibraryPath(), "Expert.ROUND", "RoleTitle", "?"), c.stored);
  }
}

TEST_F(ExpertsLibraryTest, SaveAndDeleteMessagesAndNewIds) {
  EnsureBuiltInExperts();
  EXPECT_FALSE(SaveExpert("", "   ", "", "", "", "", "", "", true, id_, message_));
  EXPECT_EQ(message_, "Expert name is required.");

  // With no id given, one is made from the name. Saving the same name again adds a suffix instead
  // of overwriting the first expert.
  const char* expectedIds[] = {"DATA_REVIEWER", "DATA_REVIEWER_1"};
  for (const char* expected : expectedIds) {
    ASSERT_TRUE(SaveExpert("", "Data Reviewer", "", "", "", "", "", "", true, id_, message_));
    EXPECT_EQ(id_, expected);
    EXPECT_EQ(message_, "Saved expert Data Reviewer.");
    EXPECT_FALSE(IsBuiltInExpert(id_));
  }
  // Neither "!!!" nor "?" holds a character usable in an id, so both fall back to CUSTOM_EXPERT
  // and the second collides, gaining _1.
  ASSERT_TRUE(SaveExpert("", "!!!", "", "", "", "", "", "", true, id_, message_));
  EXPECT_EQ(id_, "CUSTOM_EXPERT");
  ASSERT_TRUE(SaveExpert("", "?", "", "", "", "", "", "", true, id_, message_));
  EXPECT_EQ(id_, "CUSTOM_EXPERT_1");
  EXPECT_EQ(SafeExpertId("Data Privacy-Reviewer"), "DATA_PRIVACY_REVIEWER");
  EXPECT_EQ(SafeExpertId("***"), "");

  EXPECT_FALSE(DeleteExpert("***", message_));
  EXPECT_EQ(message_, "No expert selected.");
  EXPECT_FALSE(DeleteExpert("architect", message_));
  EXPECT_EQ(message_, "Built-in experts cannot be deleted.");
  EXPECT_TRUE(DeleteExpert("data reviewer", message_));
  EXPECT_EQ(message_, "Deleted expert DATA_REVIEWER.");
  // Lookups on a deleted id give defaults rather than errors: the id as name, enabled, not
  // built-in. An empty id, checked last, counts as disabled.
  EXPECT_EQ(ExpertDisplayName("DATA_REVIEWER"), "DATA_REVIEWER");
  EXPECT_TRUE(IsExpertEnabled("DATA_REVIEWER"));
  EXPECT_FALSE(IsBuiltInExpert("DATA_REVIEWER"));
  // Deleting an id that was never saved still succeeds.
  EXPECT_TRUE(DeleteExpert("nobody", message_));
  EXPECT_EQ(message_, "Deleted expert NOBODY.");
  EXPECT_FALSE(IsExpertEnabled(""));
}

TEST(MemberListTest, ListOperations) {
  // Members match without regard to case or surrounding spaces. When the member is already present
  // the list comes back untouched, with even its "; " spacing kept.
  EXPECT_EQ(MemberListAdd("ARCHITECT; QA_REVIEWER", "qa_reviewer"), "ARCHITECT; QA_REVIEWER");
  EXPECT_EQ(MemberListAdd("", "ARCHITECT"), "ARCHITECT");
  EXPECT_EQ(MemberListAdd("  ", " ARCHITECT\r\n"), "ARCHITECT");
  EXPECT_EQ(MemberListAdd("A", " "), "A");
  EXPECT_EQ(MemberListAdd("A", "B"), "A;B");
  EXPECT_EQ(MemberListRemove("A;B;;a;C", "a"), "B;C");
  // Removal rebuilds the list, so blanks and repeats go even when the target is absent; the first
  // spelling, B, is kept.
  EXPECT_EQ(MemberListRemove("B;b;C", "x"), "B;C");
  // Counting skips the blank entry but not the repeat: A, A and B make 3.
  EXPECT_EQ(MemberListCount("A;A; ;B"), 3);
  EXPECT_EQ(MemberListCount(""), 0);
  EXPECT_TRUE(MemberListContains("A; b ;C", "B"));
  EXPECT_FALSE(MemberListContains("A;C", "B"));
}

TEST_F(ExpertsLibraryTest, ListItemsTellTwinsApart) {
  EnsureBuiltInExperts();
  SaveExpert("TWIN_A", "Twin", "Role", "", "", "", "", "", true, id_, message_);
  // The padded role still yields the same label as TWIN_A, so both count as twins and their list
  // text gains the id in brackets.
  SaveExpert("TWIN_B", "Twin", " Role ", "", "", "", "", "", true, id_, message_);
  SaveExpert("SOLO", "Solo", "", "", "", "", "", "", true, id_, message_);
  EXPECT_EQ(ExpertListLabel("ARCHITECT"), "Architect  -  System Architecture Reviewer");
  EXPECT_EQ(CountExpertsWithLabel("TWIN_A"), 2);
  EXPECT_EQ(ExpertListItemText("TWIN_A"), "Twin  -  Role [TWIN_A]");
  EXPECT_EQ(ExpertListItemText("SOLO"), "Solo");
  EXPECT_EQ(ExpertIdFromListItem(" twin  -  role [twin_b] "), "TWIN_B");
  EXPECT_EQ(ExpertIdFromListItem("Solo"), "SOLO");
  EXPECT_EQ(ExpertIdFromListItem("Nobody"), "");
}

TEST_F(ExpertsLibraryTest, SectionReplacementKeepsNeighboursAndCollapsesRepeats) {
  const std::string path = root_.Write("lib.cfg",
                                       "; head\r\n[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n[expert.low]\r\nDisplayName=Low");
  ASSERT_TRUE(ReplaceLibrarySection(path, "a", "[A]\r\nx=9"));
  // The new text takes the place of the first match, after a blank line, and the later [a] section
  // with z=3 is dropped.
  EXPECT_EQ(root_.Read("lib.cfg"), "; head\r\n\r\n[A]\r\nx=9\r\n[B]\r\ny=2\r\n[expert.low]\r\nDisplayName=Low");
  ASSERT_TRUE(ReplaceLibrarySection(path, "C", "[C]"));
  // The file had no final line break, so one is added before the blank line. The tail is 10
  // characters: "Low", two CRLF pairs and "[C]".
  EXPECT_EQ(root_.Read("lib.cfg").substr(root_.Read("lib.cfg").size() - 10), "Low\r\n\r\n[C]");
  ASSERT_TRUE(RemoveLibrarySection(path, "B"));
  EXPECT_EQ(root_.Read("lib.cfg"), "; head\r\n\r\n[A]\r\nx=9\r\n[expert.low]\r\nDisplayName=Low\r\n\r\n[C]");
  EXPECT_FALSE(ReplaceLibrarySection("", "A", "[A]"));
  EXPECT_FALSE(RemoveLibrarySection("", "A"));

  // A lower-case header is found by the value lookups but not listed.
  root_.Write("Config/Experts/Experts-Library.cfg", "[expert.low]\r\nDisplayName=Low\r\n[Expert.UP]\r\n");
  EXPECT_EQ(ExpertDisplayName("LOW"), "Low");
  EXPECT_EQ(ListExpertIds(), "UP");
}

TEST_F(ExpertsLibraryTest, ALibraryHeldByAPipeOrALinkIsReplacedNeverFollowed) {
  const std::string outside = root_.Write("outside.cfg", "[Outside]\r\nKeep=1\r\n");
  ASSERT_TRUE(MakeFolderTree(ExpertsConfigFolder()));
  // Opening a pipe for reading normally blocks until a writer appears, so seeding that simply
  // opened this path would hang the test. mkfifo creates no parent folders, hence the folder tree
  // first.
  ASSERT_EQ(::mkfifo(ExpertsLibraryPath().c_str(), 0600), 0);
  std::filesystem::create_symlink(outside, BoardsLibraryPath());
  ASSERT_TRUE(EnsureBuiltInExperts());  // returns at once: no writer is waited for
  ASSERT_TRUE(EnsureBuiltInBoards());
  EXPECT_EQ(SplitLines(ListExpertIds()).size(), 6u);
  EXPECT_EQ(SplitLines(ListBoardIds()).size(), 10u);
  // The check must not follow links, or a surviving link to outside.cfg would also be reported as
  // a regular file.
  EXPECT_EQ(GetPathKindNoFollow(ExpertsLibraryPath()), PathKind::File);
  EXPECT_EQ(GetPathKindNoFollow(BoardsLibraryPath()), PathKind::File);
  // Unchanged content shows nothing was written through the link; the next check shows its content
  // was not copied into the new library either.
  EXPECT_EQ(root_.Read("outside.cfg"), "[Outside]\r\nKeep=1\r\n");
  EXPECT_EQ(root_.Read("Config/Experts/Boards-Library.cfg").find("[Outside]"), std::string::npos)
      << "the link was read";
}

}  // namespace
}  // namespace velmaris
