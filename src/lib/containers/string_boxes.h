#pragma once
// String boxes: one text behind a container handle, so that a text fits where only a 32-bit value does.
// `AsBox` holds a byte text, `WsBox` a wide (UTF-16) text.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/containers/container_handles.h"

namespace velmaris {

class AsBox : public detail::ContainerObject {
 public:
  static constexpr ContainerTag kTag = ContainerTag::AsBox;
  std::string text;
};

class WsBox : public detail::ContainerObject {
 public:
  static constexpr ContainerTag kTag = ContainerTag::WsBox;
  std::u16string text;
};

/// Direct access to a live box (nullptr for any other handle); the object stays valid until the box is freed.
inline AsBox* AsBoxObject(ContainerHandle box) { return detail::Lookup<AsBox>(box); }
inline WsBox* WsBoxObject(ContainerHandle box) { return detail::Lookup<WsBox>(box); }

ContainerHandle AsBoxNew(std::string_view text);
void AsBoxSet(ContainerHandle box, std::string_view text);
std::string AsBoxGet(ContainerHandle box);
ContainerHandle AsBoxFree(ContainerHandle box);

ContainerHandle WsBoxNew(std::u16string_view text);
ContainerHandle WsBoxNewEmpty();
void WsBoxSet(ContainerHandle box, std::u16string_view text);
std::u16string WsBoxGet(ContainerHandle box);
void WsBoxClear(ContainerHandle box);
ContainerHandle WsBoxFree(ContainerHandle box);

// Compare callbacks of the string-keyed tree: negative, 0 or positive when a orders before, with or after b.
std::int32_t WsBoxCompare(ContainerHandle a, ContainerHandle b, ContainerHandle table);
std::int32_t WsBoxCompareNoCase(ContainerHandle a, ContainerHandle b, ContainerHandle table);
std::int32_t WsBoxCompareTable(ContainerHandle a, ContainerHandle b, ContainerHandle table);

namespace detail {

/// Number of code units a collation table must hold (one weight per code unit).
inline constexpr std::size_t kCollationUnits = 65536;

/// Code unit by code unit as unsigned 16-bit values; a prefix orders first. Answers -1, 0 or 1.
inline std::int32_t CompareOrdinal(std::u16string_view a, std::u16string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
/// As CompareOrdinal after upper-casing the ASCII letters of both texts.
std::int32_t CompareNoCase(std::u16string_view a, std::u16string_view b);
/// Through a table of 65536 weights: the first differing weight decides (weight a - weight b), else the lengths.
std::int32_t CompareWeights(std::u16string_view a, std::u16string_view b, std::u16string_view table);

}  // namespace detail
}  // namespace velmaris
