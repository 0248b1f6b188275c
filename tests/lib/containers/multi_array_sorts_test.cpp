/*
 * Checks sorts that reorder a companion array along with the keys, and the swap of two elements in
 * an array of either tested type. An empty companion is filled with the keys' original positions,
 * counted from 1; a filled one has its elements moved the same way as the keys. Some calls name
 * the companion's type, others find it out from the handle. Failures don't throw but go to the
 * System Messages hook, where LibErrorCapture collects them as procedure name and number.
 */
#include "lib/containers/multi_array_sorts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/containers/linked_lists.h"
#include "lib/containers/typed_arrays.h"
#include "lib_error_capture.h"
#include "container_test_helpers.h"

namespace velmaris {
namespace {

using testing_support::FsItems;
using testing_support::QdItems;

using testing_support::LibErrorCapture;
using Reports = std::vector<std::string>;

// The caller owns the returned array and has to free it with the function of the same family.
ContainerHandle Qd(std::initializer_list<std::int64_t> values) {
  const ContainerHandle array = QdArrNew();
  for (auto v : values) QdArrAdd(array, v);
  return array;
}

ContainerHandle Fs(std::initializer_list<const char*> values) {
  const ContainerHandle array = FsArrNew();
  for (auto v : values) FsArrAdd(array, v);
  return array;
}

TEST(MultiArraySorts, CompanionPreparation) {
  const ContainerHandle keys = Qd({30, 10, 20});
  const ContainerHandle positions = QdArrNew();
  // The key 10 stood at position 2, 20 at 3 and 30 at 1, so the empty companion receives 2, 3, 1.
  QdArrSortWith(keys, positions);
  EXPECT_EQ(QdItems(keys), (std::vector<std::int64_t>{10, 20, 30}));
  EXPECT_EQ(QdItems(positions), (std::vector<std::int64_t>{2, 3, 1}));

  const ContainerHandle keys2 = Qd({30, 10, 20});
  const ContainerHandle carried = Fs({"c", "a", "b"});
  QdArrSortWith(keys2, carried);
  EXPECT_EQ(FsItems(carried), (std::vector<std::string>{"a", "b", "c"}));

  const ContainerHandle keys3 = Qd({30, 10});
  const ContainerHandle texts = FsArrNew();
  // In a text array the positions arrive with a leading blank, " 2" and " 1", so a comparison with
  // plain "2" would fail.
  QdArrSortWithFs(keys3, texts);
  EXPECT_EQ(FsItems(texts), (std::vector<std::string>{" 2", " 1"}));

  const ContainerHandle keys4 = Qd({2, 1});
  const ContainerHandle shorter = Qd({7});
  // A companion shorter than the keys is first filled up with 0: 7 becomes 7, 0, and swapping
  // along with the keys gives 0, 7.
  QdArrSortPairQd(keys4, shorter);
  EXPECT_EQ(QdItems(shorter), (std::vector<std::int64_t>{0, 7}));

  const ContainerHandle longer_keys = Qd({2, 1});
  const ContainerHandle longer = Qd({5, 6, 7});
  // Elements beyond the number of keys take no part: 5 and 6 change places, 7 stays at the end.
  QdArrSortPair(longer_keys, longer);
  EXPECT_EQ(QdItems(longer), (std::vector<std::int64_t>{6, 5, 7}));

  const ContainerHandle one = Qd({1});
  const ContainerHandle mismatched = Fs({"x", "y"});
  QdArrSortWith(one, mismatched);
  EXPECT_EQ(FsItems(mismatched), (std::vector<std::string>{"x", "y"}));

  for (ContainerHandle h : {keys, positions, keys2, keys3, keys4, shorter, longer_keys, longer, one}) QdArrFree(h);
  for (ContainerHandle h : {carried, texts, mismatched}) FsArrFree(h);
}

// Adding 1000 gives the test's values, 0 to 499, four digits each, so text order matches number
// order. Without it "k10" would sort before "k9".
std::string TextKey(std::int64_t value) {
  std::string key("k");
  key += std::to_string(1000 + value);
  return key;
}

TEST(MultiArraySorts, EveryKeyFamilyCarriesThePermutation) {
  // The fixed seed makes the sequence the same on each run. 2000 draws from 500 possible values
  // are bound to contain duplicates; the checks accept equal keys in whichever order they end up.
  std::mt19937 random(3);
  std::vector<std::int64_t> values;
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<std::int64_t>(random() % 500));
  struct Case {
    const char* name;
    void (*sort)(ContainerHandle, ContainerHandle);
    int family;  // 0 QdArr, 1 ExArr, 2 FsArr keys
  };
  // The last two rows sort the same kind of keys, once by the named companion type and once by
  // finding it from the handle; both must pass the same checks.
  const Case cases[] = {{"QdArrSortWithQd", QdArrSortWithQd, 0}, {"ExArrSortWithQd", ExArrSortWithQd, 1},
                        {"FsArrSortWithQd", FsArrSortWithQd, 2}, {"FsArrSortWith", FsArrSortWith, 2}};
  for (const Case& c : cases) {
    const ContainerHandle keys = c.family == 0 ? QdArrNew() : (c.family == 1 ? ExArrNew() : FsArrNew());
    for (auto v : values) {
      if (c.family == 0) QdArrAdd(keys, v);
      // Halves are exact in binary floating point, so the comparison below can ask for equality.
      if (c.family == 1) ExArrAdd(keys, static_cast<long double>(v) + 0.5L);
      if (c.family == 2) FsArrAdd(keys, TextKey(v));
    }
    const ContainerHandle positions = QdArrNew();
    c.sort(keys, positions);
    ASSERT_EQ(QdArrCount(positions), static_cast<std::int32_t>(values.size())) << c.name;
    // Marks the positions already met; a repeat would mean that one element was carried twice and
    // another was lost.
    std::vector<bool> seen(values.size(), false);
    // Starts below the smallest possible value, 0, so the first key passes the order check.
    std::int64_t previous = -1;
    for (std::int32_t i = 0; i < QdArrCount(positions); ++i) {
      const std::int64_t position = QdArrGet(positions, i);
      ASSERT_GE(position, 1);
      ASSERT_FALSE(seen[static_cast<std::size_t>(position - 1)]);
      seen[static_cast<std::size_t>(position - 1)] = true;
      const std::int64_t original = values[static_cast<std::size_t>(position - 1)];
      ASSERT_GE(original, previous) << c.name;  // keys ascend and each position points at its key
      previous = original;
      if (c.family == 0) {
        ASSERT_EQ(QdArrGet(keys, i), original);
      } else if (c.family == 1) {
        ASSERT_EQ(ExArrGet(keys, i), static_cast<long double>(original) + 0.5L);
      } else {
        ASSERT_EQ(FsArrGet(keys, i), TextKey(original));
      }
    }
    if (c.family == 0) QdArrFree(keys);
    if (c.family == 1) ExArrFree(keys);
    if (c.family == 2) FsArrFree(keys);
    QdArrFree(positions);
  }
}

TEST(MultiArraySorts, DispatchFailures) {
  LibErrorCapture errors;
  const ContainerHandle keys = Qd({2, 1});
  const ContainerHandle list = LnLstNew();
  QdArrSortWith(keys, list);
  QdArrSortWith(keys, 0);
  QdArrSortWith(list, keys);
  ExArrSortWith(keys, keys);
  QdArrSortPair(keys, ExArrNew());
  QdArrSortPair(0, keys);
  QdArrSortWithQd(keys, list);
  FsArrSortWithFs(keys, keys);  // not reported
  // Eight calls give seven reports, in call order. The general sorts report 151 when the keys are
  // fine but the companion is a live container of an unsuitable kind, and 155 for a null companion
  // or unusable keys. QdArrSortWithQd, which names the companion's type, reports 155 for the same
  // list.
  EXPECT_EQ(errors.Take(), (Reports{"QdArrSortWith: 151", "QdArrSortWith: 155", "QdArrSortWith: 155",
                                    "ExArrSortWith: 155", "QdArrSortPair: 151", "QdArrSortPair: 155",
                                    "QdArrSortWithQd: 155"}));
  // The failed calls must not have sorted the keys.
  EXPECT_EQ(QdItems(keys), (std::vector<std::int64_t>{2, 1}));
  QdArrFree(keys);
  LnLstFree(list);
}

TEST(MultiArraySorts, SwapByPositions) {
  LibErrorCapture errors;
  const ContainerHandle qd = Qd({1, 2});
  const ContainerHandle fs = Fs({"a", "b", "c"});
  // Positions count from 1, so in an array of two both 3 and 0 are out of range and give 152. A
  // null handle gives 155, and a live container that is not an array gives 151.
  TypArrSwap(qd, 1, 3);
  TypArrSwap(qd, 0, 1);
  TypArrSwap(0, 1, 2);
  const ContainerHandle list = LnLstNew();
  TypArrSwap(list, 1, 2);
  EXPECT_EQ(errors.Take(), (Reports{"TypArrSwap: 152", "TypArrSwap: 152", "TypArrSwap: 155", "TypArrSwap: 151"}));
  EXPECT_EQ(QdItems(qd), (std::vector<std::int64_t>{1, 2}));
  TypArrSwap(qd, 2, 1);
  TypArrSwap(fs, 1, 3);
  // Swapping an element with itself is allowed and leaves it as it is.
  TypArrSwap(fs, 2, 2);
  EXPECT_EQ(QdItems(qd), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(FsItems(fs), (std::vector<std::string>{"c", "b", "a"}));
  QdArrFree(qd);
  FsArrFree(fs);
  LnLstFree(list);
}

}  // namespace
}  // namespace velmaris
