#pragma once

#include <string>
#include <string_view>

namespace velmaris {

/// Folder of the per-user key file: $XDG_CONFIG_HOME/velmaris, else <home>/.config/velmaris.
/// Empty when neither XDG_CONFIG_HOME nor the home folder is an absolute path.
std::string KeyProtectionFolder();

/// The per-user key file inside KeyProtectionFolder().
std::string KeyProtectionFilePath();

/// Protects a secret for the current user: AES-256-GCM with the per-user key (created on first use,
/// mode 0600 in a 0700 folder), written as Base64 text. False (and `protectedText` empty) when the
/// key cannot be read or created or encryption fails; `problem` then says why (for example a key file that is a
/// link, not a regular file, another user's, open to other users or of the wrong size; such a file is kept).
bool ProtectSecret(std::string_view plain, std::string& protectedText, std::string* problem = nullptr);

/// True when the text has the layout of a protected value (whichever user protected it).
bool LooksProtected(std::string_view protectedText);

/// Reverses ProtectSecret. False (and `plain` empty) when the text is not protected data of this user:
/// not Base64, not our layout, no key file, or the authentication tag does not match.
bool UnprotectSecret(std::string_view protectedText, std::string& plain);

}  // namespace velmaris
