#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmaris {

/// A key as read from the environment or a file: surrounding blanks, tabs, CR and LF removed (a key holds none of
/// them), so the key sent and the key redacted from logs are the same text.
std::string KeyAsRead(std::string_view raw);

/// Application root + Config/Velmaris-Secrets.local.cfg.
std::string LocalCredentialPath();

/// Stores the in-memory ApiKey of provider `index` in the credential file.
bool SaveLocalCredential(int index, std::string& message);

/// Empties the provider's key in memory and in the credential file.
bool ClearLocalCredential(int index, std::string& message);

/// Keeps the in-memory speech key for the next start in the credential file (protected), or empties it there when
/// the key was emptied. Nothing is written when the file holds that key already or the environment
/// (OPENAI_API_KEY) gives it at every start. False with `message` when the key could not be kept.
bool SaveSpeechCredential(std::string& message);

/// Fills the speech key and every empty provider key from the credential file. True when any was filled.
bool LoadLocalCredentials();

/// Fills keys that are still empty from the environment. True when any was filled.
bool ApplyEnvironmentKeys();

/// Stores keys (section name, plain key) in the credential file in one rewrite: each protected for the
/// current user and set as the section's ApiKey. An empty key empties the section's ApiKey line. When key
/// protection cannot be used nothing is written (never a key in the clear): the reason goes to the application
/// log and to `problem`.
bool StoreLocalCredentials(const std::vector<std::pair<std::string, std::string>>& keys,
                           std::string* problem = nullptr);

/// The plain key of a stored credential value: the protected value decoded, or the value itself when it
/// is not protected data of this user (a key written by hand).
std::string CredentialValueToKey(std::string_view stored);

}  // namespace velmaris
