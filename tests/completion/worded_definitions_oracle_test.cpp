// Definitions worded the way models word them, judged where their verdict is made: each row's definition and
// structure give the requirement rows and the expected-runs request, the row's runs (fitted to the rows the request
// lists, as a careful model assigns them) are the one answer it needs, the row's program is built once with MinGW,
// and the native oracle judges it by those runs under Wine. A correct program passes on its first judgement (its
// coding would not be asked again); a wrong one is refused, the refusal naming the expected run or the check that
// failed. The live rehearsal runs a few rows whole. A third table judges single lines of a program in many
// languages: a report of a failed check is refused wherever no run fixes its stream, a count of none is output.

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

// A definition that leaves the self-test's lines free and fixes one line of each stream of its two commands: its
// runs give those lines as CONTAINS, so no run fixes a stream whole.
constexpr std::string_view kCheckerUsage = "Usage: checker --self-test | --status";
const std::string kCheckerDefinition =
    "Checker is a small C console tool that checks its own additions; it keeps nothing and writes no file.\n"
    "Running checker --self-test makes its additions, prints a progress line of its own wording for each, then "
    "\"Self-test done\", and exits with code 0. On standard error it prints \"note: self-test started\" and notes of "
    "its own wording.\n"
    "`--status` prints a few lines about the tool, among them \"Status: ready\", and exits with code 0.\n"
    "Every other argument, and no argument at all, prints \"" + std::string(kCheckerUsage) + "\" on standard error "
    "and exits with code 2.\n";
const std::string kCheckerRuns =
    "FILES: none\n\nRUN 1: the self-test passes\nSHOWS: @REST@\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
    "STDOUT CONTAINS:\n| Self-test done\nSTDERR CONTAINS:\n| note: self-test started\nEND RUN\n\n"
    "RUN 2: --status says the tool is ready\nSHOWS: REQ-000003\nARGS: --status\nINPUT: none\nEXIT: 0\n"
    "STDOUT CONTAINS:\n| Status: ready\nEND RUN\n\n" +
    worded::RefusalRuns(3, "REQ-000004", kCheckerUsage);

/// Where a row's lines are printed.
enum class Place { kSelfTestOutput, kSelfTestError, kStatusOutput };

/// A line of the program and the verdict on it: refused naming the line, or published.
struct FailureLineRow {
  const char* name;
  std::vector<std::string> lines;
  Place place;
  bool refused;
};

void PrintTo(const FailureLineRow& row, std::ostream* out) { *out << row.name; }

const FailureLineRow kFailureLines[] = {
    // A report of a failed check, one row per family of languages; the corpus of the failure rule holds each
    // language's other forms.
    {"Dutch", {"Controle 2 is mislukt"}, Place::kSelfTestError, true},
    {"Swedish", {"Test 2 misslyckades"}, Place::kSelfTestOutput, true},
    {"Italian", {"Controllo 2: FALLITO"}, Place::kSelfTestOutput, true},
    {"Portuguese", {"O teste da soma falhou"}, Place::kStatusOutput, true},
    {"Polish", {"Sprawdzenie 2: nie powiod\u0142o si\u0119"}, Place::kStatusOutput, true},
    {"Russian", {"\u0422\u0435\u0441\u0442 2 \u043D\u0435 \u043F\u0440\u043E\u0439\u0434\u0435\u043D"},
     Place::kSelfTestOutput, true},
    {"Hungarian", {"Teszt 2: sikertelen"}, Place::kSelfTestError, true},
    {"Turkish", {"Test 2 ba\u015Far\u0131s\u0131z"}, Place::kStatusOutput, true},
    {"Greek", {"\u039F \u03AD\u03BB\u03B5\u03B3\u03C7\u03BF\u03C2 2 \u03B1\u03C0\u03AD\u03C4\u03C5\u03C7\u03B5"},
     Place::kSelfTestOutput, true},
    {"Arabic", {"\u0641\u0634\u0644 \u0627\u0644\u0627\u062E\u062A\u0628\u0627\u0631 2"}, Place::kSelfTestOutput,
     true},
    {"Hindi", {"\u092A\u0930\u0940\u0915\u094D\u0937\u0923 2 \u0935\u093F\u092B\u0932"}, Place::kSelfTestError,
     true},
    {"Chinese", {"\u6D4B\u8BD5 2 \u5931\u8D25"}, Place::kSelfTestError, true},
    {"Japanese", {"\u30C6\u30B9\u30C8 2 \u306F\u5408\u683C\u3057\u307E\u305B\u3093\u3067\u3057\u305F"},
     Place::kSelfTestOutput, true},
    {"Korean", {"\uD14C\uC2A4\uD2B8 2 \uC2E4\uD328"}, Place::kStatusOutput, true},
    {"Thai", {"\u0E01\u0E32\u0E23\u0E17\u0E14\u0E2A\u0E2D\u0E1A 2 \u0E44\u0E21\u0E48\u0E1C\u0E48\u0E32\u0E19"},
     Place::kSelfTestOutput, true},
    {"Indonesian", {"Tes 2 gagal"}, Place::kSelfTestOutput, true},
    {"CountAboveZero", {"3 failed"}, Place::kSelfTestOutput, true},
    {"CrossMark", {"\u2718 sum of 2 and 3"}, Place::kSelfTestError, true},
    {"NotOk", {"not ok 2 - sum"}, Place::kStatusOutput, true},
    // Lines that count no failure or deny them, one row per form, in several languages at once: output.
    {"ZeroCountAfterItsWord",
     {"FAILED: 0", "\u5931\u8D25\uFF1A0", "\u041E\u0448\u0438\u0431\u043E\u043A: 0", "Hatalar: 0",
      "\u30A8\u30E9\u30FC: 0"},
     Place::kSelfTestOutput, false},
    {"ZeroCountBeforeItsWord",
     {"0 failed", "0 \u4E2A\u5931\u8D25", "0 \u0442\u0435\u0441\u0442\u043E\u0432 \u043F\u0440\u043E\u0432\u0430"
                                          "\u043B\u0435\u043D\u043E",
      "0 test falliti"},
     Place::kSelfTestOutput, false},
    {"NoneAsTheCount",
     {"Fehler: keine", "\u9519\u8BEF\uFF1A\u65E0", "\uC624\uB958: \uC5C6\uC74C",
      "\u041E\u0448\u0438\u0431\u043A\u0438: \u043D\u0435\u0442"},
     Place::kSelfTestError, false},
    {"DeniedBefore",
     {"keine Fehler", "\u6CA1\u6709\u5931\u8D25", "\u041D\u0435\u0442 \u043E\u0448\u0438\u0431\u043E\u043A",
      "Nessun errore", "\u0644\u0627 \u0623\u062E\u0637\u0627\u0621"},
     Place::kStatusOutput, false},
    {"DeniedAfter",
     {"Hata yok", "\u30A8\u30E9\u30FC\u306A\u3057",
      "\u0915\u094B\u0908 \u0924\u094D\u0930\u0941\u091F\u093F \u0928\u0939\u0940\u0902",
      "\u041E\u0448\u0438\u0431\u043E\u043A \u043D\u0435\u0442"},
     Place::kSelfTestOutput, false},
};

/// The line as a C string literal.
std::string CString(std::string_view line) {
  std::string literal = "\"";
  for (char c : line) {
    if (c == '"' || c == '\\') literal.push_back('\\');
    literal.push_back(c);
  }
  return literal + "\"";
}

/// The correct Checker program, printing the row's lines where the row puts them.
std::string CheckerProgram(const FailureLineRow& row) {
  std::string printed;
  for (const std::string& line : row.lines) {
    printed += std::string(row.place == Place::kSelfTestError ? "        fprintf(stderr, " : "        printf(") +
               "\"%s\\n\", " + CString(line) + ");\n";
  }
  const bool status = row.place == Place::kStatusOutput;
  return worded::WholeProgram(
      "    if (argc == 2 && strcmp(argv[1], \"--status\") == 0) {\n        printf(\"Checker 1.0\\n\");\n" +
      (status ? printed : "") +
      "        printf(\"Status: ready\\n\");\n        return 0;\n    }\n"
      "    if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) {\n        int sum = 2 + 3;\n"
      "        fprintf(stderr, \"note: self-test started\\n\");\n"
      "        printf(\"Addition 2 + 3 gives %d\\n\", sum);\n" +
      (status ? "" : printed) + "        printf(\"Self-test done\\n\");\n        return 0;\n    }\n" +
      worded::UsageEnd(kCheckerUsage));
}

class FailureLineVerdict : public ::testing::TestWithParam<FailureLineRow> {};

// On a stream no run fixes whole, in the self-test or outside it, a line that says a check failed is refused in
// whatever language it says so, the refusal naming the line and its stream; a line that counts no failure or
// denies them is output, and the program is published.
TEST_P(FailureLineVerdict, AReportIsRefusedNamingItsLineAndACountOfNoneIsOutput) {
  if (!CanBuildAndRunMinGW()) GTEST_SKIP() << "MinGW, Wine or the build folder is missing: run scripts/setup.sh";
  const FailureLineRow& row = GetParam();
  WordedProject project(kCheckerDefinition, "Addition self-test", "--self-test\n--status", kCheckerRuns);
  ASSERT_TRUE(project.runsObtained) << project.runsMessage;
  ASSERT_EQ(project.Build(CheckerProgram(row)), "");
  std::string message;
  const bool passed = WriteNativeCOracle("S000001", true, message);
  EXPECT_EQ(passed, !row.refused) << message << "\n" << StoredRuns();
  if (!row.refused) return;
  const std::string stream = row.place == Place::kSelfTestError ? "standard error" : "standard output";
  EXPECT_NE(message.find("reports a failed check on " + stream), std::string::npos) << message;
  EXPECT_NE(message.find("\"" + row.lines.front() + "\""), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Languages, FailureLineVerdict, ::testing::ValuesIn(kFailureLines),
                         [](const ::testing::TestParamInfo<FailureLineRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmaris
