/*
 * Pins two checks on a program's output by exact expected strings: the comparison of NAME=value
 * tokens with the values a definition gives, and the search for control bytes. The first runs in
 * two steps, since the list taken from the definition text is what each output is then compared
 * with. In both, an empty result means nothing was found.
 */
#include "completion/output_findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmaris {
namespace {

TEST(OutputFindings, APrintedValueIsComparedWithTheValuesTheDefinitionGives) {
  // PASS carries no value and SUM=0 stands in a "never prints" sentence, so neither is taken; the
  // rest keep their order in the text.
  const std::vector<std::string> given =
      GivenValuesOf("The self-test prints \"SUM=5\" and PASS.\r\nFor 4 and 4 it prints SUM=8 and COUNT=2.\r\n"
                    "It never prints SUM=0.");
  EXPECT_EQ(given, (std::vector<std::string>{"SUM=5", "SUM=8", "COUNT=2"}));
  struct Case {
    const char* output;
    const char* printed;  // empty: no conflict
    const char* with;
  };
  // SUM has two given values and either one passes; SUM=6 matches neither and is reported against
  // the first, SUM=5.
  const Case cases[] = {
      {"SUM=5\nPASS\n", "", ""},
      {"SUM=8 COUNT=2\n", "", ""},
      // A wrong value, or a constant one, where the definition gives another.
      {"SUM=6\nPASS\n", "SUM=6", "SUM=5"},
      {"step 1: SUM=4\nSUM=5\nPASS\n", "SUM=4", "SUM=5"},
      {"COUNT=3.\n", "COUNT=3", "COUNT=2"},
      // Names the definition gives no value for, and names run into a word, are not compared.
      {"TOTAL=7 VELMARIS_LEAF_PROBE=PASS\n", "", ""},
      {"MYSUM=6 sum=6\n", "", ""},
  };
  for (const Case& c : cases) {
    const ValueConflict conflict = FirstValueConflict(c.output, given);
    EXPECT_EQ(conflict.printed, c.printed) << c.output;
    EXPECT_EQ(conflict.given, c.with) << c.output;
  }
}

TEST(OutputFindings, AControlByteIsNamedWithItsOffset) {
  struct Case {
    std::string output;
    std::vector<std::string> quoted;
    const char* finding;
  };
  // The length 7 keeps the two NUL bytes, at which a plain literal would end; the first stands at
  // offset 5, after "PASS" and the newline. Tab, CR and LF give no finding, nor does a byte listed
  // in quoted.
  const Case cases[] = {
      {"PASS\r\n\tSUM=5\n", {}, ""},
      {std::string("PASS\n\0\0", 7), {}, "the control byte 0x00 at offset 5"},
      {"\x1b[32mPASS\x1b[0m\n", {}, "the control byte 0x1B at offset 0"},
      {"A\x7f\n", {}, "the control byte 0x7F at offset 1"},
      {"A\x1b\n", {"\x1b"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ControlByteFinding(c.output, c.quoted), c.finding) << c.output;
}

}  // namespace
}  // namespace velmaris
