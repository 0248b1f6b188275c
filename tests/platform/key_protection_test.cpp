#include "platform/key_protection.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace velmaris {
namespace {

namespace fs = std::filesystem;

class KeyProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmaris-keys-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    if (previous != nullptr) previous_ = previous;
    hadPrevious_ = previous != nullptr;
    UseConfigHome(root_ / "alice");
  }
  void TearDown() override {
    if (hadPrevious_) ::setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void UseConfigHome(const fs::path& folder) { ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  fs::path root_;
  std::string previous_;
  bool hadPrevious_ = false;
};

TEST_F(KeyProtectionTest, RoundTripsThroughAPrivateKeyFile) {
  const std::string secret = "sk-live-\xC3\xA9t\xC3\xA9-0123456789";
  std::string first;
  std::string second;
  ASSERT_TRUE(ProtectSecret(secret, first));
  ASSERT_TRUE(ProtectSecret(secret, second));
  EXPECT_EQ(first.find("sk-live"), std::string::npos);
  EXPECT_NE(first, second) << "every protection uses a fresh nonce";
  EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);

  for (const std::string& stored : {first, second}) {
    std::string plain;
    EXPECT_TRUE(UnprotectSecret(stored, plain));
    EXPECT_EQ(plain, secret);
  }
  EXPECT_EQ(KeyProtectionFolder(), (root_ / "alice" / "velmaris").string());
  EXPECT_EQ(ModeOf(KeyProtectionFolder()), 0700u);
  EXPECT_EQ(ModeOf(KeyProtectionFilePath()), 0600u);
  EXPECT_EQ(fs::file_size(KeyProtectionFilePath()), 32u);
}

TEST_F(KeyProtectionTest, AnotherUsersKeyYieldsNothing) {
  std::string stored;
  ASSERT_TRUE(ProtectSecret("alice-secret", stored));
  UseConfigHome(root_ / "bob");
  std::string plain = "stale";
  EXPECT_FALSE(UnprotectSecret(stored, plain));
  EXPECT_TRUE(plain.empty());
  EXPECT_FALSE(fs::exists(root_ / "bob")) << "reading never creates a key";

  std::string bobs;
  ASSERT_TRUE(ProtectSecret("bob-secret", bobs));
  EXPECT_FALSE(UnprotectSecret(stored, plain));
}

TEST_F(KeyProtectionTest, TextsThatAreNotProtectedDataAreRejected) {
  std::string stored;
  ASSERT_TRUE(ProtectSecret("abc", stored));
  std::string tampered = stored;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      "",                    // empty
      "sk-plain-key-typed",  // a key written by hand
      "c2stYWJjZGVm",        // Base64 without our layout
      "VMK1",                // too short
      "ab=c",                // padding in the middle
      "abc",                 // not a multiple of four
      stored.substr(0, stored.size() - 4),
      tampered,
  };
  for (const std::string& text : cases) {
    std::string plain;
    EXPECT_FALSE(UnprotectSecret(text, plain)) << text;
    EXPECT_TRUE(plain.empty()) << text;
  }
}

TEST_F(KeyProtectionTest, KeyFileReadableByOthersIsRefusedAndKept) {
  std::string stored;
  ASSERT_TRUE(ProtectSecret("abc", stored));
  ASSERT_EQ(::chmod(KeyProtectionFilePath().c_str(), 0644), 0);
  std::string plain;
  EXPECT_FALSE(UnprotectSecret(stored, plain));
  std::string again;
  EXPECT_FALSE(ProtectSecret("abc", again));
  EXPECT_EQ(fs::file_size(KeyProtectionFilePath()), 32u) << "an unusable key file is never replaced";
  ASSERT_EQ(::chmod(KeyProtectionFilePath().c_str(), 0600), 0);
  EXPECT_TRUE(UnprotectSecret(stored, plain));
  EXPECT_EQ(plain, "abc");
}

TEST_F(KeyProtectionTest, NoConfigFolderMeansNoProtection) {
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
  const char* home = std::getenv("HOME");
  std::string savedHome = home ? home : "";
  ::setenv("HOME", "", 1);
  std::string stored;
  EXPECT_EQ(KeyProtectionFolder(), "");
  EXPECT_FALSE(ProtectSecret("abc", stored));
  EXPECT_TRUE(stored.empty());
  if (home) ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace velmaris
