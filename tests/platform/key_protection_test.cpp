/*
 * Stores secrets with ProtectSecret, reads them back with UnprotectSecret and checks the key file
 * both depend on. The fixture points XDG_CONFIG_HOME into a temporary folder, so the key is
 * created there, and changing that variable changes which key is in use. From this start the tests
 * vary the config home, the stored text, the key file's mode and the number of threads creating
 * the key.
 */
#include "platform/key_protection.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/file_mode.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

class KeyProtectionTest : public ::testing::Test {
 protected:
  void UseConfigHome(const std::string& name) { home_.emplace("XDG_CONFIG_HOME", folder_.File(name)); }

  TempFolder folder_;
  // Declared after folder_ because its initializer calls folder_.File; it is also destroyed first,
  // while the folder object still exists.
  std::optional<ScopedEnvironment> home_{std::in_place, "XDG_CONFIG_HOME", folder_.File("alice")};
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
  EXPECT_EQ(KeyProtectionFolder(), folder_.File("alice/velmaris"));
  EXPECT_EQ(FileMode(KeyProtectionFolder()), 0700u);
  EXPECT_EQ(FileMode(KeyProtectionFilePath()), 0600u);
  EXPECT_EQ(std::filesystem::file_size(KeyProtectionFilePath()), 32u);
}

TEST_F(KeyProtectionTest, AnotherUsersKeyYieldsNothing) {
  std::string stored;
  ASSERT_TRUE(ProtectSecret("alice-secret", stored));
  UseConfigHome("bob");
  // Starts non-empty so that the check below proves a failed call clears its output.
  std::string plain = "stale";
  EXPECT_FALSE(UnprotectSecret(stored, plain));
  EXPECT_TRUE(plain.empty());
  EXPECT_FALSE(std::filesystem::exists(folder_.File("bob"))) << "reading never creates a key";

  std::string bobs;
  ASSERT_TRUE(ProtectSecret("bob-secret", bobs));
  // Bob now has a key of his own, so this failure comes from a wrong key, where the earlier one
  // came from a missing key.
  EXPECT_FALSE(UnprotectSecret(stored, plain));
}

TEST_F(KeyProtectionTest, TextsThatAreNotProtectedDataAreRejected) {
  std::string stored;
  ASSERT_TRUE(ProtectSecret("abc", stored));
  std::string tampered = stored;
  // Picks B when the character is already A, so the text always changes. The middle is clear of
  // the padding, so it remains valid Base64 and only its content is wrong.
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
  EXPECT_EQ(std::filesystem::file_size(KeyProtectionFilePath()), 32u) << "an unusable key file is never replaced";
  ASSERT_EQ(::chmod(KeyProtectionFilePath().c_str(), 0600), 0);
  // The old text opens again, which shows the key itself survived; the size check alone would
  // accept a new 32-byte key.
  EXPECT_TRUE(UnprotectSecret(stored, plain));
  EXPECT_EQ(plain, "abc");
}

TEST_F(KeyProtectionTest, ThreadsCreatingTheKeyAtOnceShareOneKey) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // A new config home has no key yet, so every round repeats the race to create one.
    UseConfigHome("round" + std::to_string(round));
    std::atomic<bool> go{false};
    std::vector<std::string> stored(kThreads);
    // int rather than bool: a vector of bool packs its elements into bits, and threads writing
    // neighbouring ones would race.
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        ok[i] = ProtectSecret("secret-" + std::to_string(i), stored[i]) ? 1 : 0;
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
      ASSERT_EQ(ok[i], 1) << "thread " << i;
      std::string plain;
      EXPECT_TRUE(UnprotectSecret(stored[i], plain));
      EXPECT_EQ(plain, "secret-" + std::to_string(i));
    }
    EXPECT_EQ(ListFolder(KeyProtectionFolder()).size(), 1u) << "only the key file is left";
  }
}

TEST_F(KeyProtectionTest, NoConfigFolderMeansNoProtection) {
  // With both variables relative, no absolute folder is left to hold the key, so the folder comes
  // back empty.
  ScopedEnvironment relative("XDG_CONFIG_HOME", "relative/path");
  ScopedEnvironment noHome("HOME", "relative/home");
  std::string stored;
  EXPECT_EQ(KeyProtectionFolder(), "");
  EXPECT_FALSE(ProtectSecret("abc", stored));
  EXPECT_TRUE(stored.empty());
}

}  // namespace
}  // namespace velmaris
