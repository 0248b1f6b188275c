/*
 * Parses and writes quoted CSV held in memory. Two walkers do all the parsing: one cuts a text
 * into records, the other cuts a record into unquoted fields, and the public functions pass them
 * callbacks that count, pick or collect. Both walkers follow the same quote rule, so a line break
 * inside quotes stays within its record and later within its field. Quoting and field reading both
 * normalise line breaks, which lets the canonical check rebuild a record from its fields and
 * compare bytes.
 */
#include "stubs/quoted_csv.h"

#include <array>

#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {
namespace {

// Walks the records of a text once; `take` receives each record's bytes in order. A break at the very end
// of the text does not open another record.
template <typename Take>
void WalkRecords(std::string_view text, Take take) {
  bool inQuotes = false;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      if (!inQuotes) {
        inQuotes = true;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // Skips the second quote of a doubled pair, so the section stays open. Without this, the
        // pair would close and reopen it, which matters once both bytes are consumed as one
        // literal.
        ++i;
      } else {
        inQuotes = false;
      }
      ++i;
      continue;
    }
    if ((c == '\r' || c == '\n') && !inQuotes) {
      take(text.substr(start, i - start));
      // CR LF is consumed as one break; otherwise the LF would end a second, empty record.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      start = i;
      continue;
    }
    ++i;
  }
  // Delivers a last record that has no line break. "a\r\nb" gives "a" and "b", while "a\r\n" gives
  // only "a". With an unclosed quote, the whole remainder arrives here as one record.
  if (start < text.size()) take(text.substr(start));
}

// Walks the fields of a record once; `take` receives each unquoted raw value. Returns false when the record
// ends inside an open quoted section.
template <typename Take>
bool WalkFields(std::string_view record, Take take) {
  bool inQuotes = false;
  std::string value;
  for (size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (c == '"') {
      if (!inQuotes) {
        inQuotes = true;
      } else if (i + 1 < record.size() && record[i + 1] == '"') {
        value.push_back('"');
        ++i;
      } else {
        inQuotes = false;
      }
    } else if (c == ',' && !inQuotes) {
      // A callback that returns false ends the walk early. The result is then true although the
      // rest of the record was not examined, so only a full walk tells whether the quotes are
      // closed.
      if (!take(value)) return true;
      value.clear();
    } else {
      value.push_back(c);
    }
  }
  // The last field has no comma after it, so it is delivered here. An empty record therefore still
  // yields one empty field, and "a," yields two.
  take(value);
  return !inQuotes;
}

}  // namespace

std::string NormalizeCsvLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Skips the LF of an existing CR LF, so text that is already normalised comes out unchanged.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.append("\r\n");
    } else if (c == '\n') {
      out.append("\r\n");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string CsvQuoteField(std::string_view text) {
  const std::string normalized = NormalizeCsvLineBreaks(text);
  std::string out;
  out.reserve(normalized.size() + 2);
  out.push_back('"');
  for (char c : normalized) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

int CsvRecordCount(std::string_view text) {
  int count = 0;
  WalkRecords(text, [&count](std::string_view) { ++count; });
  return count;
}

// The walk goes on to the end of the text even after the match, so use CsvRecords rather than
// calling this for each n in a loop.
std::string CsvRecord(std::string_view text, int n) {
  std::string result;
  int j = 0;
  WalkRecords(text, [&](std::string_view record) {
    if (++j == n) result.assign(record);
  });
  return result;
}

std::string ReadCsvFile(std::string_view path) {
  std::string bytes;
  if (TrimView(path).empty() || !ReadFileBytes(ToDiskPath(path), bytes)) return {};
  return bytes;
}

std::vector<std::string> CsvRecords(std::string_view text) {
  std::vector<std::string> records;
  WalkRecords(text, [&records](std::string_view record) { records.emplace_back(record); });
  return records;
}

int CsvFieldCount(std::string_view record) {
  int count = 0;
  const bool closed = WalkFields(record, [&count](const std::string&) {
    ++count;
    return true;
  });
  // Fields of an unclosed record are counted during the walk, then the count is discarded.
  // CsvFields makes no such check and still returns what it collected.
  return closed ? count : 0;
}

std::string CsvField(std::string_view record, int n) {
  std::string result;
  int j = 0;
  WalkFields(record, [&](const std::string& value) {
    if (++j != n) return true;
    result = NormalizeCsvLineBreaks(value);
    return false;
  });
  return result;
}

std::vector<std::string> CsvFields(std::string_view record) {
  std::vector<std::string> fields;
  WalkFields(record, [&fields](const std::string& value) {
    fields.push_back(NormalizeCsvLineBreaks(value));
    return true;
  });
  return fields;
}

bool IsCanonicalCsvRecord(std::string_view record, int n) {
  // The count also rejects an unclosed record when n is positive, before the rebuild, which would
  // add the missing quote.
  if (CsvFieldCount(record) != n) return false;
  const std::vector<std::string> fields = CsvFields(record);
  std::string rebuilt;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) rebuilt.push_back(',');
    rebuilt += CsvQuoteField(fields[i]);
  }
  return rebuilt == record;
}

bool CsvCodecSelfTest() {
  const std::array<std::string_view, 4> values = {"comma,value", "\"quoted value\"", "A|B;C",
                                                  "line one\r\nline two"};
  for (std::string_view value : values) {
    if (CsvField(CsvQuoteField(value), 1) != value) return false;
  }
  const std::string record = CsvQuoteField("line one\r\nline two") + "," + CsvQuoteField("tail");
  if (CsvRecordCount(record + "\r\n") != 1) return false;
  if (!IsCanonicalCsvRecord(record, 2)) return false;
  // Two fields as required, but the rebuild puts quotes around the first one, so the bytes differ.
  if (IsCanonicalCsvRecord("unquoted," + CsvQuoteField("tail"), 2)) return false;
  // Text after a closing quote joins the same field: this reads as brokenjunk and is rebuilt with
  // the quotes around the whole word.
  if (IsCanonicalCsvRecord("\"broken\"junk," + CsvQuoteField("tail"), 2)) return false;
  const std::string highBytes = "Windows-1252 \xE4 \x80";
  return CsvField(CsvQuoteField(highBytes), 1) == highBytes;
}

}  // namespace velmaris
