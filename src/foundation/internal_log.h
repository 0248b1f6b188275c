#pragma once
// The opt-in internal log (VL_INTERNAL_LOGGING) and the redaction of known API keys.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

inline constexpr std::string_view kRedactedSecretMarker = "[REDACTED_SECRET]";

/// True when VL_INTERNAL_LOGGING, trimmed and upper-cased, is "1", "YES" or "TRUE" (read on every call).
bool InternalLoggingEnabled();
/// The application log: <application root>/Logs/Velmaris-App.log.
std::string AppLogPath();
/// When logging is on, appends "<time stamp> | <redacted text>" and CR LF, creating the folder. Always true.
bool AppendLogLine(std::string_view path, std::string_view text);
/// AppendLogLine whatever the logging setting: for the few lines a user must find in every log (a run that allows
/// unconfined programs).
bool AppendLogLineAlways(std::string_view path, std::string_view text);
/// Replaces a report or a copy of evidence that no check reads back (WriteTextFileAtomic). A failure is appended to
/// the application log as "Could not write <path>." and returned; the caller goes on as before.
bool WriteReportFile(std::string_view path, std::string_view text);
/// The text with every known secret replaced by the marker (longest key first at each position).
std::string RedactSecrets(std::string_view text);
/// Redacts a file in place; false when the file is missing.
bool RedactFile(std::string_view path);

/// Supplies the secrets the process knows right now (speech key and the providers' API keys). The settings code
/// registers it once at start-up; until then nothing is redacted. Empty entries are ignored.
using SecretListSource = std::function<std::vector<std::string>()>;
void SetSecretListSource(SecretListSource source);

namespace detail {
/// Replaces every occurrence of any non-empty key by the marker; at each position the longest matching key wins.
std::string RedactKeys(std::string_view text, const std::vector<std::string>& keys);
}  // namespace detail

}  // namespace velmaris
