/*
 * Checks the order in which stubs are to be completed, with callees placed before their callers.
 * DependencyOrderText turns registry text into quoted CSV and returns the names of unplaceable
 * stubs through its second argument. BuildDependencyOrder and CheckDependencyOrder are tested on a
 * project on disk, where the check judges the file that the build or the test has written. Record
 * 1 is the header, so the first placed stub is record 2.
 */
#include "stubs/dependency_order.h"

#include <gtest/gtest.h>

#include "completion/target_selection.h"
#include "stubs/quoted_csv.h"
#include "completion/completion_fixture.h"

namespace velmaris {
namespace {

// S000001 (index 1) calls S000002 and S000003; S000003 calls S000002.
const std::vector<FixtureStub> kThreeStubs = {
    {"S000001", "S000002;S000003", 1, "", "S000002;S000003"},
    {"S000002", "", 2, "S000001;S000003", ""},
    {"S000003", "", 3, "S000001", "S000002;"},
};

// S000002 calls nothing and comes first, then S000003, then S000001, the reverse of what the
// indexes alone would give after S000002. The empty entry behind the semicolon in the callees of
// S000003 is no dependency.
TEST(DependencyOrder, CalleesComeFirst) {
  std::string cycle;
  const std::string text = DependencyOrderText(FixtureRegistryText(kThreeStubs), cycle);
  EXPECT_EQ(cycle, "");
  EXPECT_EQ(CsvRecordCount(text), 4);
  EXPECT_EQ(CsvRecord(text, 2), "\"S000002\",\"2\",\"NotStarted\",\"\",\"1\",\"Ready\",\"\"");
  EXPECT_EQ(CsvField(CsvRecord(text, 3), 1), "S000003");
  EXPECT_EQ(CsvField(CsvRecord(text, 3), 5), "2");
  EXPECT_EQ(CsvField(CsvRecord(text, 4), 1), "S000001");
  EXPECT_EQ(CsvField(CsvRecord(text, 4), 5), "3");
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

// Upper-casing puts s000005 before S000009. A plain byte comparison would reverse them, as S sorts
// before s.
TEST(DependencyOrder, EqualIndexesOrderByUpperCaseId) {
  std::string cycle;
  const std::string text =
      DependencyOrderText(FixtureRegistryText({{"S000009", "", 4, "", ""}, {"s000005", "", 4, "", ""}}), cycle);
  EXPECT_EQ(CsvField(CsvRecord(text, 2), 1), "s000005");
  EXPECT_EQ(CsvField(CsvRecord(text, 3), 1), "S000009");
}

// A stub that cannot be placed is listed after the placed ones with position 0 and status Cycle,
// even when the cause is a callee without a row or an index of 999999 and not a real cycle.
TEST(DependencyOrder, UnplaceableRowsBecomeCycleRows) {
  struct Case {
    const char* name;
    std::vector<FixtureStub> stubs;
    const char* message;
  };
  const Case cases[] = {
      {"missing callee", {{"S000001", "", 1, "", "S000042"}, {"S000002", "", 2, "", ""}}, "Cycle members: S000001"},
      {"cycle",
       {{"S000001", "", 1, "S000002", "S000002"}, {"S000002", "", 2, "S000001", "S000001"}},
       "Cycle members: S000001, S000002"},
      {"no index", {{"S000001", "", 999999, "", ""}}, "Cycle members: S000001"},
  };
  for (const Case& c : cases) {
    std::string cycle;
    const std::string text = DependencyOrderText(FixtureRegistryText(c.stubs), cycle);
    EXPECT_EQ(cycle, c.message) << c.name;
    const std::string last = CsvRecord(text, CsvRecordCount(text));
    EXPECT_EQ(CsvField(last, 6), "Cycle") << c.name;
    EXPECT_EQ(CsvField(last, 5), "0") << c.name;
    // Text that ends in cycle rows closes with a line end, unlike the fully placed text in
    // CalleesComeFirst.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << c.name;
  }
}

// Each stub calls the next one, so at any moment a single stub is ready and the result is the
// exact reverse of the index order. 6000 rows plus the header give 6001 records.
TEST(DependencyOrder, LongChainsHaveNoPassLimit) {
  std::vector<FixtureStub> chain;
  for (int i = 1; i <= 6000; ++i) {
    chain.push_back({FormatStubId(i), "", i, "", i < 6000 ? FormatStubId(i + 1) : ""});
  }
  std::string cycle;
  const std::string text = DependencyOrderText(FixtureRegistryText(chain), cycle);
  EXPECT_EQ(cycle, "");
  EXPECT_EQ(CsvRecordCount(text), 6001);
  EXPECT_EQ(CsvField(CsvRecord(text, 2), 1), "S006000");
}

TEST(DependencyOrder, BuildAndCheck) {
  FrozenCompletionProject project;
  std::string message;
  project.SetRegistry(kThreeStubs);
  ASSERT_TRUE(BuildDependencyOrder(message)) << message;
  EXPECT_TRUE(CheckDependencyOrder(message)) << message;
  // The candidate file must not be left behind after a successful build.
  EXPECT_FALSE(project.Exists("50_Completion/DependencyOrder.csv.candidate"));

  // S000099 has no row. The build fails, and the check then reports the same members.
  project.SetRegistry({{"S000001", "", 1, "", "S000099"}});
  EXPECT_FALSE(BuildDependencyOrder(message));
  EXPECT_EQ(message, "Cycle members: S000001");
  EXPECT_FALSE(CheckDependencyOrder(message));
  EXPECT_EQ(message, "Cycle members: S000001");

  // An empty registry can be built, but the check refuses an order without rows.
  project.SetRegistry({});
  ASSERT_TRUE(BuildDependencyOrder(message)) << message;
  EXPECT_FALSE(CheckDependencyOrder(message));
  EXPECT_EQ(message, "DependencyOrder.csv contains no rows.");
}

TEST(DependencyOrder, CycleRowWithoutBlockerStillFailsWithAReason) {
  FrozenCompletionProject project;
  // Written by hand to get a Cycle row whose last column is empty; the check then has to name the
  // stub itself.
  project.Write("50_Completion/DependencyOrder.csv",
                DependencyOrderHeader() + "\r\n\"S000001\",\"1\",\"NotStarted\",\"\",\"0\",\"Cycle\",\"\"");
  std::string message;
  EXPECT_FALSE(CheckDependencyOrder(message));
  EXPECT_EQ(message, "Dependency order is blocked for S000001.");
}

}  // namespace
}  // namespace velmaris
