/*
 * Compares the prompts of the force dialog byte for byte with golden files and checks the
 * functions that repair a parent contract in place. The prompt builders take the language and
 * preset from the current project, so every prompt test creates a ForceProject first. Golden files
 * are found through the CMake cache, either compared or rewritten depending on the environment,
 * and also checked for uniform CR LF line ends. The repair functions work on strings passed by
 * reference and return whether they changed something.
 */
#include "rounds/force_prompts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/text_helpers.h"
#include "rounds/force_fixture.h"
#include "rounds/force_questions.h"

namespace velmaris {
namespace {

// The source tree, read from the CMake cache of the build folder the tests run from.
std::string SourceRoot() {
  // Without VELMARIS_BUILD_DIR the current directory is taken as the build folder. If the cache or
  // its key is not found, the result is empty, the golden path then starts at "/tests", and the
  // comparison reports a missing golden file.
  const char* build = std::getenv("VELMARIS_BUILD_DIR");
  std::ifstream cache(std::string(build ? build : ".") + "/CMakeCache.txt");
  std::string line;
  constexpr std::string_view kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  while (std::getline(cache, line)) {
    // rfind with position 0 matches only at the start of the line, so the key inside another entry
    // is not taken. What follows the key is the path.
    if (line.rfind(kKey, 0) == 0) return line.substr(kKey.size());
  }
  return {};
}

std::string GoldenPath(std::string_view name) {
  return SourceRoot() + "/tests/rounds/golden/" + std::string(name) + ".txt";
}

/// Compares the prompt byte for byte with its golden file; VELMARIS_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(std::string_view name, const std::string& actual) {
  const std::string path = GoldenPath(name);
  // Only the exact value "1" switches to rewriting. That branch returns before any comparison, so
  // a run with it says nothing about whether the prompts are right.
  if (const char* update = std::getenv("VELMARIS_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // Binary mode here and on writing keeps CR LF as it is; text mode would translate line ends on
  // Windows and hide differences.
  std::ifstream in(path, std::ios::binary);
  // A failed ASSERT leaves only this helper, so the calling test goes on to its next golden file.
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << name;
  // Once all CR LF pairs are removed, any CR or LF left over stood alone: "a\r\nb\nc" becomes
  // "ab\nc" and fails. This also catches a golden file that was written with mixed line ends.
  EXPECT_EQ(ReplaceAll(actual, "\r\n", "").find_first_of("\r\n"), std::string::npos) << name << ": a lone CR or LF";
}

// The second line equals kCandidate, so the prompts for a single child speak of a child that is
// really in the parent's list.
constexpr std::string_view kChildren = "CalcMain_01_ParseArgs | reads the numbers\r\nCalcMain_02_SumAll | adds them";
constexpr std::string_view kCandidate = "CalcMain_02_SumAll | adds them";

// The prefix starts the golden file names, so each preset has its own set; language and preset go
// to the project.
struct PresetCase {
  std::string_view prefix, language, preset;
};

constexpr PresetCase kPresets[] = {{"pb", "PowerBASIC", "POWERBASIC"}, {"c", "MinGW64", "MINGW64"}};

TEST(ForcePrompts, ContractPromptsMatchTheirGoldenFiles) {
  for (const PresetCase& p : kPresets) {
    // Created inside the loop so that the builders see the preset of this row only.
    ForceProject project(p.language, p.preset);
    const std::string prefix(p.prefix);
    // The brief is checked by itself and then passed to the child contract prompt, so a change in
    // its wording can show up in both golden files. The 800 letters stand in for a long interface
    // text and record how the builder treats one.
    const std::string brief = BuildParentPolicyBrief(kCalcMainRow, "Coordinates the sum.\r\nTwo steps.",
                                                     std::string(800, 'i'), "Splits | parses", "Calls in order.");
    ExpectGolden(prefix + "_policy_brief", brief);
    ExpectGolden(prefix + "_parent_contract", BuildParentContractPrompt(kCalcMainRow, kChildren, "- Gap one."));
    ExpectGolden(prefix + "_child_contract",
                 BuildChildContractPrompt(kCalcMainRow, "CalcMain_02_SumAll", kCandidate, "", 3, 5, brief));
    ExpectGolden(prefix + "_parent_correction",
                 BuildParentCorrectionPrompt(kCalcMainRow, kChildren, "Coordinates.", "FUNCTION CalcMain() AS LONG",
                                             "Two steps.", std::string(500, 'g'), "- Parent guidance is vague.", 2));
    ExpectGolden(prefix + "_child_correction",
                 BuildChildCorrectionPrompt(kCalcMainRow, kCandidate,
                                            "CalcMain_02_SumAll|120|Adds|FUNCTION X() AS LONG|none|parent|adds|x.inc",
                                            "- Child CalcMain_02_SumAll is missing Callers.", 1));
  }
}

TEST(ForcePrompts, DialogQuestionsMatchTheirGoldenFiles) {
  // One default project is enough here: these questions are recorded once and not per preset.
  ForceProject project;
  ExpectGolden("split_count", BuildSplitCountPrompt(kCalcMainRow));
  ExpectGolden("split_count_retry", BuildSplitCountRetryPrompt(kCalcMainRow));
  ExpectGolden("child_list", BuildChildListPrompt(kCalcMainRow, 2, "Reading and summing are separate."));
  ExpectGolden("child_list_retry",
               BuildChildListRetryPrompt(kCalcMainRow, 2, "Reading and summing are separate.", "A | x\r\nB | y"));
  ExpectGolden("maxrefined_decision",
               BuildMaxRefinedDecisionPrompt(kCalcMainRow, "## 02_split_count_result.md\r\n===CHILD_COUNT===\r\n0",
                                             "- Child count is missing or invalid."));
}

TEST(ForcePrompts, IssuesBlockOnlyWhenThereAreIssues) {
  ForceProject project;
  // Issues made only of blanks count as none, so the heading must be absent and not followed by an
  // empty block.
  EXPECT_EQ(BuildParentContractPrompt(kCalcMainRow, kChildren, "   ").find("Issues that still need fixing:"),
            std::string::npos);
  EXPECT_NE(BuildChildContractPrompt(kCalcMainRow, "A", "A | x", "- fix", 1, 2, "").find(
                "Issues that still need fixing:\r\n- fix\r\n\r\n"),
            std::string::npos);
  // The correction prompts always carry their gap block.
  EXPECT_NE(BuildChildCorrectionPrompt(kCalcMainRow, "A", "", "", 4).find(
                "This is follow-up question #4.\r\nQA gaps to fix:\r\n\r\n\r\n"),
            std::string::npos);
}

TEST(ForcePrompts, LanguageRulesFollowThePresetKey) {
  struct Case {
    std::string_view preset, contains;
  };
  // The fragments run across the seam between the preset sentence and the family rule, so they
  // also fix the order of the two. Both spellings of the inline assembler key and QRZB64 get the
  // PowerBASIC rule.
  const Case cases[] = {
      {"MINGW64", "Primary preset: MINGW64. Follow its Do, Do-Not, and compiler/runtime notes exactly. Do not "
                  "introduce patterns outside the preset scope. MinGW/C contract rule:"},
      {"POWERBASICINLINEASM", "outside the preset scope. PowerBASIC contract rule:"},
      {"POWERBASIC_INLINE_ASM", "outside the preset scope. PowerBASIC contract rule:"},
      {"QRZB64", "PowerBASIC contract rule:"},
  };
  for (const Case& c : cases) {
    ForceProject project("", c.preset);
    EXPECT_NE(LanguageContractRules().find(c.contains), std::string::npos) << c.preset;
  }
  // A preset outside both families gets no family rule at all, rather than a default one.
  ForceProject lazarus("", "LAZARUS");
  EXPECT_EQ(LanguageContractRules().find("contract rule"), std::string::npos);
}

TEST(ForcePrompts, TargetBoundaryFallsBackToTheUserDescription) {
  ForceProject project;
  // The approved file exists but holds only blanks, which counts as empty. The expected "Sum
  // numbers." is not written here; it comes with the fixture project.
  project.Write("10_Definition/12_Approved_Description.txt", "   ");
  EXPECT_NE(TargetBoundaryBlock().find("Approved project description:\r\nSum numbers.\r\n\r\n"), std::string::npos);
}

TEST(ParentContractNormalisers, StatusConstantsOnlyForRawNumbers) {
  // The raw -1 together with the absence of any VL_ERR_ name triggers the change. The trailing
  // line break is trimmed first, so the added sentence follows on the same line after one blank.
  std::string interfaceText = "FUNCTION Calc() AS LONG returns -1 on bad input\r\n";
  std::string guidance = "Check the input.";
  ASSERT_TRUE(InjectStatusConstants(interfaceText, guidance));
  EXPECT_EQ(interfaceText,
            "FUNCTION Calc() AS LONG returns -1 on bad input Parent-owned status constants: VL_STATUS_OK = 0; "
            "VL_ERR_GENERAL = -1; VL_ERR_INVALID_INPUT = -2; VL_ERR_DIVISION_BY_ZERO = -1; VL_ERR_INVALID_FORMAT = -2.");
  EXPECT_EQ(guidance,
            "Check the input. Implementation must use the named VL_STATUS_OK and VL_ERR_* constants in contracts, "
            "code, comments, and diagnostics instead of raw negative magic numbers.");
  const std::string once = interfaceText;
  // The first call has added VL_ERR_ names itself, which stops a second call; without that check
  // each pass would append the sentence again.
  EXPECT_FALSE(InjectStatusConstants(interfaceText, guidance));  // now names VL_ERR_
  EXPECT_EQ(interfaceText, once);

  // A constant named in the guidance alone is enough to leave both texts untouched, and its case
  // does not matter.
  std::string named = "returns -1 on error";
  std::string namedGuidance = "see vl_err_bad";
  EXPECT_FALSE(InjectStatusConstants(named, namedGuidance));
  // Zero is no raw negative number, so there is nothing to name.
  std::string plain = "returns 0";
  std::string plainGuidance;
  EXPECT_FALSE(InjectStatusConstants(plain, plainGuidance));
}

TEST(ParentContractNormalisers, ResultWritingMovesToTheWriterLeaf) {
  // Both mentions of writing are reworded, not just the first. The interface is treated as entries
  // between semicolons: the save entry is removed whole and Run() stays.
  std::string purpose = "Reads input and writes result.txt. Also writes result.txt again.";
  std::string interfaceText =
      "ProjectCoordinatorSaveResult(StateRef AS LONG, OutputPath AS STRING) -> StatusCode; Run() -> StatusCode";
  std::string splitNotes = "Split.";
  std::string guidance = "Go.\r\n";
  ASSERT_TRUE(NormalizeResultOutputPolicy(purpose, interfaceText, splitNotes, guidance));
  EXPECT_EQ(purpose,
            "Reads input and coordinates the designated writer leaf for result.txt. Also coordinates the designated "
            "writer leaf for result.txt again.");
  EXPECT_EQ(interfaceText, "Run() -> StatusCode");
  EXPECT_EQ(guidance,
            "Go. Coordinator output policy: ProjectCoordinator never OPENs, PRINT #s, CLOSEs, creates, overwrites, or "
            "directly writes result.txt; only the designated write-result/output/report leaf owns result.txt file "
            "I/O.");

  // No result file is mentioned here, so only the status policy applies. The guidance speaks of
  // translation but no mapping is declared, so both texts are extended to say that child codes
  // pass through unchanged.
  std::string p2 = "Sums.";
  std::string i2 = "Run() -> StatusCode";
  std::string s2;
  std::string g2 = "Uses a Translation table.";
  ASSERT_TRUE(NormalizeResultOutputPolicy(p2, i2, s2, g2));
  EXPECT_EQ(i2,
            "Run() -> StatusCode StatusPolicy=RawChildStatus; no translation mapping is declared; ProjectCoordinator "
            "returns the first nonzero child StatusCode unchanged.");
  EXPECT_EQ(g2,
            "Uses a Translation table. Status policy is raw pass-through: zero is success, negative values are errors, "
            "and the parent does not translate or suppress child status codes.");

  // Neither a result file nor translation is mentioned, so the call reports no change.
  std::string p3 = "Sums.", i3 = "Run()", s3, g3 = "Plain.";
  EXPECT_FALSE(NormalizeResultOutputPolicy(p3, i3, s3, g3));
}

}  // namespace
}  // namespace velmaris
