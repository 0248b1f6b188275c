#include "stubs/output_markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmaris {
namespace {

TEST(OutputMarkers, NamedByQuotesCapitalTokensAndPass) {
  struct Case {
    std::string text;
    std::vector<std::string> markers;
  };
  const Case cases[] = {
      {"Print the greeting \"Hello from Velmaris\", compute 2 + 3 and report PASS.", {"Hello from Velmaris", "PASS"}},
      {"It prints \xE2\x80\x9CHello, world!\xE2\x80\x9D then SUM=5 and RESULT=OK.",
       {"Hello, world!", "SUM=5", "RESULT=OK"}},
      {"VELMARIS_SELFTEST=PASS is printed; PASS again; \"PASS\"", {"PASS", "VELMARIS_SELFTEST=PASS"}},
      // Options, empty or overlong quotes, lower-case words, and a line that says what must not happen name none.
      {"Command: \"--self-test\" or \"/?\" or \"\" or \" , \"; pass, Pass, sum=5, x=1", {}},
      {"\"" + std::string(81, 'a') + "\"", {}},
      {"It must not print \"Error\" and never PASS.\r\nIt doesn't print \"Oops\".", {}},
      // Each line stands alone; an unclosed quote names nothing.
      {"Says \"Hi\r\nthere\" and PASS", {"PASS"}},
      {"Feature: Greeting and sum check", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputMarkersOf(c.text), c.markers) << c.text;
}

TEST(OutputMarkers, HeldInAnyCaseButNotRunIntoAWord) {
  struct Case {
    const char* output;
    const char* marker;
    bool held;
  };
  const Case cases[] = {
      {"hello from velmaris\r\n", "Hello from Velmaris", true},
      {"2 + 3 = 5\r\nPASS\r\n", "PASS", true},
      {"Result: pass.", "PASS", true},
      {"PASSED", "PASS", false},
      {"BYPASS", "PASS", false},
      {"SUM=50", "SUM=5", false},
      {"SUM=5\r\n", "SUM=5", true},
      {"Hello, world!!", "Hello, world!", true},
      {"anything", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputHoldsMarker(c.output, c.marker), c.held) << c.output << " / " << c.marker;
  EXPECT_EQ(FirstMissingMarker("Hi\r\nPASS", {"PASS", "Hi", "SUM=5"}), "SUM=5");
  EXPECT_EQ(FirstMissingMarker("Hi PASS", {"PASS", "Hi"}), "");
}

}  // namespace
}  // namespace velmaris
