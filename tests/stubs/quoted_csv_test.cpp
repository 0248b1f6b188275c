/*
 * Pins down the CSV text functions: quoting a field, cutting text into records, cutting a record
 * into fields, and judging whether a record is in canonical form. Record and field numbers count
 * from 1, and asking past the end gives an empty string, not a failure. Quotes decide every split,
 * so a comma or line break inside them belongs to the field. Line breaks inside a field come out
 * as CRLF.
 */
#include "stubs/quoted_csv.h"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(QuotedCsv, SelfTestPasses) { EXPECT_TRUE(CsvCodecSelfTest()); }

TEST(QuotedCsv, QuoteFieldRoundTrips) {
  // The only line break here is already CRLF; a lone LF or CR would come back as CRLF and break
  // the comparison.
  const char* values[] = {"", "plain", "comma,value", "say \"hi\"", "\"", "line one\r\nline two", "a|b;c",
                          "caf\xC3\xA9 \x80\xFF"};
  for (const char* value : values) {
    const std::string quoted = CsvQuoteField(value);
    EXPECT_EQ(CsvField(quoted, 1), value) << value;
    EXPECT_TRUE(IsCanonicalCsvRecord(quoted, 1)) << value;
  }
  EXPECT_EQ(CsvQuoteField(""), "\"\"");
  EXPECT_EQ(CsvQuoteField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvQuoteField("a\nb\rc\r\nd"), "\"a\r\nb\r\nc\r\nd\"");
  // LF followed by CR counts as two breaks, and so does CR followed by CRLF; only the exact pair
  // CRLF is one.
  EXPECT_EQ(NormalizeCsvLineBreaks("a\n\rb\r\r\nc"), "a\r\n\r\nb\r\n\r\nc");
}

TEST(QuotedCsv, RecordsAndTheirCount) {
  struct Case {
    const char* text;
    int count;
  };
  const Case cases[] = {
      {"", 0},
      {"no break", 1},
      {"H\r\nrow\r\n", 2},
      {"H\r\nrow\r\n\r\n", 3},
      {"H\nrow\rlast", 3},
      {"H\r\n\"two\r\nlines\",x\r\n", 2},
      {"H\r\n\"open quote\r\nnever closed", 2},
  };
  // A final line break ends a record without starting another, so "H\r\nrow\r\n" has 2, but one
  // more CRLF adds an empty third.
  for (const Case& c : cases) EXPECT_EQ(CsvRecordCount(c.text), c.count) << c.text;

  EXPECT_EQ(CsvRecord("", 1), "");
  EXPECT_EQ(CsvRecord("no break", 1), "no break");
  EXPECT_EQ(CsvRecord("H\r\nrow\r\n\r\n", 3), "");
  EXPECT_EQ(CsvRecord("H\r\nrow\r\n", 3), "");
  EXPECT_EQ(CsvRecord("H\nrow\rlast", 3), "last");
  EXPECT_EQ(CsvRecord("H\r\n\"two\r\nlines\",x\r\nz", 2), "\"two\r\nlines\",x");
  EXPECT_EQ(CsvRecord("H\r\n\"a\"\"b\"\r\n", 2), "\"a\"\"b\"");
  EXPECT_EQ(CsvRecords("H\r\nrow\r\n\r\n"), (std::vector<std::string>{"H", "row", ""}));
}

TEST(QuotedCsv, FieldsAndTheirCount) {
  EXPECT_EQ(CsvFieldCount(""), 1);
  EXPECT_EQ(CsvFieldCount("a,,\"c,d\""), 3);
  // An unclosed quote makes the count 0, which no well-formed record gives, since even empty text
  // has one field.
  EXPECT_EQ(CsvFieldCount("a,\"open,b,c"), 0);
  EXPECT_EQ(CsvField("a,,\"c,d\"", 2), "");
  EXPECT_EQ(CsvField("a,,\"c,d\"", 3), "c,d");
  EXPECT_EQ(CsvField("a,b", 3), "");
  EXPECT_EQ(CsvField("", 2), "");
  EXPECT_EQ(CsvField("\"\"", 1), "");
  EXPECT_EQ(CsvField("\"broken\"junk", 1), "brokenjunk");
  // A quote in mid-field still opens a quoted stretch: the comma between c and d is kept and both
  // quotes vanish.
  EXPECT_EQ(CsvField("ab\"c,d\"e", 1), "abc,de");
  EXPECT_EQ(CsvField("\"x\ny\"", 1), "x\r\ny");
  EXPECT_EQ(CsvFields("\"a\",\"b\"\"c\""), (std::vector<std::string>{"a", "b\"c"}));
}

TEST(QuotedCsv, CanonicalRecordsOnly) {
  struct Case {
    const char* record;
    int fields;
    bool canonical;
  };
  const Case cases[] = {
      {"\"a\",\"b\"", 2, true},
      {"\"a\",\"\"", 2, true},
      {"\"a\r\nb\",\"c\"", 2, true},
      {"\"a\",\"b\"", 3, false},      // a field missing
      {"a,\"b\"", 2, false},          // unquoted field
      {"\"a\", \"b\"", 2, false},     // blank after the comma
      {"\"a\"x,\"b\"", 2, false},     // text after the closing quote
      {"\"a\nb\",\"c\"", 2, false},   // a lone LF inside a field
      {"\"a\",\"b", 2, false},        // open quote
  };
  for (const Case& c : cases) EXPECT_EQ(IsCanonicalCsvRecord(c.record, c.fields), c.canonical) << c.record;
}

}  // namespace
}  // namespace velmaris
