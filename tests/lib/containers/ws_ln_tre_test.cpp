/*
 * Tests a height-balanced search tree from UTF-16 keys to 32-bit integers, reached through handles
 * and node pointers. Most tests change a tree through the public functions, then compare the key
 * walk with an expected order and let CheckTree verify links, heights and ordering on the object
 * itself. Errors arrive as thrown RunError values, which ErrorOf turns into plain numbers. The
 * rest covers the stored text format, files, and what dead handles and nodes answer.
 */
#include "lib/containers/ws_ln_tre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/containers/linked_lists.h"
#include "lib/containers/run_error.h"
#include "container_test_helpers.h"

namespace velmaris {
namespace {

using testing_support::Int32Image;

std::vector<std::u16string> Keys(ContainerHandle tree) {
  std::vector<std::u16string> keys;
  for (WsLnTreNode* node = WsLnTreFirst(tree); node != nullptr; node = WsLnTreNext(node)) {
    keys.push_back(WsLnTreKey(node));
  }
  return keys;
}

/// Checks every invariant of the tree; answers the node count it found.
int CheckTree(const WsLnTre& tree) {
  int nodes = 0;
  std::function<int(const WsLnTreNode*, const WsLnTreNode*)> visit = [&](const WsLnTreNode* node,
                                                                         const WsLnTreNode* parent) -> int {
    if (node == nullptr) return 0;
    ++nodes;
    EXPECT_EQ(node->tag, kWsLnTreNodeTag);
    EXPECT_EQ(node->parent, parent);
    const int left = visit(node->left, node);
    const int right = visit(node->right, node);
    EXPECT_EQ(node->left_height, left);
    EXPECT_EQ(node->right_height, right);
    EXPECT_LE(std::abs(left - right), 1);
    if (node->left != nullptr) {
      EXPECT_LT(tree.Compare(node->left->key, node->key), 0);
    }
    if (node->right != nullptr) {
      EXPECT_GT(tree.Compare(node->right->key, node->key), 0);
    }
    return 1 + std::max(left, right);
  };
  visit(tree.Root(), nullptr);
  EXPECT_EQ(nodes, tree.Count());
  // Comparing nodes with their direct children is not enough. With 5 at the root, 3 on its left
  // and 8 to the right of 3, each parent and child pair is in order, yet the walk gives 3, 8, 5.
  // Checking neighbours in the walk catches that.
  for (const WsLnTreNode* node = tree.First(); node != nullptr && WsLnTre::Next(node) != nullptr;
       node = WsLnTre::Next(node)) {
    EXPECT_LT(tree.Compare(node->key, WsLnTre::Next(node)->key), 0);
  }
  return nodes;
}

// Runs the call and answers the number of the RunError it throws, or 0 if it returns normally.
// Other exception types pass through and fail the test.
template <class Call>
std::int32_t ErrorOf(Call&& call) {
  try {
    call();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

// Gives each test an empty tree of its own. A test must not free this tree itself, since TearDown
// would then free a dead handle, which raises 155.
class WsLnTreTest : public ::testing::Test {
 protected:
  void SetUp() override { tree = WsLnTreNew(); }
  void TearDown() override { WsLnTreFree(tree); }
  WsLnTre& Object() { return *WsLnTreObject(tree); }
  ContainerHandle tree = 0;
};

TEST_F(WsLnTreTest, WalksKeysInOrdinalOrder) {
  for (const char16_t* key : {u"b", u"a", u"c", u"B", u"abc", u"ab", u""}) WsLnTreSetValue(tree, key, 1);
  // Keys compare by unit value, so B (0x42) comes before a (0x61), and a key comes before any
  // longer key it begins. The empty key is valid and sorts first.
  EXPECT_EQ(Keys(tree), (std::vector<std::u16string>{u"", u"B", u"a", u"ab", u"abc", u"b", u"c"}));
  std::vector<std::u16string> backwards;
  for (WsLnTreNode* node = WsLnTreLast(tree); node != nullptr; node = WsLnTrePrev(node)) {
    backwards.push_back(WsLnTreKey(node));
  }
  EXPECT_EQ(backwards, (std::vector<std::u16string>{u"c", u"b", u"abc", u"ab", u"a", u"B", u""}));
  EXPECT_EQ(WsLnTreCount(tree), 7);
  CheckTree(Object());
}

TEST_F(WsLnTreTest, AscendingInsertionBuildsAPerfectTree) {
  // Ascending keys always add on the right, so without rotations this would be a chain of 7.
  // Adding 3 lifts 2 to the root, 5 lifts 4 above 3, 6 lifts 4 to the root, and 7 lifts 6 above 5.
  for (char16_t c = u'1'; c <= u'7'; ++c) WsLnTreSetValue(tree, std::u16string(1, c), c - u'0');
  const WsLnTreNode* root = Object().Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->key, u"4");
  EXPECT_EQ(root->left->key, u"2");
  EXPECT_EQ(root->right->key, u"6");
  for (const WsLnTreNode* node = Object().First(); node != nullptr; node = WsLnTre::Next(node)) {
    EXPECT_EQ(node->left_height, node->right_height) << std::string(node->key.begin(), node->key.end());
  }
  CheckTree(Object());
}

TEST_F(WsLnTreTest, DoubleRotationsOnZigZagInsertion) {
  struct Case {
    std::vector<std::u16string> keys;
  };
  // The first two orders bend at the last key and need a double rotation; the last two run
  // straight and need a single one. All four must end with b above a and c.
  const Case cases[] = {{{u"a", u"c", u"b"}}, {{u"c", u"a", u"b"}}, {{u"a", u"b", u"c"}}, {{u"c", u"b", u"a"}}};
  for (const Case& c : cases) {
    WsLnTreClear(tree);
    for (const auto& key : c.keys) WsLnTreSetValue(tree, key, 0);
    ASSERT_NE(Object().Root(), nullptr);
    EXPECT_EQ(Object().Root()->key, u"b");
    EXPECT_EQ(Object().Root()->left->key, u"a");
    EXPECT_EQ(Object().Root()->right->key, u"c");
    CheckTree(Object());
  }
}

TEST_F(WsLnTreTest, DeletionShapes) {
  // Equal heights: the predecessor moves up into the root node.
  for (const char16_t* key : {u"a", u"b", u"c"}) WsLnTreSetValue(tree, key, key[0]);
  WsLnTreNode* root = Object().Root();
  WsLnTreDel(tree, u"b");
  // The node object stays and takes over the key and value of its predecessor, while the
  // predecessor's old node leaves the tree. A node pointer held across a deletion may therefore
  // show another key afterwards. Using the letter as value proves that the value moves along with
  // the key.
  EXPECT_EQ(Object().Root(), root);
  EXPECT_EQ(root->key, u"a");
  EXPECT_EQ(root->value, u'a');
  ASSERT_NE(root->right, nullptr);
  EXPECT_EQ(root->right->key, u"c");
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(WsLnTreCount(tree), 2);

  // Right side higher: the successor moves up.
  WsLnTreClear(tree);
  for (const char16_t* key : {u"b", u"a", u"c", u"d"}) WsLnTreSetValue(tree, key, 0);
  // To the right of b the height is 2 (c, d), to the left 1 (a), so the replacement comes from the
  // higher side and no rotation is needed.
  WsLnTreDel(tree, u"b");
  EXPECT_EQ(Object().Root()->key, u"c");
  EXPECT_EQ(Keys(tree), (std::vector<std::u16string>{u"a", u"c", u"d"}));
  CheckTree(Object());

  // Deleting a leaf that unbalances its grandparent rotates.
  WsLnTreClear(tree);
  for (const char16_t* key : {u"b", u"a", u"c", u"d"}) WsLnTreSetValue(tree, key, 0);
  // Without a, node b has height 0 on the left and 2 on the right, so a rotation lifts c to the
  // root.
  WsLnTreDel(tree, u"a");
  EXPECT_EQ(Object().Root()->key, u"c");
  CheckTree(Object());

  // The only key, then an absent key.
  WsLnTreClear(tree);
  WsLnTreSetValue(tree, u"only", 1);
  WsLnTreDel(tree, u"only");
  EXPECT_EQ(WsLnTreCount(tree), 0);
  EXPECT_EQ(WsLnTreFirst(tree), nullptr);
  // Deleting an absent key, here from an empty tree, is a quiet no-op.
  EXPECT_EQ(ErrorOf([&] { WsLnTreDel(tree, u"absent"); }), 0);
}

TEST_F(WsLnTreTest, RandomOperationsKeepEveryInvariant) {
  std::mt19937 random(12345);
  // A std::map of the same key type orders by unit value as well, so it can serve as the model for
  // both content and walk order.
  std::map<std::u16string, std::int32_t> model;
  for (int step = 0; step < 20000; ++step) {
    std::u16string key(u"k");
    key += static_cast<char16_t>(u'a' + random() % 26);
    // There are only 26 * 40 = 1040 possible keys for 20000 steps, so overwriting and deleting
    // existing keys happens often. The last unit reaches 136, beyond ASCII.
    key += static_cast<char16_t>(u'a' + random() % 40);
    const auto value = static_cast<std::int32_t>(random());
    if (random() % 3 == 0) {
      WsLnTreDel(tree, key);
      model.erase(key);
    } else {
      WsLnTreSetValue(tree, key, value);
      model[key] = value;
    }
    if (step % 2000 == 0) CheckTree(Object());
  }
  CheckTree(Object());
  // ASSERT ends the test if the sizes differ, so the walk below does not move expected past the
  // end of the model.
  ASSERT_EQ(WsLnTreCount(tree), static_cast<std::int32_t>(model.size()));
  auto expected = model.begin();
  for (WsLnTreNode* node = WsLnTreFirst(tree); node != nullptr; node = WsLnTreNext(node), ++expected) {
    EXPECT_EQ(WsLnTreKey(node), expected->first);
    EXPECT_EQ(WsLnTreValue(node), expected->second);
  }
}

TEST_F(WsLnTreTest, FindMatchesKeysUnitForUnitAcrossTheWholeRange) {
  // Prefixes of each other, the empty key, and units above 0x7FFF (which order after every ASCII unit).
  const std::vector<std::u16string> keys = {u"", u"id", u"i", u"ids", u"iD", u"\u00e9", u"\uff01x", u"\U0001F600",
                                            u"a\uffff", u"a", u"a\u0001", u"owned_by", u"max_context_length"};
  for (size_t i = 0; i < keys.size(); ++i) WsLnTreSetValue(tree, keys[i], static_cast<std::int32_t>(i + 1));
  std::vector<std::u16string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Keys(tree), sorted);
  for (size_t i = 0; i < keys.size(); ++i) {
    const WsLnTreNode* node = Object().Find(keys[i]);
    ASSERT_NE(node, nullptr) << i;
    EXPECT_EQ(node->value, static_cast<std::int32_t>(i + 1)) << i;
  }
  const std::u16string lone(1, static_cast<char16_t>(0xD83D));  // the first unit of the emoji's pair
  // Each of these is a near miss of a stored key: other case, one unit more or less, or half of
  // the emoji's pair. The explicit length keeps the zero unit in the fifth one, which must not
  // match the stored "a".
  for (const std::u16string& absent : {std::u16string(u"I"), std::u16string(u"idx"), std::u16string(u"\u00e8"),
                                       std::u16string(u"\uff01"), std::u16string(u"a\u0000", 2), std::u16string(u"owned_b"), lone}) {
    EXPECT_EQ(Object().Find(absent), nullptr);
  }
}

TEST_F(WsLnTreTest, SetGetAndKeepExisting) {
  WsLnTreSet(tree, u"k", 1, 0);
  // The last argument 1 keeps an existing value, so 2 is dropped and 1 stays; with 0 the later
  // value 3 replaces it.
  WsLnTreSet(tree, u"k", 2, 1);
  EXPECT_EQ(WsLnTreGet(tree, u"k"), 1);
  WsLnTreSet(tree, u"k", 3, 0);
  EXPECT_EQ(WsLnTreGetValue(tree, u"k"), 3);
  // An absent key reads as 0, the same as a stored 0. Has or Got is needed to tell the two apart.
  EXPECT_EQ(WsLnTreGet(tree, u"absent"), 0);
  EXPECT_EQ(WsLnTreHas(tree, u"absent"), 0);
  EXPECT_EQ(WsLnTreHas(tree, u"k"), 1);
  WsLnTreNode* node = WsLnTreGot(tree, u"k");
  WsLnTreSetNodeValue(node, 8);
  EXPECT_EQ(WsLnTreValue(node), 8);
  WsLnTreRemove(tree, u"k");
  EXPECT_EQ(WsLnTreGot(tree, u"k"), nullptr);
}

TEST_F(WsLnTreTest, CaseInsensitiveKeepsFirstSpelling) {
  WsLnTreSetCompareMode(tree, 1, u"");
  WsLnTreSetValue(tree, u"Name", 1);
  // NAME equals Name in this mode, so only the value changes and the key keeps the spelling it was
  // inserted with.
  WsLnTreSetValue(tree, u"NAME", 2);
  EXPECT_EQ(WsLnTreCount(tree), 1);
  EXPECT_EQ(Keys(tree), (std::vector<std::u16string>{u"Name"}));
  EXPECT_EQ(WsLnTreGet(tree, u"name"), 2);
}

TEST_F(WsLnTreTest, CollationTableOrdersByWeight) {
  std::u16string weights(65536, u'\0');
  // The table has one weight for each of the 65536 unit values. Reversed weights put c before b
  // before a, but a prefix still comes first: the empty key leads and b precedes bb.
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<char16_t>(65535 - i);  // reversed
  WsLnTreSetCompareMode(tree, 0, weights);
  for (const char16_t* key : {u"a", u"c", u"b", u"", u"bb"}) WsLnTreSetValue(tree, key, 0);
  EXPECT_EQ(Keys(tree), (std::vector<std::u16string>{u"", u"c", u"b", u"bb", u"a"}));

  const ContainerHandle copy = WsLnTreClone(tree);
  WsLnTreSetValue(copy, u"d", 0);
  // The clone must carry the weights along: d weighs less than c, so it lands right after the
  // empty key. In ordinal mode it would come last.
  EXPECT_EQ(Keys(copy).at(1), u"d");
  WsLnTreFree(copy);

  // One weight too few raises 163 and leaves the tree in ordinal mode, not in the table mode it
  // had before.
  EXPECT_EQ(ErrorOf([&] { WsLnTreSetCompareMode(tree, 0, std::u16string(65535, u'a')); }), 163);
  EXPECT_EQ(Object().Mode(), WsLnTreCompareMode::Ordinal);
}

TEST_F(WsLnTreTest, StoredTextLayout) {
  EXPECT_EQ(WsLnTreStore(tree), "");
  WsLnTreSetValue(tree, u"a", 5);
  const std::string text = WsLnTreStore(tree);
  // Read as: 2 parts; 12 bytes of keys holding 1 key of length 1 with unit 97; 8 bytes of values
  // holding 1 value, 5. That makes 8 numbers of 4 bytes, hence 32 bytes.
  EXPECT_EQ(text, Int32Image({2, 12, 1, 1, 97, 8, 1, 5}));
  EXPECT_EQ(text.size(), 32u);
}

TEST_F(WsLnTreTest, StoreRestoreRoundTripKeepsTargetMode) {
  for (int i = 0; i < 200; ++i) {
    std::u16string key(u"key");
    // These units, 0x3000 to 0x30C7, have no upper or lower case, so the ordinal source and the
    // target that ignores case put them in the same order and both stored texts can be compared.
    key += static_cast<char16_t>(0x3000 + i);
    WsLnTreSetValue(tree, key, i - 100);
  }
  const std::string text = WsLnTreStore(tree);
  const ContainerHandle target = WsLnTreNew();
  WsLnTreSetCompareMode(target, 1, u"");
  WsLnTreSetValue(target, u"old", 1);
  // Restoring replaces the content but not the compare mode, which the stored text does not carry.
  // An empty text is valid and empties the tree.
  WsLnTreRestore(target, text);
  EXPECT_EQ(WsLnTreObject(target)->Mode(), WsLnTreCompareMode::NoCase);
  EXPECT_EQ(Keys(target), Keys(tree));
  EXPECT_EQ(WsLnTreStore(target), text);
  EXPECT_EQ(WsLnTreGot(target, u"old"), nullptr);
  CheckTree(*WsLnTreObject(target));
  WsLnTreRestore(target, "");
  EXPECT_EQ(WsLnTreCount(target), 0);
  WsLnTreFree(target);
}

TEST_F(WsLnTreTest, MalformedStoredTextLeavesTreeUnchanged) {
  WsLnTreSetValue(tree, u"keep", 7);
  const std::string keys = Int32Image({1, 1, 97});
  const std::string values = Int32Image({1, 5});
  // Wraps parts the way Store does, as a count followed by each part with its byte length, so that
  // a case can damage one spot and leave the rest well formed.
  auto frame = [](std::vector<std::string> parts) {
    std::string out = Int32Image({static_cast<std::int32_t>(parts.size())});
    for (const auto& part : parts) out += Int32Image({static_cast<std::int32_t>(part.size())}) + part;
    return out;
  };
  struct Case {
    std::string text;
    std::int32_t error;
  };
  const Case cases[] = {
      {"abc", 163},                                     // outer list too short
      {frame({keys, values}) + "x", 163},               // bytes left over
      {frame({keys}), 164},                             // one part
      {frame({keys, values, values}), 164},             // three parts
      {frame({Int32Image({1, 1, 70000}), values}), 163},     // key unit out of range
      {frame({keys, Int32Image({2, 5, 6})}), 164},           // counts differ
  };
  // 163 stands for text that cannot be decoded, 164 for lists that decode but do not fit together.
  // Either way the old key must survive, so a restore has to check the entire text before it
  // touches the tree.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { WsLnTreRestore(tree, c.text); }), c.error);
    EXPECT_EQ(Keys(tree), (std::vector<std::u16string>{u"keep"}));
    EXPECT_EQ(WsLnTreGet(tree, u"keep"), 7);
  }
  // A duplicate key keeps the later value.
  WsLnTreRestore(tree, frame({Int32Image({2, 1, 97, 1, 97}), Int32Image({2, 1, 2})}));
  EXPECT_EQ(WsLnTreCount(tree), 1);
  EXPECT_EQ(WsLnTreGet(tree, u"a"), 2);
}

TEST_F(WsLnTreTest, FileRoundTrip) {
  // The fixture's address in the folder name helps keep runs at the same time from sharing a
  // folder.
  const auto folder = std::filesystem::temp_directory_path() / ("wslntre_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "tree.bin").string();
  WsLnTreSetValue(tree, u"x", 1);
  WsLnTreSetValue(tree, u"y", 2);
  WsLnTreFileStore(tree, path);
  const ContainerHandle copy = WsLnTreNew();
  WsLnTreFileRestore(copy, path);
  EXPECT_EQ(WsLnTreStore(copy), WsLnTreStore(tree));
  EXPECT_EQ(ErrorOf([&] { WsLnTreFileRestore(copy, (folder / "missing.bin").string()); }), 154);
  EXPECT_EQ(ErrorOf([&] { WsLnTreFileStore(tree, (folder / "no" / "such.bin").string()); }), 154);
  // The failed restore from the missing file must have left both keys in place.
  EXPECT_EQ(WsLnTreCount(copy), 2);
  WsLnTreFree(copy);
  std::filesystem::remove_all(folder);
}

TEST(WsLnTreHandles, DeadTreesAndNodesRaise155) {
  // Count and Free accept the handle 0, and Next and Prev accept a null node, all without an
  // error. Code that walks a tree can thus step on from null.
  EXPECT_EQ(WsLnTreCount(0), 0);
  EXPECT_EQ(WsLnTreFree(0), 0);
  EXPECT_EQ(WsLnTreNext(nullptr), nullptr);
  EXPECT_EQ(WsLnTrePrev(nullptr), nullptr);
  EXPECT_EQ(WsLnTreTag(0), 0u);

  ContainerHandle dead = WsLnTreNew();
  EXPECT_EQ(WsLnTreTag(dead), kWsLnTreTag);
  WsLnTreSetValue(dead, u"a", 1);
  WsLnTreSetValue(dead, u"b", 2);
  WsLnTreNode* stale = WsLnTreFirst(dead);
  WsLnTreNode* removed = WsLnTreGot(dead, u"b");
  // Node b is a leaf below a, so its own node is released and no other key moves into it. The kept
  // pointer is recognised as dead by its tag.
  WsLnTreDel(dead, u"b");
  EXPECT_EQ(ErrorOf([&] { WsLnTreKey(removed); }), 155);
  EXPECT_EQ(WsLnTreFree(dead), 0);
  EXPECT_EQ(WsLnTreTag(dead), 0u);
  // Count answers 0 even for a freed tree, which is why it is missing from the calls below that
  // must raise 155.
  EXPECT_EQ(WsLnTreCount(dead), 0);

  const ContainerHandle list = LnLstNew();
  for (ContainerHandle bad : {dead, list, static_cast<ContainerHandle>(0)}) {
    // The lambdas hold bad by reference and run within the same loop pass. The two file calls must
    // check the handle before the file; otherwise the restore could answer 154 for a file that is
    // not there.
    const std::function<void()> calls[] = {
        [&] { WsLnTreSetValue(bad, u"a", 1); },     [&] { WsLnTreGet(bad, u"a"); },
        [&] { WsLnTreGot(bad, u"a"); },             [&] { WsLnTreDel(bad, u"a"); },
        [&] { WsLnTreFirst(bad); },                 [&] { WsLnTreLast(bad); },
        [&] { WsLnTreClear(bad); },                 [&] { WsLnTreClone(bad); },
        [&] { WsLnTreStore(bad); },                 [&] { WsLnTreRestore(bad, ""); },
        [&] { WsLnTreSetCompareMode(bad, 1, u""); }, [&] { WsLnTreFileStore(bad, "unused"); },
        [&] { WsLnTreFileRestore(bad, "unused"); },
    };
    for (const auto& call : calls) EXPECT_EQ(ErrorOf(call), 155);
  }
  // Only the handle 0 may be freed freely: a second free and a container of another type both
  // raise 155, and the list stays valid.
  EXPECT_EQ(ErrorOf([&] { WsLnTreFree(dead); }), 155);
  EXPECT_EQ(ErrorOf([&] { WsLnTreFree(list); }), 155);
  EXPECT_EQ(LnLstValid(list), static_cast<std::int32_t>(ContainerTag::LnLst));
  LnLstFree(list);

  // The node belonged to the tree freed above, and its tag is still checked here. Next and Prev
  // raise for it although they accept null, while the key and value functions raise for both.
  const std::function<void()> node_calls[] = {
      [&] { WsLnTreKey(stale); },     [&] { WsLnTreValue(stale); },  [&] { WsLnTreSetNodeValue(stale, 1); },
      [&] { WsLnTreNext(stale); },    [&] { WsLnTrePrev(stale); },   [&] { WsLnTreKey(nullptr); },
      [&] { WsLnTreValue(nullptr); }, [&] { WsLnTreSetNodeValue(nullptr, 1); },
  };
  for (const auto& call : node_calls) EXPECT_EQ(ErrorOf(call), 155);
}

TEST(WsLnTreHandles, TreesStillAliveAtExitAreReleasedSafely) {
  // Left alive on purpose: the handle table and the node pool outlive static destruction.
  const ContainerHandle tree = WsLnTreNew();
  for (int i = 0; i < 100; ++i) WsLnTreSetValue(tree, std::u16string(1, static_cast<char16_t>(u'a' + i)), i);
  EXPECT_EQ(WsLnTreCount(tree), 100);
}

TEST(WsLnTreHandles, ClearReleasesEveryNodeOfAnyShape) {
  const ContainerHandle tree = WsLnTreNew();
  std::vector<WsLnTreNode*> nodes;
  for (int i = 0; i < 1000; ++i) {
    const std::u16string key(1 + i % 7, static_cast<char16_t>(u'a' + i % 23));
    // The unit appended last is i itself, so all 1000 keys differ even where length and letter
    // repeat.
    WsLnTreSetValue(tree, key + std::u16string(1, static_cast<char16_t>(i)), i);
  }
  // The pointers must be collected before the clear, since no walk can reach the nodes afterwards.
  // Their tags are then read directly, because the accessors would raise 155 on a released node.
  for (WsLnTreNode* node = WsLnTreFirst(tree); node != nullptr; node = WsLnTreNext(node)) nodes.push_back(node);
  EXPECT_EQ(ErrorOf([&] { WsLnTreClear(tree); }), 0);
  EXPECT_EQ(WsLnTreCount(tree), 0);
  for (const WsLnTreNode* node : nodes) ASSERT_EQ(node->tag, 0u);
  WsLnTreFree(tree);
}

}  // namespace
}  // namespace velmaris
