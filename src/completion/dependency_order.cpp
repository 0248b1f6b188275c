/*
 * Locates the dependency order file and tests whether its order can be used: the header first,
 * then the status of each row, and last that there was a row at all. The first failure decides the
 * message.
 */
#include "completion/dependency_order.h"

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/csv_data_records.h"
#include "stubs/quoted_csv.h"

namespace velmaris {

std::string DependencyOrderPath() { return ProjectPath("50_Completion/DependencyOrder.csv"); }

std::string DependencyOrderHeader() { return "StubID,CompletionIndex,State,DirectCalleeIDs,Order,Status,Blocker"; }

bool CheckDependencyOrder(std::string& message) {
  message.clear();
  const std::string path = DependencyOrderPath();
  if (path.empty() || !FileExists(path)) {
    message = "DependencyOrder.csv is missing.";
    return false;
  }
  const std::string text = ReadCsvFile(path);
  // The fields below are taken by number, counted from 1, so the columns must match exactly: 6 is
  // Status and 7 is Blocker.
  if (CsvRecord(text, 1) != DependencyOrderHeader()) {
    message = "DependencyOrder.csv header is invalid.";
    return false;
  }
  int counted = 0;
  for (const std::string& record : CsvDataRecords(text)) {
    const std::string status = UpperText(CsvField(record, 6));
    if (status == "CYCLE" || status == "BLOCKED") {
      message = CsvField(record, 7);
      return false;
    }
    ++counted;
  }
  if (counted == 0) {
    message = "DependencyOrder.csv contains no rows.";
    return false;
  }
  return true;
}

}  // namespace velmaris
