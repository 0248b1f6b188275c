/*
 * Builds a child stub's name from the parent row, the ordinal and the child's own name, with
 * fallback words for blank names.
 */
#include "rounds/child_stub_name.h"

#include "foundation/text_helpers.h"
#include "stubs/stub_registry.h"

namespace velmaris {

std::string ChildStubName(std::string_view parentRow, int ordinal, std::string_view childName) {
  const std::string parentName = StubRegistryField(parentRow, kStubNameColumn);
  const std::string base = Trim(parentName).empty() ? std::string("ParentStub") : SafeIdentifier(parentName);
  const std::string child = Trim(childName).empty() ? std::string("Child") : SafeIdentifier(childName);
  // Padding and then keeping the last two characters turns 7 into 007 and then 07; an ordinal
  // below 1 counts as 1.
  const std::string number = "00" + std::to_string(ordinal > 0 ? ordinal : 1);
  const std::string prefix = base + "_" + number.substr(number.size() - 2) + "_";
  const bool prefixed = child.size() >= prefix.size() && UpperText(child.substr(0, prefix.size())) == UpperText(prefix);
  return SafeIdentifier(prefixed ? child : prefix + PascalName(child));
}

}  // namespace velmaris
