/*
 * Checks the SHA-256 helpers against known digests, the form of their hex text, and the comparison
 * of two digests. The one-call text form and the byte form followed by hex conversion must agree.
 * An empty digest text stands for one that could not be computed, so it never compares as equal.
 */
#include "foundation/text_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

// The long text is 1000000 bytes, which is exactly 15625 blocks of 64, so the padding falls into a
// block of its own after many full ones.
TEST(TextDigest, KnownDigests) {
  struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.text), c.hex) << c.text.size();
}

TEST(TextDigest, LineEndsMatterAndFormIsLowerHex) {
  std::string crlf = Sha256Hex("a\r\nb");
  std::string lf = Sha256Hex("a\nb");
  EXPECT_NE(crlf, lf);
  for (const std::string& hex : {crlf, lf}) {
    // A digest has 32 bytes and each gives two hex digits, hence 64.
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
  Sha256Digest digest{};
  // Zero is the success result here, and the length is passed apart from the pointer.
  ASSERT_EQ(Sha256Bytes("abc", 3, digest), 0);
  EXPECT_EQ(DigestToHex(digest), Sha256Hex("abc"));
}

TEST(TextDigest, OnlyTwoComputedEqualDigestsAreTheSame) {
  const std::string abc = Sha256Hex("abc");
  struct {
    std::string first;
    std::string second;
    bool same;
  } cases[] = {
      {abc, abc, true},
      {abc, Sha256Hex("abd"), false},
      {abc, "", false},
      {"", abc, false},
      {"", "", false},  // two digests that could not be computed name no input
  };
  for (const auto& c : cases) EXPECT_EQ(SameDigest(c.first, c.second), c.same) << c.first << " / " << c.second;
}

}  // namespace
}  // namespace velmaris
