/*
 * Checks that a child stub's name is built from the parent's name in the second registry column, a
 * two-digit ordinal and the child's name in Pascal case.
 */
#include "rounds/child_stub_name.h"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(ChildStubName, ParentLineageOrdinalAndPascalName) {
  struct Case {
    std::string_view parentRow;
    int ordinal;
    std::string_view child, name;
  };
  // Ordinal 123 keeps its last two digits, 23, and 0 becomes 01. A child that already starts with
  // parent and ordinal, in any case, stays unchanged.
  const Case cases[] = {
      {"S000002,Load_Config,X", 1, "read file", "Load_Config_01_ReadFile"},
      {"S000002,Load_Config,X", 12, "read file", "Load_Config_12_ReadFile"},
      {"S000002,Load_Config,X", 123, "read file", "Load_Config_23_ReadFile"},
      {"S000002,Load_Config,X", 0, "read file", "Load_Config_01_ReadFile"},
      {"S000002,Load_Config,X", 1, "Load_Config_01_ReadFile", "Load_Config_01_ReadFile"},
      {"S000002,Load_Config,X", 2, "load_config_02_x", "load_config_02_x"},
      {"S000002,Main,X", 1, "", "Main_01_Child"},
      {"S000002,,X", 3, "scan", "ParentStub_03_Scan"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChildStubName(c.parentRow, c.ordinal, c.child), c.name) << c.child;
}

}  // namespace
}  // namespace velmaris
