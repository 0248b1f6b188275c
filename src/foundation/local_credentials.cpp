/*
 * Moves API keys between three places: the fields in memory (settings and provider table), an INI
 * file of protected values, and environment variables. Both fillers, LoadLocalCredentials and
 * ApplyEnvironmentKeys, touch blank fields only, so whichever runs first wins. In the other
 * direction SaveLocalCredential, ClearLocalCredential and KeepTypedCredentials all end in
 * StoreLocalCredentials, which rewrites the file once per call. ReadStoredKey tells an absent key
 * from one that is present but unreadable, and the decisions about overwriting and about messages
 * rest on that difference.
 */
#include "foundation/local_credentials.h"

#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/key_protection.h"

namespace velmaris {
namespace {

constexpr std::string_view kSpeechSection = "Speech";
constexpr std::string_view kKeyName = "ApiKey";

/// Environment variables that supply a key, first non-empty wins.
struct EnvironmentKeySource {
  int provider;  // 0 for the speech key
  std::string_view variables[3];
};

// Unused slots stay empty and must come last, because the loops over variables stop at the first
// empty name.
constexpr EnvironmentKeySource kEnvironmentKeys[] = {
    {kProviderDeepSeek, {"DEEPSEEK_API_KEY", "DEEPSEEK_APIKEY", {}}},
    {kProviderAgnes, {"AGNES_API_KEY", {}, {}}},
    {kProviderLmStudio, {"LM_API_TOKEN", "LMSTUDIO_API_KEY", "LM_STUDIO_API_KEY"}},
    {0, {"OPENAI_API_KEY", {}, {}}},
};

std::string ProviderSection(int index) { return "Provider." + Provider(index).Key.str(); }

/// Fills an empty key field from a non-empty candidate; true when it did.
template <std::size_t Capacity>
bool FillWhenEmpty(FixedText<Capacity>& field, std::string_view candidate) {
  // A field of blanks counts as empty and may be replaced. The candidate is tested as it is, so
  // callers pass text already trimmed by KeyAsRead.
  if (!TrimView(field).empty() || candidate.empty()) return false;
  field = candidate;
  return true;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string KeyAsRead(std::string_view raw) {
  constexpr std::string_view kSurrounding = " \t\r\n";
  const size_t begin = raw.find_first_not_of(kSurrounding);
  // Text of blanks alone has no first character to keep, and substr at npos would throw.
  if (begin == std::string_view::npos) return {};
  // For blank, tab, "ab c", CR, LF, begin is 2 and the last kept position is 5, so 4 characters
  // remain: "ab c". Inner blanks are not touched.
  return std::string(raw.substr(begin, raw.find_last_not_of(kSurrounding) - begin + 1));
}

std::string LocalCredentialPath() { return JoinPath(AppRoot(), "Config/Velmaris-Secrets.local.cfg"); }

std::string CredentialValueToKey(std::string_view stored) {
  std::string key;
  if (UnprotectSecret(stored, key)) return key;
  // Protected for another user or machine: no usable key. Anything else was written by hand.
  return LooksProtected(stored) ? std::string() : std::string(stored);
}

bool StoreLocalCredentials(const std::vector<std::pair<std::string, std::string>>& keys, std::string* problem) {
  const std::string path = LocalCredentialPath();
  // Starts from the present text, so sections and settings not named in keys survive the rewrite.
  std::string text = FileExists(path) ? ReadTextFile(path) : std::string();
  for (const auto& [section, key] : keys) {
    std::string stored;
    // A line break would end the INI line early and turn the rest of the key into a line of its
    // own. This refusal leaves problem unset, which is how callers tell it from a protection
    // failure.
    if (HasLineBreak(key)) return false;
    std::string why;
    // An empty key skips protection and leaves stored empty, which blanks the ApiKey line. Edits
    // collect in text, so a failure at the second of three keys leaves the file as it was, without
    // the first one either.
    if (!key.empty() && !ProtectSecret(key, stored, &why)) {
      AppendLogLine(AppLogPath(), "Key protection cannot be used: " + why + ". No key was stored in " + path + ".");
      if (problem != nullptr) *problem = why;
      return false;
    }
    text = IniSetKey(text, section, kKeyName, stored);
  }
  return MakeFolderTree(ParentFolder(path)) && WritePrivateTextFileAtomic(path, text);
}

bool SaveLocalCredential(int index, std::string& message) {
  if (!IsProviderIndex(index)) {
    message = "Invalid provider selection.";
    return false;
  }
  const std::string key = Trim(Provider(index).ApiKey);
  if (key.empty()) {
    message = "Enter an API key before saving a local credential.";
    return false;
  }
  if (HasLineBreak(key)) {
    message = "The API key contains an invalid line break.";
    return false;
  }
  std::string problem;
  if (!StoreLocalCredentials({{ProviderSection(index), key}}, &problem)) {
    message = "Could not write the local credential file.";
    if (!problem.empty()) message += " Key protection cannot be used: " + problem + ".";
    return false;
  }
  message = Provider(index).DisplayName + " credential saved to Config/Velmaris-Secrets.local.cfg.";
  return true;
}

bool ClearLocalCredential(int index, std::string& message) {
  if (!IsProviderIndex(index)) {
    message = "Invalid provider selection.";
    return false;
  }
  // Memory is emptied first and stays empty even when the file cannot be rewritten. With no file
  // there is nothing to clear, and none is created.
  Provider(index).ApiKey = "";
  if (FileExists(LocalCredentialPath()) && !StoreLocalCredentials({{ProviderSection(index), ""}})) {
    message = "Could not update the local credential file.";
    return false;
  }
  message = Provider(index).DisplayName + " local credential cleared.";
  return true;
}

namespace {

/// What the credential file holds for a section: the key, or a value this user cannot read (protected under
/// another account or home folder, whose per-user key file differs).
struct StoredKey {
  std::string key;
  bool unreadable = false;
};

StoredKey ReadStoredKey(const IniSnapshot& file, std::string_view section) {
  // Three outcomes follow from the order of the tests: a value that decodes gives its key, one
  // that fails but has the protected form is unreadable, and the remainder is taken as a key
  // written by hand. Testing for the form first would reject good values too.
  const std::string value = KeyAsRead(file.Read(section, kKeyName, ""));
  if (value.empty()) return {};
  std::string key;
  if (UnprotectSecret(value, key)) return {KeyAsRead(key), false};
  if (LooksProtected(value)) return {"", true};
  return {value, false};
}

StoredKey ReadStoredKey(std::string_view section) { return ReadStoredKey(IniSnapshot(LocalCredentialPath()), section); }

const EnvironmentKeySource* EnvironmentSourceOf(int provider) {
  for (const EnvironmentKeySource& source : kEnvironmentKeys) {
    if (source.provider == provider) return &source;
  }
  return nullptr;
}

std::string EnvironmentKeyOf(int provider) {
  const EnvironmentKeySource* source = EnvironmentSourceOf(provider);
  if (source == nullptr) return {};
  for (std::string_view variable : source->variables) {
    if (variable.empty()) break;
    if (std::string value = KeyAsRead(EnvironmentValue(variable)); !value.empty()) return value;
  }
  return {};
}

/// Whether the key in memory has to be written for the next start to find it: not when the file holds it already,
/// nor when nothing is stored and the environment gives it at every start, nor when an emptied field stands for a
/// stored key this user cannot read (another account's key stays where it is).
bool NeedsStoring(std::string_view key, const StoredKey& stored, int provider) {
  // With nothing stored and the environment giving "k1", a "k1" in memory is not written but a
  // typed "k2" is. With "k0" stored, "k1" is written even though the environment has it, since the
  // file would otherwise keep a different key. A non-empty key also replaces an unreadable one.
  if (key == stored.key && !stored.unreadable) return false;
  if (key.empty()) return !stored.unreadable && !stored.key.empty();
  return !(stored.key.empty() && !stored.unreadable && key == EnvironmentKeyOf(provider));
}

}  // namespace

bool KeepTypedCredentials(std::string& message) {
  const std::string path = LocalCredentialPath();
  // One snapshot serves all lookups, so the sections are compared against the same state of the
  // file.
  const IniSnapshot file(path);
  std::vector<std::pair<std::string, std::string>> keys;
  const std::string speech = KeyAsRead(CurrentSettings().SpeechApiKey.str());
  // Provider number 0 selects the speech row of kEnvironmentKeys. A line break inside this key is
  // caught later by StoreLocalCredentials, which then stores none of the collected keys.
  if (NeedsStoring(speech, ReadStoredKey(file, kSpeechSection), 0)) keys.emplace_back(kSpeechSection, speech);
  for (int index = 1; index <= kProviderCount; ++index) {
    if (!ProviderHasKeyField(index)) continue;
    const std::string key = KeyAsRead(Provider(index).ApiKey.str());
    // KeyAsRead has removed breaks at the ends, so this finds one in the middle of the key.
    // Returning here, before the single store below, means that none of the other keys is written
    // either.
    if (HasLineBreak(key)) {
      message = Provider(index).DisplayName + ": the API key contains an invalid line break and was not kept.";
      return false;
    }
    const std::string section = ProviderSection(index);
    if (NeedsStoring(key, ReadStoredKey(file, section), index)) keys.emplace_back(section, key);
  }
  if (keys.empty()) return true;
  std::string problem;
  if (StoreLocalCredentials(keys, &problem)) return true;
  message = "The API keys could not be kept for the next start (Config/Velmaris-Secrets.local.cfg was not written).";
  if (!problem.empty()) message += " Key protection cannot be used: " + problem + ".";
  return false;
}

bool StoredKeyUnreadable(int index) {
  // The range test must come first, because ProviderSection looks the index up in the provider
  // table. An invalid index therefore counts as not unreadable, and MissingKeyMessage returns the
  // caller's text for it.
  return IsProviderIndex(index) && ReadStoredKey(ProviderSection(index)).unreadable;
}

std::string MissingKeyMessage(int index, std::string_view missing) {
  if (!StoredKeyUnreadable(index)) return std::string(missing);
  return "The " + Provider(index).DisplayName +
         " API key stored in Config/Velmaris-Secrets.local.cfg cannot be read here: it was saved under another "
         "account or home folder (the key file here is " + KeyProtectionFilePath() +
         "). Enter the key again in Settings > Providers and save, or set it in the environment.";
}

bool LoadLocalCredentials() {
  const std::string path = LocalCredentialPath();
  if (!FileExists(path)) return false;
  MakeFilePrivate(path);  // a mode loosened by hand goes back to owner only, as the file was created
  const IniSnapshot file(path);
  auto stored = [&](std::string_view section) { return ReadStoredKey(file, section).key; };
  bool filled = false;
  AppSettings& settings = CurrentSettings();
  // The outer test spares decoding a stored value when the field is already set. An unreadable
  // value arrives as an empty key, so FillWhenEmpty leaves the field empty.
  if (TrimView(settings.SpeechApiKey).empty()) filled |= FillWhenEmpty(settings.SpeechApiKey, stored(kSpeechSection));
  for (int index = 1; index <= kProviderCount; ++index) {
    if (TrimView(Provider(index).ApiKey).empty()) {
      filled |= FillWhenEmpty(Provider(index).ApiKey, stored(ProviderSection(index)));
    }
  }
  return filled;
}

bool ApplyEnvironmentKeys() {
  bool filled = false;
  for (const EnvironmentKeySource& source : kEnvironmentKeys) {
    FixedText<256>& field = source.provider == 0 ? CurrentSettings().SpeechApiKey : Provider(source.provider).ApiKey;
    // A key already in memory, whether typed or loaded from the file, is not replaced by the
    // environment.
    if (!TrimView(field).empty()) continue;
    for (std::string_view variable : source.variables) {
      if (variable.empty()) break;
      const std::string value = KeyAsRead(EnvironmentValue(variable));
      // The break ends the search at the first variable that holds a key. A variable that is unset
      // or blank gives an empty value, and the next name is tried.
      if (FillWhenEmpty(field, value)) {
        filled = true;
        break;
      }
    }
  }
  return filled;
}

}  // namespace velmaris
