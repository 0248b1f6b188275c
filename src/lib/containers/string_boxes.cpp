/*
 * Stores one text per handle and compares such texts by code unit, without regard to ASCII case,
 * or through a weight table. Four templates do the work for both kinds of box; the public
 * functions choose the type and pass the name that an error report shows. After each report the
 * code still returns a neutral value, so nothing here depends on RaiseLibError leaving the
 * function.
 */
#include "lib/containers/string_boxes.h"

#include <algorithm>
#include <memory>
#include <new>

namespace velmaris {
namespace {

template <class Box, class View>
ContainerHandle NewBox(View text, std::string_view procedure) {
  // The text is copied into the box before registration, so a handle is issued only for a complete
  // box. A zero handle from Register is treated like a failed allocation.
  try {
    auto box = std::make_unique<Box>();
    box->text.assign(text);
    const ContainerHandle handle = detail::Register(std::move(box));
    if (handle == 0) RaiseLibError(procedure, kErrOutOfMemory);
    return handle;
  } catch (const std::bad_alloc&) {
    RaiseLibError(procedure, kErrOutOfMemory);
  } catch (const std::length_error&) {
    RaiseLibError(procedure, kErrOutOfMemory);
  }
  return 0;
}

template <class Box, class View>
void SetBox(ContainerHandle handle, View text, std::string_view procedure) {
  Box* box = detail::Lookup<Box>(handle);
  if (box == nullptr) {
    RaiseLibError(procedure, kErrInvalidHandle);
    return;
  }
  try {
    // Copies first and swaps afterwards, so the box keeps its old text when the copy cannot be
    // allocated.
    decltype(box->text) copy(text);
    box->text.swap(copy);
  } catch (const std::bad_alloc&) {
    RaiseLibError(procedure, kErrOutOfMemory);
  } catch (const std::length_error&) {
    RaiseLibError(procedure, kErrOutOfMemory);
  }
}

template <class Box>
auto GetBox(ContainerHandle handle, std::string_view procedure) -> decltype(Box{}.text) {
  Box* box = detail::Lookup<Box>(handle);
  if (box == nullptr) {
    RaiseLibError(procedure, kErrInvalidHandle);
    return {};
  }
  // Returns a copy, so the caller's text is unaffected by a later set or free of the box.
  return box->text;
}

template <class Box>
ContainerHandle FreeBox(ContainerHandle handle, std::string_view procedure) {
  // Answers 0 even after a report, so the caller's variable can be overwritten with the result
  // either way.
  if (!detail::Destroy<Box>(handle)) RaiseLibError(procedure, kErrInvalidHandle);
  return 0;
}

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

ContainerHandle AsBoxNew(std::string_view text) { return NewBox<AsBox>(text, "AsBoxNew"); }
void AsBoxSet(ContainerHandle box, std::string_view text) { SetBox<AsBox>(box, text, "AsBoxSet"); }
std::string AsBoxGet(ContainerHandle box) { return GetBox<AsBox>(box, "AsBoxGet"); }
ContainerHandle AsBoxFree(ContainerHandle box) { return FreeBox<AsBox>(box, "AsBoxFree"); }

ContainerHandle WsBoxNew(std::u16string_view text) { return NewBox<WsBox>(text, "WsBoxNew"); }
ContainerHandle WsBoxNewEmpty() { return WsBoxNew(std::u16string_view()); }
void WsBoxSet(ContainerHandle box, std::u16string_view text) { SetBox<WsBox>(box, text, "WsBoxSet"); }
std::u16string WsBoxGet(ContainerHandle box) { return GetBox<WsBox>(box, "WsBoxGet"); }
void WsBoxClear(ContainerHandle box) { SetBox<WsBox>(box, std::u16string_view(), "WsBoxClear"); }
ContainerHandle WsBoxFree(ContainerHandle box) { return FreeBox<WsBox>(box, "WsBoxFree"); }

// The table parameter only fits the shared callback signature. A bad handle is reported under the
// name WsBoxGet and, if that report returns, compares as an empty text.
std::int32_t WsBoxCompare(ContainerHandle a, ContainerHandle b, ContainerHandle /*table*/) {
  return detail::CompareOrdinal(WsBoxGet(a), WsBoxGet(b));
}

std::int32_t WsBoxCompareNoCase(ContainerHandle a, ContainerHandle b, ContainerHandle /*table*/) {
  return detail::CompareNoCase(WsBoxGet(a), WsBoxGet(b));
}

std::int32_t WsBoxCompareTable(ContainerHandle a, ContainerHandle b, ContainerHandle table) {
  const WsBox* box_a = WsBoxObject(a);
  const WsBox* box_b = WsBoxObject(b);
  const WsBox* weights = WsBoxObject(table);
  if (box_a == nullptr || box_b == nullptr || weights == nullptr) {
    RaiseLibError("WsBoxCompareTable", kErrInvalidHandle);
    return 0;
  }
  // Any 16-bit code unit may index the table, so a shorter one is refused here; CompareWeights
  // itself does no bounds check.
  if (weights->text.size() < detail::kCollationUnits) {
    RaiseLibError("WsBoxCompareTable", kErrInvalidData);
    return 0;
  }
  return detail::CompareWeights(box_a->text, box_b->text, weights->text);
}

namespace detail {

std::int32_t CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char16_t ca = UpperAscii(a[i]);
    const char16_t cb = UpperAscii(b[i]);
    // Both letters are compared in upper case, so "_" (95) orders after "a", which counts as "A"
    // (65).
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::int32_t CompareWeights(std::u16string_view a, std::u16string_view b, std::u16string_view table) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Weights are widened to signed 32 bits so that their difference can be negative: 3 against 10
    // gives -7.
    const std::int32_t wa = table[a[i]];
    const std::int32_t wb = table[b[i]];
    if (wa != wb) return wa - wb;
  }
  return static_cast<std::int32_t>(a.size()) - static_cast<std::int32_t>(b.size());
}

}  // namespace detail
}  // namespace velmaris
