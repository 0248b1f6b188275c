/*
 * Pins the status texts shown for the project, definition, structure, code context and stubs.
 * Three sources feed them: the stage files decide the yes/no lines and the item counts, the flags
 * in CurrentProject() decide the approval lines, and the profile decides language, preset,
 * template and root family. Each test sets these up in a StageProject and then compares the lines,
 * which are joined with "\r\n" and have no line end after the last one.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/stage_status.h"
#include "foundation/project_state.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// The full texts are compared, so wording, order and line ends all count. The language is named
// even though the languages list has 0 items, because it comes from the profile.
TEST(StageStatus, NewProjectShowsNoStructureAndNoTemplate) {
  StageProject project;
  const std::string w = project.Workspace();
  EXPECT_EQ(ProjectStatusLines(), "- Project: " + w +
                                      "\r\n- Primary language: PowerBASIC\r\n- Primary preset: POWERBASIC"
                                      "\r\n- Template: (none)\r\n- Root family: PB");
  EXPECT_EQ(StructureStatusLines(),
            "- Features: no\r\n- Flow: no\r\n- Subsystems: no\r\n- Commands: no\r\n- Languages: no\r\n"
            "- StructureApproved: no\r\n"
            "- Features items: 0\r\n- Flow items: 0\r\n- Subsystems items: 0\r\n- Commands items: 0\r\n"
            "- Languages items: 0\r\n"
            "- Primary language: PowerBASIC\r\n- Primary preset: POWERBASIC\r\n- Template: (none)");
  EXPECT_EQ(CodeContextStatusLines(),
            "- Project context: no\r\n- CodeContextReady: no\r\n- Primary language: PowerBASIC\r\n"
            "- Resolved preset: POWERBASIC\r\n- Template: (none)");
}

TEST(StageStatus, DefinitionLinesJudgeTextNotFiles) {
  StageProject project;
  project.Write("10_Definition/10_User_Description.txt", "A word counter.\r\n");
  project.Write("10_Definition/11_AI_Refined_Description.txt", "   \r\n  \r\n");
  // The flag is set without an approved file. The lines report both facts side by side, "Approved
  // non-empty: no" and "DescriptionApproved: yes", and neither is derived from the other.
  CurrentProject().DescriptionApproved = 1;
  const std::string raw = JoinPath(project.Workspace(), "10_Definition/10_User_Description.txt");
  EXPECT_EQ(DefinitionStatusLines(), "- Raw: " + raw +
                                         "\r\n- Raw non-empty: yes\r\n- Refined non-empty: no\r\n"
                                         "- Approved non-empty: no\r\n- DescriptionApproved: yes");
}

TEST(StageStatus, ItemCountsSkipCommentsAndBlankLines) {
  StageProject project;
  project.SetProfile("MinGW32", "MINGW32", "PE32_LINKER");
  // Of these five lines the "#" heading, the blank one and the ";" note are skipped, which leaves
  // One and Two and a count of 2.
  project.Write("20_Structure/20_Feature_List.txt", "# heading\r\nOne\r\n\r\n; note\r\nTwo\r\n");
  project.Write("20_Structure/24_Languages.txt", "MinGW32\r\n");
  EXPECT_EQ(StructureItemCountLines(),
            "- Features items: 2\r\n- Flow items: 0\r\n- Subsystems items: 0\r\n- Commands items: 0\r\n"
            "- Languages items: 1");
  const std::string lines = StructureStatusLines();
  EXPECT_NE(lines.find("- Features: yes\r\n- Flow: no\r\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("- Template: PE32_LINKER"), std::string::npos) << lines;
  EXPECT_NE(ProjectStatusLines().find("- Root family: C"), std::string::npos);
}

TEST(StageStatus, StubApprovalLinesEndWithTheTwoFlags) {
  StageProject project;
  CurrentProject().StubForceApproved = 1;
  const std::string lines = StubApprovalStatusLines();
  EXPECT_EQ(lines.rfind("- ProgramGraph: ", 0), 0u) << lines;
  EXPECT_NE(lines.find("\r\nCurrent round: 0\r\n"), std::string::npos) << lines;
  // The leading line break makes sure the first flag starts its own line, and comparing with the
  // very end of the text shows that nothing follows the second flag.
  const std::string tail = "\r\n- StubStructureApproved: no\r\n- StubForceApproved: yes";
  EXPECT_EQ(lines.substr(lines.size() - tail.size()), tail);
}

}  // namespace
}  // namespace velmaris
