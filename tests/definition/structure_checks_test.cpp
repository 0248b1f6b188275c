/*
 * Exercises the checks run over a project's structure lists, its stub registry and its root source
 * files. The tests build a temporary StageProject, write files into it and compare the verdict and
 * usually the exact message, because the wording shows which rule stopped the check. The checks
 * take no project argument, so they work on whichever StageProject is alive; it has to be
 * constructed before files are written or a check is called. A project without a profile counts as
 * PowerBASIC, and SetProfile has to come before the check to change that.
 */
#include "definition/structure_checks.h"

#include <gtest/gtest.h>

#include "definition/structure_stage.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";

// The defaults form a set that passes for a PowerBASIC project, as the case using plain Lists{}
// shows. A case overrides only the list it wants to break, so the message can be traced to that
// one change.
struct Lists {
  std::string features = "Parser\r\n";
  std::string flow = "Read\r\n";
  std::string subsystems = "Engine\r\n";
  std::string commands = "--run\r\n";
  std::string languages = "PowerBASIC\r\n";
};

// All five files are written, even an empty one, so a failing case is about content and not about
// a missing file.
void WriteLists(const StageProject& project, const Lists& lists) {
  project.Write("20_Structure/20_Feature_List.txt", lists.features);
  project.Write("20_Structure/21_Process_Flow.txt", lists.flow);
  project.Write("20_Structure/22_Subsystems.txt", lists.subsystems);
  project.Write("20_Structure/23_Commands.txt", lists.commands);
  project.Write("20_Structure/24_Languages.txt", lists.languages);
}

// Ties the generator to the checker: whatever GenerateStructure writes for an ordinary description
// must satisfy the rules. The message is cleared in between because the generator leaves its
// success text there, and a passing check is expected to end with an empty message.
TEST(CheckStructureFiles, PassesOnTheGeneratedLists) {
  StageProject project;
  project.Write(kApproved, "A converter of number bases.");
  std::string message;
  ASSERT_TRUE(GenerateStructure(message, ""));
  message.clear();
  EXPECT_TRUE(CheckStructureFiles(message)) << message;
  EXPECT_EQ(message, "");
}

TEST(CheckStructureFiles, ReportsTheFirstRuleThatFails) {
  struct CheckCase {
    const char* title;
    const char* language;  // profile language; empty: no profile (PowerBASIC)
    const char* approved;
    Lists lists;
    const char* message;  // empty: passes
  };
  Lists item140;
  // The raw line is 2 + 140 + 2 = 144 characters and still passes, so the length is taken after
  // the surrounding blanks are removed.
  item140.features = "  " + std::string(140, 'a') + "  \r\n";
  Lists item141;
  item141.commands = std::string(141, 'a') + "\r\n";
  Lists overlongComment;
  // The comment line is 2 + 139 = 141 characters, one over the limit, while the item below it is
  // short; only measuring comments as well can make this case fail.
  overlongComment.flow = "# " + std::string(139, 'c') + "\r\nRead\r\n";
  Lists commentsOnly;
  commentsOnly.features = "# one\r\n; two\r\n\r\n";
  Lists emptySubsystems;
  emptySubsystems.subsystems = "";
  Lists twoFeatures;
  twoFeatures.features = "Parser\r\nWriter\r\n";
  Lists twoCommands;
  twoCommands.commands = "--run\r\n--stop\r\n";
  Lists noLanguages;
  noLanguages.languages = "# none\r\n";
  Lists bulletLanguage;
  // The first line names no known language, and the match sits behind a bullet on the second, so
  // the search must look past the first line and strip the bullet.
  bulletLanguage.languages = "Basic dialect\r\n- MinGW64\r\n";
  Lists onlyPowerBasic;
  // This line mentions MinGW32, so the primary language rule is satisfied, yet it resolves to
  // PowerBASIC. It reaches the later rule, with its own message.
  onlyPowerBasic.languages = "MinGW32 via PowerBASIC\r\n";
  Lists helpOnly;
  helpOnly.features = "Evaluator\r\n";
  helpOnly.commands = "--help\r\n";
  Lists compileCommand;
  compileCommand.commands = "--help\r\n--compile source\r\n";
  Lists fallbackItems;
  // These lists are refused although a compile command is present, in contrast to compileCommand,
  // which passes with the default subsystem.
  fallbackItems.subsystems = "CLI\r\nDiagnostics\r\nCore engine\r\n";
  fallbackItems.commands = "--compile\r\n";

  // The approved text drives the count rules by plain substring search: "A drone feature set."
  // contains "one feature" and so limits the list to a single feature. Keep that case when
  // changing the matching, since it fixes the present behaviour.
  const CheckCase cases[] = {
      {"140 characters pass", "", "", item140, ""},
      {"141 characters fail", "", "", item141,
       "23_Commands.txt contains an overlong structure item. Use concise component names under 140 characters."},
      {"comments are measured too", "", "", overlongComment,
       "21_Process_Flow.txt contains an overlong structure item. Use concise component names under 140 characters."},
      {"comments only count as empty", "", "", commentsOnly, "20_Feature_List.txt is empty."},
      {"empty subsystems", "", "", emptySubsystems, "22_Subsystems.txt is empty."},
      {"one feature asked", "", "The tool has exactly one feature.", twoFeatures,
       "20_Feature_List.txt violates the approved definition: expected exactly one feature."},
      {"phrase inside a longer word", "", "A drone feature set.", twoFeatures,
       "20_Feature_List.txt violates the approved definition: expected exactly one feature."},
      {"one command asked", "", "Offer one command only.", twoCommands,
       "23_Commands.txt violates the approved definition: expected exactly one command."},
      {"one command asked and given", "", "Offer one command only.", Lists{}, ""},
      {"no language line", "", "", noLanguages, "24_Languages.txt is empty."},
      {"primary language missing", "MinGW32", "", Lists{},
       "24_Languages.txt does not contain the primary project language MinGW32."},
      {"bullet language line", "MinGW64", "", bulletLanguage, ""},
      {"non-PowerBASIC project resolving to PowerBASIC", "MinGW32", "", onlyPowerBasic,
       "Non-PowerBASIC project still resolves only to PowerBASIC in 24_Languages.txt."},
      {"MiniBasic with help only", "", "A MiniBasic interpreter.", helpOnly,
       "Structure fell back to generic CLI defaults instead of the approved MiniBasic/result.txt contract."},
      {"result.txt with a compile command", "", "It writes result.txt.", compileCommand, ""},
      {"result.txt with fallback items", "", "It writes result.txt.", fallbackItems,
       "Structure fell back to generic CLI defaults instead of the approved MiniBasic/result.txt contract."},
  };
  for (const CheckCase& c : cases) {
    // A new project for each case keeps the profile and files of one case from reaching the next.
    StageProject project;
    // The name is passed as both the first and second argument; an empty one leaves the project
    // without a profile, which means PowerBASIC.
    if (*c.language) project.SetProfile(c.language, c.language, "");
    project.Write(kApproved, c.approved);
    WriteLists(project, c.lists);
    std::string message;
    // The expected verdict is derived from the message: an empty one means the check must pass.
    EXPECT_EQ(CheckStructureFiles(message), *c.message == 0) << c.title;
    EXPECT_EQ(message, c.message) << c.title;
  }
}

// Of the five lines only "a" and "  b  " count. The indented "# c" shows that blanks are skipped
// before the comment sign is looked for. A missing file and a blank path both give 0, so callers
// cannot tell them from an empty list.
TEST(CountContentLines, SkipsBlankAndCommentLines) {
  StageProject project;
  project.Write("list.txt", "a\r\n  # c\r\n;d\r\n\r\n  b  \n");
  EXPECT_EQ(CountContentLines(project.Workspace() + "/list.txt"), 2);
  EXPECT_EQ(CountContentLines(project.Workspace() + "/missing.txt"), 0);
  EXPECT_EQ(CountContentLines("  "), 0);
}

// Both sides are reduced to a canonical name before comparing: "gcc64" in the file satisfies
// MinGW64, and "PowerBASIC 10" satisfies "pbwin". The unknown "Some dialect" does not satisfy
// Lazarus.
TEST(LanguagesListHas, ComparesCanonicalNames) {
  StageProject project;
  project.Write("20_Structure/24_Languages.txt", "Some dialect\r\n- gcc64\r\nPowerBASIC 10\r\n");
  EXPECT_TRUE(LanguagesListHas("MinGW64"));
  EXPECT_TRUE(LanguagesListHas("pbwin"));
  EXPECT_FALSE(LanguagesListHas("Lazarus"));
  EXPECT_TRUE(LanguagesListHas("GENERIC"));  // no canonical name: every line matches
}

constexpr const char* kRegistryHeader = "StubID,StubName,StubType,ParentID,OwnerFile,NodeRole\r\n";

// A missing registry and one holding just the header both count 0. With four records and a blank
// line between them, the data count is 4 and the non-root count 3, so neither the header nor the
// blank line is counted. The padded, lower-case root ID checks that untidy cells do not disturb
// either number.
TEST(StubRegistryCounts, CountDataAndNonRootRows) {
  StageProject project;
  EXPECT_EQ(CountStubRegistryDataLines(), 0);
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", kRegistryHeader);
  EXPECT_EQ(CountStubRegistryDataLines(), 0);
  EXPECT_EQ(CountNonRootStubs(), 0);
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                std::string(kRegistryHeader) +
                    " s000001 ,Main,Root,,main.c,Coordinator\r\n\r\nS000002,A,Leaf,S000001,features.c,Leaf\r\n"
                    "S000003,B,Leaf,S000001,commands.c,Leaf\r\nS000004,C,Leaf,S000001,flow.c,Leaf\r\n");
  EXPECT_EQ(CountStubRegistryDataLines(), 4);
  EXPECT_EQ(CountNonRootStubs(), 3);
}

// The expected family comes from the profile: C for MinGW32, PowerBASIC without one. Rows are read
// in file order, so the matching main.c row is passed and S000002, with its .inc file, is named.
TEST(CheckOwnerFileFamily, NamesTheFirstStubOfTheWrongFamily) {
  const std::string registry = std::string(kRegistryHeader) +
                               "S000001,Main,Root,,main.c,Coordinator\r\n"
                               "S000002,Features,Leaf,S000001,10_Features.inc,Leaf\r\n"
                               "S000003,Extra,Leaf,S000001,features.c,Leaf\r\n";
  {
    StageProject project;
    project.SetProfile("MinGW32", "MINGW32", "");
    project.Write("31_StubRegistry/31_00_Stub_Registry.csv", registry);
    std::string message;
    EXPECT_FALSE(CheckOwnerFileFamily(message));
    EXPECT_EQ(message, "S000002 owner file does not match the C project family.");
  }
  {
    StageProject project;
    project.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                  std::string(kRegistryHeader) + "S000001,Main,Root,,00_PBMAIN.bas,Coordinator\r\n"
                                                 "S000005,Extra,Leaf,S000001,features.c,Leaf\r\n");
    std::string message;
    EXPECT_FALSE(CheckOwnerFileFamily(message));
    EXPECT_EQ(message, "S000005 owner file does not match the PowerBASIC project family.");
  }
  {
    StageProject project;
    project.SetProfile("MinGW32", "MINGW32", "");
    project.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                  std::string(kRegistryHeader) + "S000001,Main,Root,,main.c,Coordinator\r\nS000002,Short\r\n");
    std::string message;
    EXPECT_TRUE(CheckOwnerFileFamily(message));
    EXPECT_EQ(message, "");
  }
}

// The files are looked for in a fixed order, main.c before project_stubs.h, and adding one moves
// the message on to the next. A PowerBASIC project needs just 00_PBMAIN.bas. The messages use a
// backslash even though the files are written here with forward slashes.
TEST(CheckRootSourceFiles, NamesTheFirstMissingFile) {
  {
    StageProject project;
    project.SetProfile("MinGW32", "MINGW32", "");
    std::string message;
    EXPECT_FALSE(CheckRootSourceFiles(message));
    EXPECT_EQ(message, "Missing 40_Source\\main.c.");
    project.Write("40_Source/main.c", "int main(void) { return 0; }\n");
    EXPECT_FALSE(CheckRootSourceFiles(message));
    EXPECT_EQ(message, "Missing 40_Source\\project_stubs.h.");
    // A lone line break is enough here; the header's content plays no part in the verdict.
    project.Write("40_Source/project_stubs.h", "\n");
    message.clear();
    EXPECT_TRUE(CheckRootSourceFiles(message));
  }
  {
    StageProject project;
    std::string message;
    EXPECT_FALSE(CheckRootSourceFiles(message));
    EXPECT_EQ(message, "Missing 40_Source\\00_PBMAIN.bas.");
    project.Write("40_Source/00_PBMAIN.bas", "FUNCTION PBMAIN\n");
    message.clear();
    EXPECT_TRUE(CheckRootSourceFiles(message));
  }
}

}  // namespace
}  // namespace velmaris
