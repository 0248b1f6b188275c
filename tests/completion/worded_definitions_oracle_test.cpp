// Definitions worded the way models word them, judged where their verdict is made: each row's definition and
// structure give the requirement rows and the expected-runs request, the row's runs (fitted to the rows the request
// lists, as a careful model assigns them) are the one answer it needs, the row's program is built once with MinGW,
// and the native oracle judges it by those runs under Wine. A correct program passes on its first judgement (its
// coding would not be asked again); a wrong one is refused, the refusal naming the expected run or the check that
// failed. The live rehearsal runs a few rows whole.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "completion/native_c_oracle.h"
#include "completion/oracle_project.h"
#include "support/mingw_program.h"
#include "support/worded_definitions.h"

namespace velmaris {
namespace {

using worded::WordedDefinition;
using worded::WrongProgram;

class WordedDefinitionVerdict : public ::testing::TestWithParam<WordedDefinition> {};

// The row's runs are read from its first answer (the definition and structure give the rows they show), and the
// program that does what the definition says passes every case of the oracle at once.
TEST_P(WordedDefinitionVerdict, TheRunsAreReadAtOnceAndTheCorrectProgramPasses) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const WordedDefinition& row = GetParam();
  WordedProject project(row.definition, row.name, row.commands, row.expectedRuns);
  ASSERT_TRUE(project.runsObtained) << row.wording << "\n" << project.runsMessage;
  EXPECT_EQ(project.runsRequests, 1) << "the runs were asked again: " << project.runsMessage;
  ASSERT_EQ(project.Build(worded::WholeProgram(row.body)), "");
  std::string message;
  EXPECT_TRUE(WriteNativeCOracle("S000001", true, message)) << row.wording << "\n" << message << "\n" << StoredRuns();
}

INSTANTIATE_TEST_SUITE_P(Worded, WordedDefinitionVerdict, ::testing::ValuesIn(worded::kWordedDefinitions),
                         [](const ::testing::TestParamInfo<WordedDefinition>& info) {
                           return std::string(info.param.name);
                         });

// The wrong programs' right form passes: each row's refusal comes from its fault alone.
TEST(WrongProgramVerdicts, TheRightProgramPasses) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  WordedProject project(worded::kTallyDefinition, "Addition self-test", "--self-test\n--about\n-a",
                        worded::kTallyRuns);
  ASSERT_TRUE(project.runsObtained) << project.runsMessage;
  const WrongProgram right{"Right", "", worded::kRightReport2, "", "", "", ""};
  ASSERT_EQ(project.Build(worded::WholeProgram(worded::WrongBody(right), worded::kWindowsIncludes)), "");
  std::string message;
  EXPECT_TRUE(WriteNativeCOracle("S000001", true, message)) << message << "\n" << StoredRuns();
}

class WrongProgramVerdict : public ::testing::TestWithParam<WrongProgram> {};

// Against a definition whose runs are exact, each wrong program is refused by the check that catches its fault, and
// the refusal names that run or check.
TEST_P(WrongProgramVerdict, IsRefusedNamingTheFailedRunOrCheck) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const WrongProgram& row = GetParam();
  WordedProject project(worded::kTallyDefinition, "Addition self-test", "--self-test\n--about\n-a",
                        worded::kTallyRuns);
  ASSERT_TRUE(project.runsObtained) << project.runsMessage;
  ASSERT_EQ(project.Build(worded::WholeProgram(worded::WrongBody(row), worded::kWindowsIncludes)), "");
  std::string message;
  EXPECT_FALSE(WriteNativeCOracle("S000001", true, message)) << row.fault;
  EXPECT_NE(message.find(row.reason), std::string::npos) << row.fault << "\n" << message;
}

INSTANTIATE_TEST_SUITE_P(Worded, WrongProgramVerdict, ::testing::ValuesIn(worded::kWrongPrograms),
                         [](const ::testing::TestParamInfo<WrongProgram>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmaris
