/*
 * Exercises the handle-based arrays of 64-bit integers, extended floats and short texts, together
 * with their file, listing and wildcard helpers. Tests create arrays through the free functions
 * and compare contents through item-copying helpers, looking into the object behind a handle only
 * for capacity, slots or compare mode. Bad arguments do not throw: the call reports its name and
 * an error number, which LibErrorCapture collects. Take hands over the reports and empties the
 * collection, so each check sees just what was reported since the last one. Handles are released
 * by hand at the end of a test.
 */
#include "lib/containers/typed_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lib/containers/linked_lists.h"
#include "lib_error_capture.h"
#include "container_test_helpers.h"

namespace velmaris {
namespace {

using testing_support::FsItems;
using testing_support::Int32Image;
using testing_support::QdItems;

using testing_support::LibErrorCapture;
using Reports = std::vector<std::string>;

TEST(TypedArrays, GrowthSequence) {
  // Each capacity c is followed by c + c/2 + 2 in integer arithmetic: 8 + 4 + 2 = 14, 14 + 7 + 2 =
  // 23, 23 + 11 + 2 = 36. Changing the growth rule also breaks the capacities of 14 and 23
  // expected further down and in other tests.
  const std::vector<std::int32_t> sequence = {8, 14, 23, 36, 56, 86, 131, 198, 299, 450, 677};
  const ContainerHandle handles[] = {QdArrNew(), ExArrNew(), FsArrNew()};
  for (ContainerHandle array : handles) {
    std::vector<std::int32_t> seen;
    for (int i = 0; i < 677; ++i) {
      // All three handles have the same C++ type, so the tag in the handle table decides which add
      // function fits.
      if (detail::HandleTable::Instance().TagOf(array) == static_cast<std::uint32_t>(ContainerTag::QdArr)) {
        QdArrAdd(array, i);
      } else if (detail::HandleTable::Instance().TagOf(array) == static_cast<std::uint32_t>(ContainerTag::ExArr)) {
        ExArrAdd(array, i);
      } else {
        FsArrAdd(array, "x");
      }
      // An object lookup for another array type gives null and counts as 0, so the maximum is the
      // capacity of the one real object.
      const std::int32_t capacity = std::max({QdArrObject(array) ? QdArrObject(array)->Capacity() : 0,
                                              ExArrObject(array) ? ExArrObject(array)->Capacity() : 0,
                                              FsArrObject(array) ? FsArrObject(array)->Capacity() : 0});
      if (seen.empty() || seen.back() != capacity) seen.push_back(capacity);
    }
    EXPECT_EQ(seen, sequence);
  }
  QdArrFree(handles[0]);
  ExArrFree(handles[1]);
  FsArrFree(handles[2]);

  const ContainerHandle array = QdArrNew();
  for (int i = 0; i < 20; ++i) QdArrAdd(array, i);
  EXPECT_EQ(QdArrCapacity(array), 23);
  // A count of zero gives the storage back, whereas shrinking to a nonzero count keeps it.
  // Reserving 9 afterwards yields 14, the first capacity in the growth sequence that holds 9
  // items.
  QdArrSetCount(array, 0);
  EXPECT_EQ(QdArrCapacity(array), 0);
  EXPECT_EQ(QdArrReserve(array, 9), 1);
  EXPECT_EQ(QdArrCapacity(array), 14);
  QdArrFree(array);
}

TEST(TypedArrays, CountsPositionsAndRanges) {
  LibErrorCapture errors;
  const ContainerHandle array = QdArrNew();
  QdArrSetCount(array, 5);
  EXPECT_EQ(QdItems(array), (std::vector<std::int64_t>(5, 0)));
  // The Pos functions count from 1, the plain ones from 0. Position 7 is index 6, so the array
  // grows from 5 to 7 items and the gap at index 5 is filled with 0.
  QdArrSetPos(array, 7, 42);
  EXPECT_EQ(QdItems(array), (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0, 42}));
  QdArrIns(array, 7, 1);  // at count: appends
  QdArrIns(array, 9, 2);  // count + 1: refused
  // The count is 8 by now, so position 9 is index 8, the end, and the value is appended. The
  // refused call just above used the same number as an index, one past the end.
  QdArrInsPos(array, 9, 3);
  QdArrDelPos(array, 1);
  EXPECT_EQ(QdItems(array), (std::vector<std::int64_t>{0, 0, 0, 0, 0, 42, 1, 3}));
  QdArrSetCount(array, 2);
  EXPECT_EQ(QdArrCapacity(array), 14);  // shrinking keeps the capacity
  QdArrSetCount(array, 4);
  EXPECT_EQ(QdItems(array), (std::vector<std::int64_t>{0, 0, 0, 0}));
  EXPECT_EQ(errors.Take(), (Reports{"QdArrIns: 152"}));

  // With 4 items the valid positions are 1 to 4 and the valid indexes 0 to 3, so each call here is
  // just outside. A bad place reports 152 and a negative size 151; getters answer 0 and the count
  // stays 4.
  QdArrSetPos(array, 0, 1);
  QdArrDelPos(array, 5);
  QdArrInsPos(array, 0, 1);
  QdArrSet(array, 4, 1);
  EXPECT_EQ(QdArrGet(array, -1), 0);
  EXPECT_EQ(QdArrDel(array, 4), 0);
  QdArrSetCount(array, -1);
  EXPECT_EQ(QdArrReserve(array, -1), 0);
  EXPECT_EQ(errors.Take(), (Reports{"QdArrSetPos: 152", "QdArrDelPos: 152", "QdArrInsPos: 152", "QdArrSet: 152",
                                    "QdArrGet: 152", "QdArrDel: 152", "QdArrSetCount: 151", "QdArrReserve: 151"}));
  EXPECT_EQ(QdArrCount(array), 4);
  QdArrFree(array);

  const ContainerHandle single = QdArrNew();
  QdArrAdd(single, 9);
  EXPECT_EQ(QdArrDel(single, 0), 9);
  EXPECT_EQ(QdArrCount(single), 0);
  // Looks past the count on purpose: the slot vacated by the deletion must be zeroed, not just
  // left out of the count.
  EXPECT_EQ(QdArrObject(single)->slots[0], 0);
  QdArrFree(single);
}

TEST(TypedArrays, SortUniqueSearchAndSortedInsertion) {
  const ContainerHandle array = QdArrNew();
  // Search answers a position from 1, with 0 for a miss; Find answers an index from 0, with -1 for
  // a miss. Mixing them up shifts results by one.
  EXPECT_EQ(QdArrSearch(array, 1), 0);
  EXPECT_EQ(QdArrFind(array, 1), -1);
  for (std::int64_t v : {3, 1, 3, 2, 1}) QdArrAdd(array, v);
  // Unique also sorts: 3, 1, 3, 2, 1 becomes 1, 2, 3. The slots after the new end are zeroed,
  // which the check of slot 3 confirms.
  QdArrUnique(array);
  EXPECT_EQ(QdItems(array), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(QdArrObject(array)->slots[3], 0);
  EXPECT_EQ(QdArrSearch(array, 3), 3);
  EXPECT_EQ(QdArrSearch(array, 4), 0);
  QdArrAddSorted(array, 0);
  QdArrAddSorted(array, 9);
  QdArrAddSorted(array, 2);
  EXPECT_EQ(QdItems(array), (std::vector<std::int64_t>{0, 1, 2, 2, 3, 9}));
  QdArrReverse(array);
  EXPECT_EQ(QdItems(array), (std::vector<std::int64_t>{9, 3, 2, 2, 1, 0}));
  QdArrFree(array);

  // Equal keys are inserted before the one the halving meets.
  const ContainerHandle texts = FsArrNew();
  FsArrSetCompare(texts, 1, "");
  for (const char* t : {"a", "b", "c"}) FsArrAdd(texts, t);
  // Compare mode 1 ignores case, so B equals the stored b. That is the middle item, where the
  // halving starts, and B goes in front of it.
  FsArrAddSorted(texts, "B");
  EXPECT_EQ(FsItems(texts), (std::vector<std::string>{"a", "B", "b", "c"}));
  EXPECT_EQ(FsArrSearch(texts, "C"), 4);
  FsArrFree(texts);
}

TEST(TypedArrays, SortsMatchTheStandardOrder) {
  std::mt19937_64 random(7);
  for (int size : {0, 1, 2, 3, 10, 1000}) {
    // A spread of 3 gives only -1, 0 and 1, so larger arrays consist mostly of equal keys; the
    // spread of 1000000 gives mostly distinct ones. The fixed seed repeats the same values on each
    // run.
    for (int spread : {3, 1000000}) {
      const ContainerHandle qd = QdArrNew();
      const ContainerHandle ex = ExArrNew();
      const ContainerHandle fs = FsArrNew();
      std::vector<std::int64_t> values;
      for (int i = 0; i < size; ++i) {
        const auto v = static_cast<std::int64_t>(random() % spread) - spread / 2;
        values.push_back(v);
        QdArrAdd(qd, v);
        // Quarters have an exact binary form, so the sorted results can be compared with == and no
        // tolerance.
        ExArrAdd(ex, static_cast<long double>(v) / 4);
        FsArrAdd(fs, std::to_string(v));
      }
      QdArrSort(qd);
      ExArrSort(ex);
      FsArrSort(fs);
      std::vector<std::string> texts;
      for (auto v : values) texts.push_back(std::to_string(v));
      std::sort(values.begin(), values.end());
      // Texts sort by their bytes, not by number: "10" comes before "9" and the minus sign before
      // the digits. They therefore need their own expected order.
      std::sort(texts.begin(), texts.end());
      EXPECT_EQ(QdItems(qd), values);
      for (int i = 0; i < size; ++i) ASSERT_EQ(ExArrGet(ex, i), static_cast<long double>(values[i]) / 4);
      EXPECT_EQ(FsItems(fs), texts);
      QdArrFree(qd);
      ExArrFree(ex);
      FsArrFree(fs);
    }
  }
}

TEST(TypedArrays, ExtendedNaNOrdersLastAndMatchesOnlyNaN) {
  const ContainerHandle ex = ExArrNew();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  for (long double v : {nan, 2.0L, -1.0L, nan, 0.5L}) ExArrAdd(ex, v);
  // A NaN sits at index 0, so finding 2.0 at index 1 shows that it is passed over. A plain < and
  // == would make NaN look equal to everything or nothing, depending on how the comparison is
  // written.
  EXPECT_EQ(ExArrFind(ex, 2.0L), 1);
  EXPECT_EQ(ExArrFind(ex, 7.0L), -1);
  ExArrSort(ex);
  EXPECT_EQ(ExArrGet(ex, 0), -1.0L);
  EXPECT_EQ(ExArrGet(ex, 2), 2.0L);
  EXPECT_TRUE(std::isnan(ExArrGet(ex, 3)));
  EXPECT_EQ(ExArrFind(ex, nan), 3);
  ExArrFree(ex);
}

TEST(TypedArrays, TextSlotsAndCompareModes) {
  LibErrorCapture errors;
  const ContainerHandle array = FsArrNew();
  FsArrAdd(array, std::string(300, 'x'));
  // A text slot holds 255 bytes; longer input is cut without a report.
  EXPECT_EQ(FsArrGet(array, 0), std::string(255, 'x'));
  FsArrClear(array);

  for (const char* t : {"a", "B", "abc", "ABC"}) FsArrAdd(array, t);
  FsArrSort(array);
  EXPECT_EQ(FsItems(array), (std::vector<std::string>{"ABC", "B", "a", "abc"}));
  EXPECT_EQ(FsArrFind(array, "abc"), 3);
  FsArrSetCompare(array, 1, "");
  // With case ignored, the search from the front already stops at "ABC" in index 0 instead of the
  // exact match in index 3.
  EXPECT_EQ(FsArrFind(array, "abc"), 0);
  FsArrSort(array);
  // Only the first and last items are checked, because "ABC" and "abc" are now equal and this test
  // leaves their order open.
  EXPECT_EQ(FsArrGet(array, 0), "a");
  EXPECT_EQ(FsArrGet(array, 3), "B");

  // A table mapping every letter to one weight makes all one-letter texts equal.
  std::string table(256, '\0');
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<char>(i);
  for (int c = 'A'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = 'A';
  // A full table of 256 weights selects mode 2 even though the mode argument is 0. "Q" then weighs
  // the same as "a", so the search hits index 0.
  FsArrSetCompare(array, 0, table);
  EXPECT_EQ(FsArrObject(array)->compare_mode, 2);
  EXPECT_EQ(FsArrFind(array, "Q"), 0);
  // A table one byte short reports 163 and puts the array in mode 0. The 1 passed as mode does not
  // take effect, and the earlier table mode is not kept.
  FsArrSetCompare(array, 1, std::string(255, 'a'));
  EXPECT_EQ(FsArrObject(array)->compare_mode, 0);
  EXPECT_EQ(errors.Take(), (Reports{"FsArrSetCompare: 163"}));

  FsArrClear(array);
  EXPECT_EQ(FsArrObject(array)->compare_mode, 0);
  FsArrSplitLines(array, "a\r\n\r\nb");
  EXPECT_EQ(FsItems(array), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(FsArrJoin(array), "ab");
  EXPECT_EQ(FsArrJoinLines(array), "a\r\n\r\nb\r\n");
  // A line break ends a line and does not open another, so "a\r\n" is one item. That lets
  // JoinLines, which puts a break after the last item too, be reversed without gaining an empty
  // item.
  FsArrSplitLines(array, "a\r\n");
  EXPECT_EQ(FsItems(array), (std::vector<std::string>{"a"}));
  FsArrSplitLines(array, "");
  EXPECT_EQ(FsArrCount(array), 0);
  FsArrFree(array);
}

TEST(TypedArrays, ByteImages) {
  LibErrorCapture errors;
  const ContainerHandle qd = QdArrNew();
  EXPECT_EQ(QdArrToBin(qd), "");
  QdArrAdd(qd, -2);
  QdArrAdd(qd, 0x0102030405060708);
  const std::string qd_image = QdArrToBin(qd);
  // Items are 8 bytes each, lowest byte first, with no count in front. The item count follows from
  // the length, so the 12 bytes tried next are refused, while an empty image is valid and clears
  // the array.
  EXPECT_EQ(qd_image, std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x08\x07\x06\x05\x04\x03\x02\x01", 16));
  QdArrFromBin(qd, std::string(12, '\0'));
  EXPECT_EQ(QdItems(qd), (std::vector<std::int64_t>{-2, 0x0102030405060708}));
  const ContainerHandle qd_copy = QdArrNew();
  QdArrFromBin(qd_copy, qd_image);
  EXPECT_EQ(QdItems(qd_copy), QdItems(qd));
  QdArrFromBin(qd_copy, "");
  EXPECT_EQ(QdArrCount(qd_copy), 0);

  const ContainerHandle ex = ExArrNew();
  ExArrAdd(ex, 1.0L);
  ExArrAdd(ex, -0.5L);
  const std::string ex_image = ExArrToBin(ex);
  // Each extended value takes 10 bytes: 8 of mantissa, lowest byte first, with the leading 1 bit
  // stored as 0x80, then the exponent 0x3FFF for 1.0. The explicit length is needed because the
  // literal starts with zero bytes.
  EXPECT_EQ(ex_image.substr(0, 10), std::string("\0\0\0\0\0\0\0\x80\xFF\x3F", 10));
  const ContainerHandle ex_copy = ExArrNew();
  ExArrFromBin(ex_copy, ex_image);
  EXPECT_EQ(ExArrGet(ex_copy, 1), -0.5L);
  ExArrFromBin(ex_copy, ex_image + "x");

  const ContainerHandle fs = FsArrNew();
  EXPECT_EQ(FsArrToBin(fs), "");
  FsArrAdd(fs, "");
  FsArrAdd(fs, "ab");
  const std::string fs_image = FsArrToBin(fs);
  // The text image is the item count, then every length, then all bytes run together.
  EXPECT_EQ(fs_image, Int32Image({2, 0, 2}) + "ab");
  const ContainerHandle fs_copy = FsArrNew();
  FsArrFromBin(fs_copy, fs_image);
  EXPECT_EQ(FsItems(fs_copy), (std::vector<std::string>{"", "ab"}));
  // In order: a byte left over, too few bytes for a count, a negative count, a negative length, a
  // length of 3 with 2 bytes present, and a huge count with no lengths behind it. Each must be
  // refused before the target is changed.
  const std::string bad_fs_images[] = {fs_image + "x", "abc", Int32Image({-1}), Int32Image({1, -1}), Int32Image({1, 3}) + "ab",
                                       Int32Image({0x7FFFFFFF})};
  for (const std::string& image : bad_fs_images) {
    FsArrFromBin(fs_copy, image);
    ASSERT_EQ(FsItems(fs_copy), (std::vector<std::string>{"", "ab"}));
  }
  // A stored length above 255 is no format error: the image is accepted and the text cut to its
  // slot.
  FsArrFromBin(fs_copy, Int32Image({1, 300}) + std::string(300, 'y'));
  EXPECT_EQ(FsArrGet(fs_copy, 0), std::string(255, 'y'));
  EXPECT_EQ(errors.Take(), (Reports{"QdArrFromBin: 163", "ExArrFromBin: 163", "FsArrFromBin: 163",
                                    "FsArrFromBin: 163", "FsArrFromBin: 163", "FsArrFromBin: 163",
                                    "FsArrFromBin: 163", "FsArrFromBin: 163"}));
  for (ContainerHandle h : {qd, qd_copy}) QdArrFree(h);
  for (ContainerHandle h : {ex, ex_copy}) ExArrFree(h);
  for (ContainerHandle h : {fs, fs_copy}) FsArrFree(h);
}

TEST(TypedArrays, CloneAndViews) {
  const ContainerHandle fs = FsArrNew();
  FsArrSetCompare(fs, 1, "");
  // Stack, queue and deque calls are views of the same array. Push and the back calls work at the
  // end, queue pop and the front calls at index 0, so the calls below can be mixed on one handle.
  for (int i = 0; i < 9; ++i) FsArrStkPush(fs, std::to_string(i));
  const ContainerHandle copy = FsArrClone(fs);
  EXPECT_EQ(FsItems(copy), FsItems(fs));
  EXPECT_EQ(FsArrCapacity(copy), 14);
  EXPECT_EQ(FsArrObject(copy)->compare_mode, 1);
  FsArrFree(copy);

  EXPECT_EQ(FsArrStkPeek(fs), "8");
  EXPECT_EQ(FsArrStkPop(fs), "8");
  EXPECT_EQ(FsArrQuePeek(fs), "0");
  EXPECT_EQ(FsArrQuePop(fs), "0");
  FsArrDeqPushFront(fs, "f");
  EXPECT_EQ(FsArrDeqPeekFront(fs), "f");
  EXPECT_EQ(FsArrDeqPopFront(fs), "f");
  EXPECT_EQ(FsArrDeqPopBack(fs), "7");
  EXPECT_EQ(FsArrDeqPeekBack(fs), "6");
  FsArrFree(fs);

  LibErrorCapture errors;
  const ContainerHandle empty = QdArrNew();
  EXPECT_EQ(QdArrStkPop(empty), 0);
  EXPECT_EQ(QdArrQuePeek(0), 0);
  // Passes an integer array to an extended float view: the wrong type is answered with a quiet 0,
  // just like an empty array or the handle 0.
  EXPECT_EQ(ExArrDeqPopFront(empty), 0.0L);
  EXPECT_EQ(errors.Take(), Reports{});  // peek and pop views do not report
  QdArrFree(empty);
}

TEST(TypedArrays, InvalidHandlesReport155AndChangeNothing) {
  LibErrorCapture errors;
  const ContainerHandle list = LnLstNew();
  const ContainerHandle dead = QdArrNew();
  QdArrFree(dead);
  // Covers the handle 0, a live container of another type and a freed array.
  for (ContainerHandle bad : {static_cast<ContainerHandle>(0), list, dead}) {
    QdArrAdd(bad, 1);
    EXPECT_EQ(QdArrCount(bad), 0);
    EXPECT_EQ(QdArrGet(bad, 0), 0);
    EXPECT_EQ(QdArrFind(bad, 1), -1);
    EXPECT_EQ(QdArrClone(bad), 0);
    EXPECT_EQ(QdArrToBin(bad), "");
    EXPECT_EQ(QdArrValid(bad), 0);
    // QdArrValid is absent from this list because it answers 0 without reporting.
    const Reports expected = {"QdArrAdd: 155", "QdArrCount: 155", "QdArrGet: 155", "QdArrFind: 155",
                              "QdArrClone: 155", "QdArrToBin: 155"};
    EXPECT_EQ(errors.Take(), expected);
  }
  EXPECT_EQ(QdArrFree(0), 0);
  EXPECT_EQ(errors.Take(), Reports{});
  // Freeing a container of another type is refused and must leave it alive, which the validity
  // check on the list confirms. Freeing 0 is a quiet no-op.
  EXPECT_EQ(QdArrFree(list), 0);
  EXPECT_EQ(errors.Take(), (Reports{"QdArrFree: 155"}));
  EXPECT_EQ(LnLstValid(list), static_cast<std::int32_t>(ContainerTag::LnLst));
  LnLstFree(list);
}

class TypedArrayFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps the tests of this fixture apart, and clearing the folder
    // first removes what an aborted run left behind.
    folder = std::filesystem::temp_directory_path() /
             ("containers_arrays_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::filesystem::path folder;
};

TEST_F(TypedArrayFilesTest, SaveAndLoadImagesAndLines) {
  LibErrorCapture errors;
  const ContainerHandle fs = FsArrNew();
  for (const char* t : {"one", "", "three"}) FsArrAdd(fs, t);
  FsArrSaveFile(fs, Path("image.bin"));
  FsArrSaveLines(fs, Path("lines.txt"));
  const ContainerHandle loaded = FsArrNew();
  FsArrLoadFile(loaded, Path("image.bin"));
  EXPECT_EQ(FsItems(loaded), FsItems(fs));
  FsArrLoadLines(loaded, Path("lines.txt"));
  EXPECT_EQ(FsItems(loaded), FsItems(fs));
  std::ifstream lines(Path("lines.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lines), {}), "one\r\n\r\nthree\r\n");

  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the load. A bare LF is accepted as a line break.
  std::ofstream(Path("lf.txt"), std::ios::binary) << "a\nb";
  FsArrLoadLines(loaded, Path("lf.txt"));
  EXPECT_EQ(FsItems(loaded), (std::vector<std::string>{"a", "b"}));

  FsArrLoadFile(loaded, Path("created.bin"));  // a missing file is created empty and clears the array
  EXPECT_EQ(FsArrCount(loaded), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("created.bin")));

  FsArrSaveFile(fs, Path("no/such/image.bin"));
  // Loading lines from a missing file reports 154 and creates nothing to read, unlike the image
  // load above.
  FsArrLoadLines(loaded, Path("missing.txt"));
  EXPECT_EQ(errors.Take(), (Reports{"FsArrSaveFile: 154", "FsArrLoadLines: 154"}));

  const ContainerHandle qd = QdArrNew();
  QdArrAdd(qd, 5);
  QdArrSaveFile(qd, Path("qd.bin"));
  const ContainerHandle qd_loaded = QdArrNew();
  QdArrLoadFile(qd_loaded, Path("qd.bin"));
  EXPECT_EQ(QdItems(qd_loaded), (std::vector<std::int64_t>{5}));
  for (ContainerHandle h : {fs, loaded}) FsArrFree(h);
  for (ContainerHandle h : {qd, qd_loaded}) QdArrFree(h);
}

TEST_F(TypedArrayFilesTest, ListFilesAndPaths) {
  for (const char* name : {"b.TXT", "a.txt", "c.log", ".hidden.txt"}) std::ofstream(Path(name)) << "x";
  std::filesystem::create_directories(folder / "sub.txt");
  const ContainerHandle array = FsArrNew();
  FsArrAdd(array, "stale");
  // The listing replaces the stale item, ignores case in the pattern, and leaves out both the dot
  // file and the folder sub.txt although their names match. The trailing slash makes no
  // difference.
  FsArrListFiles(array, folder.string() + "/", "*.txt");
  EXPECT_EQ(FsItems(array), (std::vector<std::string>{"a.txt", "b.TXT"}));
  FsArrListFiles(array, folder.string(), "*.*");
  EXPECT_EQ(FsItems(array), (std::vector<std::string>{"a.txt", "b.TXT", "c.log"}));
  FsArrListPaths(array, folder.string(), "?.log");
  EXPECT_EQ(FsItems(array), (std::vector<std::string>{Path("c.log")}));
  FsArrListFiles(array, Path("missing"), "*");
  EXPECT_EQ(FsArrCount(array), 0);
  FsArrFree(array);
}

TEST(TypedArrays, SortIndexGivesFormerPositions) {
  const ContainerHandle keys = FsArrNew();
  const ContainerHandle index = QdArrNew();
  for (const char* t : {"pear", "apple", "fig"}) FsArrAdd(keys, t);
  QdArrAdd(index, 99);
  FsArrSortIndex(keys, index);
  EXPECT_EQ(FsItems(keys), (std::vector<std::string>{"apple", "fig", "pear"}));
  // Holds the former position of each sorted item, counted from 1: apple was second, fig third,
  // pear first. The earlier 99 is overwritten.
  EXPECT_EQ(QdItems(index), (std::vector<std::int64_t>{2, 3, 1}));
  FsArrFree(keys);
  QdArrFree(index);
}

TEST(Wildcards, Matching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A pattern must cover the whole name, "?" takes exactly one character and "*" may take none.
  // "*.*" is special: it also matches a name without a dot.
  const Case cases[] = {{"*.txt", "a.TXT", true}, {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},
                        {"a?c", "ac", false},     {"*", "", true},               {"*.*", "noext", true},
                        {"*a*b*", "xaybz", true}, {"*a*b", "xaybz", false},      {"", "a", false}};
  for (const Case& c : cases) EXPECT_EQ(detail::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace velmaris
