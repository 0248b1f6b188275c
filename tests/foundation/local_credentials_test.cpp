/*
 * Follows API keys between memory, the protected credential file, the settings file and the
 * environment. Saving trims a key, protects it with a key file kept under the user's configuration
 * folder and writes it to the provider's section; loading reverses this and fills only keys that
 * are still empty. Because settings are shared state, tests call ApplyDefaultSettings before a
 * load to prove that a value came from disk. Each sandbox supplies its own folders and
 * environment, so a key protected under another configuration folder can stand for another user's.
 */
#include "foundation/local_credentials.h"

#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "lib/http/htp_headers.h"
#include "lib/http/htp_text.h"
#include "platform/files.h"
#include "platform/key_protection.h"
#include "support/file_mode.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

// Returns the value as it stands in the file, still protected. The fallback text tells an absent
// key, "<missing>", from one stored empty, "".
std::string StoredKey(const std::string& path, const std::string& section) {
  return IniRead(path, section, "ApiKey", "<missing>");
}


TEST(LocalCredentialsTest, SavesSectionsInPlaceAndReadsThemBack) {
  SettingsSandbox sandbox;
  const std::string path = sandbox.CredentialFile();
  std::string message;

  Provider(kProviderKimi).ApiKey = "kimi-key-1 ";
  ASSERT_TRUE(SaveLocalCredential(kProviderKimi, message));
  EXPECT_EQ(message, "Kimi credential saved to Config/Velmaris-Secrets.local.cfg.");
  EXPECT_EQ(FileMode(path), 0600u);
  const std::string kimiFirst = StoredKey(path, "Provider.KIMI");
  EXPECT_EQ(sandbox.folder.Read("Config/Velmaris-Secrets.local.cfg"), "[Provider.KIMI]\r\nApiKey=" + kimiFirst);
  EXPECT_EQ(kimiFirst.find("kimi-key"), std::string::npos) << "never stored in the clear";
  EXPECT_EQ(CredentialValueToKey(kimiFirst), "kimi-key-1") << "stored without the trailing blank";

  Provider(kProviderDeepSeek).ApiKey = "deep-key";
  ASSERT_TRUE(SaveLocalCredential(kProviderDeepSeek, message));
  // Saving a provider a second time replaces its value where it stands: the KIMI section stays
  // ahead of DEEPSEEK and is not added again at the end.
  Provider(kProviderKimi).ApiKey = "kimi-key-2";
  ASSERT_TRUE(SaveLocalCredential(kProviderKimi, message));
  // The protected texts are read back from the file to build the expected content, so the check
  // covers layout and order without relying on what protection produces.
  const std::string kimi = StoredKey(path, "Provider.KIMI");
  const std::string deep = StoredKey(path, "Provider.DEEPSEEK");
  EXPECT_EQ(sandbox.folder.Read("Config/Velmaris-Secrets.local.cfg"),
            "[Provider.KIMI]\r\nApiKey=" + kimi + "\r\n\r\n[Provider.DEEPSEEK]\r\nApiKey=" + deep);

  // Resetting the settings empties the keys in memory. Without this the load would find them
  // present and have nothing to fill in.
  ApplyDefaultSettings();
  EXPECT_TRUE(LoadLocalCredentials());
  EXPECT_EQ(Provider(kProviderKimi).ApiKey, "kimi-key-2");
  EXPECT_EQ(Provider(kProviderDeepSeek).ApiKey, "deep-key");
  EXPECT_TRUE(Provider(kProviderAgnes).ApiKey.empty());
  // The result says whether a key was taken over, not whether the file could be read, so a second
  // load returns false.
  EXPECT_FALSE(LoadLocalCredentials()) << "keys already present are not replaced";
}

TEST(LocalCredentialsTest, RefusalsAndFailures) {
  struct Case {
    const char* name;
    int index;
    std::string key;
    const char* message;
  };
  // The two index cases lie just outside the accepted range: 0 and 8 are both refused.
  const Case cases[] = {
      {"index below the table", 0, "k", "Invalid provider selection."},
      {"index above the table", 8, "k", "Invalid provider selection."},
      {"blank key", kProviderAgnes, "   ", "Enter an API key before saving a local credential."},
      {"line feed", kProviderAgnes, "ab\ncd", "The API key contains an invalid line break."},
      {"carriage return", kProviderAgnes, "ab\rcd", "The API key contains an invalid line break."},
  };
  SettingsSandbox sandbox;
  for (const Case& c : cases) {
    // Only a valid index may be used to reach a provider's settings; for the others just the
    // refusal is checked.
    if (IsProviderIndex(c.index)) Provider(c.index).ApiKey = c.key;
    std::string message;
    EXPECT_FALSE(SaveLocalCredential(c.index, message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
  // Each refusal comes before any write, so after all the cases the credential file still does not
  // exist.
  EXPECT_FALSE(FileExists(sandbox.CredentialFile()));

  std::string message;
  EXPECT_FALSE(ClearLocalCredential(-1, message));
  EXPECT_EQ(message, "Invalid provider selection.");

  // The credential file's place is taken by a folder: nothing can be written.
  ASSERT_TRUE(MakeFolderTree(sandbox.CredentialFile() + "/blocked"));
  Provider(kProviderAgnes).ApiKey = "agnes-key";
  EXPECT_FALSE(SaveLocalCredential(kProviderAgnes, message));
  EXPECT_EQ(message, "Could not write the local credential file.");
}

TEST(LocalCredentialsTest, UnusableKeyProtectionIsReportedAndNothingIsStoredInTheClear) {
  struct Case {
    const char* name;
    std::function<void(const std::string& keyFile)> spoil;
    std::string problem;  // after the key file's path
  };
  // Each case takes a working key file and breaks one property of it. The problem text is matched
  // word for word, so the refusal has to name the actual cause.
  const Case cases[] = {
      {"open to other users", [](const std::string& k) { ::chmod(k.c_str(), 0644); },
       " is open to other users (mode 0644)"},
      {"wrong size", [](const std::string& k) { std::filesystem::resize_file(k, 16); },
       " does not hold a key of 32 bytes"},
      {"a link", [](const std::string& k) {
         // The link leads to the intact key file, so the content behind it would be usable and the
         // link itself is the reason for the refusal.
         std::filesystem::rename(k, k + ".real");
         std::filesystem::create_symlink(k + ".real", k);
       }, " is a symbolic link"},
      {"a pipe", [](const std::string& k) {
         // A pipe has no file content to check, so its kind has to be found out without waiting
         // for a writer.
         std::filesystem::remove(k);
         ::mkfifo(k.c_str(), 0600);
       }, " is not a regular file"},
      {"another user's", [](const std::string& k) { ASSERT_EQ(::chown(k.c_str(), 65534, 65534), 0); },
       " belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is turned into a std::string because comparing two char pointers would compare
    // addresses, not text.
    if (std::string(c.name) == "another user's" && ::geteuid() != 0) continue;  // only root can give a file away
    SettingsSandbox sandbox;
    sandbox.SetEnv("VL_INTERNAL_LOGGING", "1");
    std::string ignored;
    ASSERT_TRUE(ProtectSecret("x", ignored));  // a good key file first, then spoiled
    // The path is taken while the key file is still good, since the spoiling step and the expected
    // messages both need it.
    const std::string keyFile = KeyProtectionFilePath();
    c.spoil(keyFile);
    Provider(kProviderAgnes).ApiKey = "agnes-clear-key";
    std::string message;
    EXPECT_FALSE(SaveLocalCredential(kProviderAgnes, message));
    EXPECT_EQ(message, "Could not write the local credential file. Key protection cannot be used: the key file " +
                           keyFile + c.problem + ".");
    // A failed protection must not fall back to storing the plain key, so no credential file may
    // appear.
    EXPECT_FALSE(FileExists(sandbox.CredentialFile()));
    EXPECT_NE(ReadTextFile(AppLogPath()).find("Key protection cannot be used: the key file " + keyFile + c.problem),
              std::string::npos);
    // The path is looked at without following links, so in the link case the link itself has to be
    // still there. Replacing a bad key file would make keys protected with it unreadable for good.
    EXPECT_NE(GetPathKindNoFollow(keyFile), PathKind::Missing) << "an unusable key file is kept";

    // A key typed into the settings file stays there, and the log says so.
    sandbox.folder.Write("Config/Velmaris-App.cfg", "[Provider.AGNES]\r\nApiKey=typed-key\r\n");
    // Saving the settings succeeds although the typed key cannot be moved to the credential file;
    // the log entry is where the user learns of it.
    ASSERT_TRUE(SaveAppConfig());
    EXPECT_NE(ReadTextFile(AppLogPath()).find("API keys typed into " + sandbox.ConfigFile() + " stay there"),
              std::string::npos);
  }
}

TEST(LocalCredentialsTest, ClearingEmptiesMemoryAndFile) {
  SettingsSandbox sandbox;
  std::string message;
  Provider(kProviderDeepSeek).ApiKey = "deep";
  // Clearing works without a credential file: the key in memory is emptied and the call succeeds.
  ASSERT_TRUE(ClearLocalCredential(kProviderDeepSeek, message));
  EXPECT_EQ(message, "DeepSeek local credential cleared.");
  EXPECT_TRUE(Provider(kProviderDeepSeek).ApiKey.empty());
  EXPECT_FALSE(FileExists(sandbox.CredentialFile())) << "no file is created to clear a key";

  sandbox.folder.Write("Config/Velmaris-Secrets.local.cfg", "[Other]\r\nKeep=1\r\n");
  // When the file exists, clearing adds an empty ApiKey under the provider's section even if that
  // section was not there, and leaves foreign sections as they are.
  ASSERT_TRUE(ClearLocalCredential(kProviderAgnes, message));
  EXPECT_EQ(message, "Agnes AI local credential cleared.");
  EXPECT_EQ(sandbox.folder.Read("Config/Velmaris-Secrets.local.cfg"),
            "[Other]\r\nKeep=1\r\n\r\n[Provider.AGNES]\r\nApiKey=");
}

TEST(LocalCredentialsTest, HandWrittenAndForeignValues) {
  SettingsSandbox sandbox;
  std::string foreign;
  {
    // Key protection looks for its key file under this folder, so the value is protected with a
    // key the sandbox does not have. The override ends with the block, before the load that has to
    // fail on this value.
    ScopedEnvironment otherUser("XDG_CONFIG_HOME", sandbox.folder.File("other-user"));
    ASSERT_TRUE(ProtectSecret("someone-elses-key", foreign));
  }
  sandbox.folder.Write("Config/Velmaris-Secrets.local.cfg",
                       "[Speech]\r\nApiKey= sk-typed-by-hand \r\n[Provider.AGNES]\r\nApiKey=" + foreign +
                           "\r\n[Provider.DEEPSEEK]\r\nApiKey=\r\n");
  // One usable key is enough for success: the hand-written speech key is loaded although the
  // provider's value cannot be read.
  EXPECT_TRUE(LoadLocalCredentials());
  EXPECT_EQ(CurrentSettings().SpeechApiKey, "sk-typed-by-hand");
  EXPECT_TRUE(Provider(kProviderAgnes).ApiKey.empty()) << "a key protected for another user is no key";
  EXPECT_TRUE(Provider(kProviderDeepSeek).ApiKey.empty());
}

// What the Settings dialog's saves keep: a typed provider key goes protected to the credential file and is there
// at the next load; a key the environment gives while nothing is stored is not written; an emptied field empties
// the stored key; a key stored under another home folder is neither loaded nor overwritten by an empty field, and
// the missing-key message names it as unreadable instead of missing.
TEST(LocalCredentialsTest, KeepTypedCredentialsKeepsWhatThePageShows) {
  SettingsSandbox sandbox;
  const std::string path = sandbox.CredentialFile();
  std::string message;
  sandbox.SetEnv("DEEPSEEK_API_KEY", "deep-from-environment");
  Provider(kProviderAgnes).ApiKey = " agnes-typed ";
  // This equals the environment's value and nothing is stored for the provider, which together
  // mark it as not typed by the user.
  Provider(kProviderDeepSeek).ApiKey = "deep-from-environment";
  Provider(kProviderKimi).ApiKey = "kimi-has-no-key-field";
  ASSERT_TRUE(KeepTypedCredentials(message)) << message;
  const std::string agnes = StoredKey(path, "Provider.AGNES");
  EXPECT_EQ(CredentialValueToKey(agnes), "agnes-typed");
  EXPECT_EQ(agnes.find("agnes-typed"), std::string::npos) << "never stored in the clear";
  EXPECT_EQ(StoredKey(path, "Provider.DEEPSEEK"), "<missing>") << "the environment gives it at every start";
  EXPECT_EQ(StoredKey(path, "Provider.KIMI"), "<missing>");
  // Saving again without a change must leave the very same protected text in the file, so a kept
  // key is recognised by comparing it with what is stored.
  ASSERT_TRUE(KeepTypedCredentials(message));
  EXPECT_EQ(StoredKey(path, "Provider.AGNES"), agnes) << "a kept key is not written again";

  ApplyDefaultSettings();
  EXPECT_TRUE(LoadLocalCredentials());
  EXPECT_EQ(Provider(kProviderAgnes).ApiKey, "agnes-typed");
  EXPECT_FALSE(StoredKeyUnreadable(kProviderAgnes));
  EXPECT_EQ(MissingKeyMessage(kProviderAgnes, "missing"), "missing");

  // Here the stored key can be read, so an empty field means that the user removed it. Further
  // down the field is empty because the stored key could not be read, and then the file has to
  // stay as it is.
  Provider(kProviderAgnes).ApiKey = "";
  ASSERT_TRUE(KeepTypedCredentials(message));
  EXPECT_EQ(StoredKey(path, "Provider.AGNES"), "") << "an emptied field empties the stored key";

  std::string foreign;
  {
    ScopedEnvironment otherHome("XDG_CONFIG_HOME", sandbox.folder.File("other-home"));
    ASSERT_TRUE(ProtectSecret("agnes-of-another-home", foreign));
  }
  sandbox.folder.Write("Config/Velmaris-Secrets.local.cfg", "[Provider.AGNES]\r\nApiKey=" + foreign + "\r\n");
  ApplyDefaultSettings();
  // The result is not checked; what matters is the state left behind: an empty key in memory and a
  // provider marked as having an unreadable one.
  LoadLocalCredentials();
  EXPECT_TRUE(Provider(kProviderAgnes).ApiKey.empty());
  EXPECT_TRUE(StoredKeyUnreadable(kProviderAgnes));
  EXPECT_FALSE(StoredKeyUnreadable(kProviderDeepSeek));
  const std::string named = MissingKeyMessage(kProviderAgnes, "Agnes AI API key is required.");
  EXPECT_NE(named.find("Agnes AI API key stored in Config/Velmaris-Secrets.local.cfg cannot be read here"),
            std::string::npos)
      << named;
  EXPECT_NE(named.find(KeyProtectionFilePath()), std::string::npos) << named;
  // Saving with the empty field succeeds but leaves the foreign text alone, so the key works again
  // once its own key file is back.
  ASSERT_TRUE(KeepTypedCredentials(message));
  EXPECT_EQ(StoredKey(path, "Provider.AGNES"), foreign) << "another home's key is left where it is";
  Provider(kProviderAgnes).ApiKey = "agnes-new";
  ASSERT_TRUE(KeepTypedCredentials(message));
  EXPECT_EQ(CredentialValueToKey(StoredKey(path, "Provider.AGNES")), "agnes-new") << "a typed key replaces it";
}

/// The Authorization value the HTTP library builds for `key`, as the log would show it.
std::string RedactedAuthorization(const std::string& key) {
  HtpHeaderList headers;
  HTP_BuildJsonHeaders(headers, key, "");
  return headers.size() < 2 ? std::string("<none>") : RedactSecrets(HTP_WideToUtf8(headers[1].Value));
}

TEST(LocalCredentialsTest, KeysAreReadWithoutSurroundingBlanksAndLineBreaks) {
  struct Case {
    const char* name;
    std::function<void(SettingsSandbox&)> supply;
  };
  const Case cases[] = {
      {"environment", [](SettingsSandbox& s) { s.SetEnv("AGNES_API_KEY", "\t ag-key-1\r\n"); }},
      {"credential file, by hand",
       [](SettingsSandbox& s) {
         s.folder.Write("Config/Velmaris-Secrets.local.cfg", "[Provider.AGNES]\r\nApiKey=\tag-key-1\t");
       }},
      {"credential file, protected",
       [](SettingsSandbox& s) {
         std::string stored;
         // The blanks and the line break are inside the protected text, so trimming the file's
         // value is not enough; the key has to be trimmed again after it is unprotected.
         ASSERT_TRUE(ProtectSecret(" ag-key-1\r\n", stored));
         s.folder.Write("Config/Velmaris-Secrets.local.cfg", "[Provider.AGNES]\r\nApiKey=" + stored);
       }},
      {"settings file",
       [](SettingsSandbox& s) {
         // The key is put into the settings text as it stands after a first load. Memory is then
         // reset, so that the load in the loop below has to take the key from the file.
         ASSERT_TRUE(LoadAppConfig());
         const std::string text = ReadTextFile(s.ConfigFile());
         s.folder.Write("Config/Velmaris-App.cfg", IniReplaceKey(text, "Provider.AGNES", "ApiKey", "\t ag-key-1\t"));
         ApplyDefaultSettings();
       }},
  };
  for (const Case& c : cases) {
    SettingsSandbox sandbox;
    c.supply(sandbox);
    ASSERT_TRUE(LoadAppConfig()) << c.name;
    EXPECT_EQ(Provider(kProviderAgnes).ApiKey, "ag-key-1") << c.name;
    // The whole header value is compared, so a tab or line break left around the key would show up
    // beside the marker.
    EXPECT_EQ(RedactedAuthorization(Provider(kProviderAgnes).ApiKey), "Bearer [REDACTED_SECRET]") << c.name;
  }
  EXPECT_EQ(KeyAsRead(" \r\n\t "), "");
  EXPECT_EQ(KeyAsRead("a b"), "a b") << "only the surrounding characters go";
}

TEST(LocalCredentialsTest, EnvironmentFillsOnlyEmptyKeysInItsOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    int provider;  // 0: speech key
    std::string expected;
  };
  // Priority follows the fixed order of names, not the order in which they are set: LM_API_TOKEN
  // wins although LM_STUDIO_API_KEY is set first. A name holding only blanks counts as unset, so
  // the next one is tried.
  const Case cases[] = {
      {"first DeepSeek name", {{"DEEPSEEK_API_KEY", "d1"}, {"DEEPSEEK_APIKEY", "d2"}}, kProviderDeepSeek, "d1"},
      {"blank first name falls through", {{"DEEPSEEK_API_KEY", "  "}, {"DEEPSEEK_APIKEY", " d2 "}}, kProviderDeepSeek,
       "d2"},
      {"Agnes", {{"AGNES_API_KEY", "a1"}}, kProviderAgnes, "a1"},
      {"LM Studio token first", {{"LM_STUDIO_API_KEY", "l3"}, {"LM_API_TOKEN", "l1"}}, kProviderLmStudio, "l1"},
      {"LM Studio last name", {{"LM_STUDIO_API_KEY", "l3"}}, kProviderLmStudio, "l3"},
      {"speech", {{"OPENAI_API_KEY", "o1"}}, 0, "o1"},
      {"Kestrune takes none", {{"KESTRUNE_API_KEY", "k1"}, {"CODEX_API_KEY", "c1"}}, kProviderKestrune, ""},
  };
  for (const Case& c : cases) {
    SettingsSandbox sandbox;
    for (const auto& [name, value] : c.env) sandbox.SetEnv(name, value);
    // The call returns true only when it filled a key. The Kestrune case sets names that no
    // provider takes, so false is expected there.
    EXPECT_EQ(ApplyEnvironmentKeys(), c.provider != kProviderKestrune) << c.name;
    const std::string key = c.provider == 0 ? CurrentSettings().SpeechApiKey.str() : Provider(c.provider).ApiKey.str();
    EXPECT_EQ(key, c.expected) << c.name;
  }

  SettingsSandbox sandbox;
  // A key that is already present wins over the environment, and since nothing was filled the call
  // returns false.
  sandbox.SetEnv("DEEPSEEK_API_KEY", "from-environment");
  Provider(kProviderDeepSeek).ApiKey = "from-file";
  EXPECT_FALSE(ApplyEnvironmentKeys());
  EXPECT_EQ(Provider(kProviderDeepSeek).ApiKey, "from-file");
}

}  // namespace
}  // namespace velmaris
