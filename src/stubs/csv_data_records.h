#pragma once
// Walking the data records of a quoted-CSV file: every record after the header, empty ones skipped.

#include <string>
#include <string_view>
#include <vector>

#include "stubs/quoted_csv.h"

namespace velmaris {

/// The records of a quoted-CSV text from the second on, in order, empty ones skipped; one pass over the text.
inline std::vector<std::string> CsvDataRecords(std::string_view text) {
  std::vector<std::string> records = CsvRecords(text);
  std::vector<std::string> data;
  data.reserve(records.size());
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (!records[i].empty()) data.push_back(std::move(records[i]));
  }
  return data;
}

}  // namespace velmaris
