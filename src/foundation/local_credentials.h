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

/// Keeps the keys in memory that the Settings dialog shows (the speech key and the key of every provider with a key
/// field) for the next start in the credential file (protected), or empties one there when its field was emptied.
/// Nothing is written for a key the file holds already, for one the environment gives at every start while nothing
/// is stored, nor over a stored key this user cannot read while the field is empty. False with `message` when a key
/// could not be kept.
bool KeepTypedCredentials(std::string& message);

/// True when the credential file holds a key for provider `index` that this user cannot read: it was protected
/// under another account or home folder (another per-user key file).
bool StoredKeyUnreadable(int index);

/// `missing` (the provider's "key is required" text), or, when the provider's stored key cannot be read by this
/// user, a text that says so and how to give the key again.
std::string MissingKeyMessage(int index, std::string_view missing);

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
