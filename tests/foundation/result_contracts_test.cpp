/*
 * Checks how the lines that a result must hold are chosen and then enforced. A marker word in the
 * project's approved description selects one of two fixed contracts, or none. The check then looks
 * for each contract line in the result text and reports the first one it misses. The project state
 * must be loaded first, since without a project there is no contract and any result passes.
 */
#include "foundation/result_contracts.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/project_state.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

const char* kMini = "VELMARIS_MINIBASIC_OK\r\nSUM=15\r\nMIN=2\r\nMAX=8";
const char* kTable = "VELMARIS_TABLE_OK\r\nROWS=4\r\nTOTAL=42\r\nMAX=17";

TEST(ResultContractsTest, ContractFollowsTheApprovedDescription) {
  WorkspaceSandbox sandbox;
  EXPECT_EQ(ExpectedResultContract(), "") << "no project";
  EXPECT_EQ(ResultContractPromptBlock(), "");
  // The filler text shows that a passing check empties the message.
  std::string message = "x";
  EXPECT_TRUE(CheckResultContract("anything", message));
  EXPECT_EQ(message, "");

  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  struct Case {
    const char* description;
    const char* contract;
  };
  // Markers are found anywhere in the description and in any case. In the third case both are
  // present, and the mini contract wins although the table marker stands first, so the choice
  // follows a fixed rank and not the position.
  const Case cases[] = {
      {"A calculator.", ""},
      {"Write result.txt with velmaris_table_ok first.", kTable},
      {"VELMARIS_TABLE_OK and VELMARIS_MINIBASIC_OK", kMini},
      {"mini: Velmaris_MiniBasic_OK", kMini},
  };
  for (const Case& c : cases) {
    // The description is rewritten while the project stays loaded, so the contract has to follow
    // the file as it is now.
    sandbox.folder.Write("Tool/.Velmaris/10_Definition/12_Approved_Description.txt", c.description);
    EXPECT_EQ(ExpectedResultContract(), c.contract) << c.description;
  }
  // The last case left a mini description on disk, and the prompt block is built from that.
  EXPECT_EQ(ResultContractPromptBlock(), std::string("Exact result contract lines:\r\n") + kMini + "\r\n");
}

TEST(ResultContractsTest, EveryContractLineMustStandBetweenBoundaries) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  sandbox.folder.Write("Tool/.Velmaris/10_Definition/12_Approved_Description.txt", "VELMARIS_MINIBASIC_OK");
  struct Case {
    const char* result;
    bool ok;
    const char* message;
  };
  // A contract line need not fill a line of its own; blanks, tabs, line ends and a byte order mark
  // all count as boundaries. "SUM=150" does not satisfy "SUM=15" because a digit follows the
  // match. With "SUM=150 SUM=15" the search must go on past that first hit to the second, which
  // stands alone.
  const Case cases[] = {
      {"VELMARIS_MINIBASIC_OK\nSUM=15\nMIN=2\nMAX=8\n", true, ""},
      {"  velmaris_minibasic_ok \r\nsum=15\r\nextra\r\nmin=2\r\nmax=8", true, ""},
      {"VELMARIS_MINIBASIC_OK\nSUM=15\nMIN=2\n", false, "Missing required result contract line: MAX=8"},
      {"VELMARIS_MINIBASIC_OK\nSUM=150\nMIN=2\nMAX=8", false, "Missing required result contract line: SUM=15"},
      {"VELMARIS_MINIBASIC_OK SUM=15 MIN=2 MAX=8", true, ""},
      {"\xEF\xBB\xBFVELMARIS_MINIBASIC_OK\r\nSUM=15\tMIN=2\r\nMAX=8\r\n", true, ""},
      {"VELMARIS_MINIBASIC_OK SUM=15 MIN=2 MAX=8x", false, "Missing required result contract line: MAX=8"},
      {"XVELMARIS_MINIBASIC_OK SUM=15 MIN=2 MAX=8", false,
       "Missing required result contract line: VELMARIS_MINIBASIC_OK"},
      {"VELMARIS_MINIBASIC_OK SUM=150 SUM=15 MIN=2 MAX=8", true, ""},
      {"", false, "Missing required result contract line: VELMARIS_MINIBASIC_OK"},
  };
  for (const Case& c : cases) {
    std::string message = "x";
    EXPECT_EQ(CheckResultContract(c.result, message), c.ok) << c.result;
    EXPECT_EQ(message, c.message) << c.result;
    // The direct form takes the contract as text and must agree with the check that reads it from
    // the project.
    EXPECT_EQ(ResultContractSatisfied(c.result, kMini), c.ok) << c.result;
  }
  EXPECT_TRUE(ResultContractSatisfied("nothing", "  ")) << "a blank contract text passes";
}

}  // namespace
}  // namespace velmaris
