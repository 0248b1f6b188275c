/*
 * Gates, formats and redacts log lines, and rewrites files with known keys masked. Text bound for
 * the log passes through RedactSecrets, which asks the registered source for the current keys and
 * hands them to detail::RedactKeys. The source is shared state behind a mutex, so it can be set
 * from one thread while another logs.
 */
#include "foundation/internal_log.h"

#include <algorithm>
#include <mutex>

#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace velmaris {
namespace {

std::mutex g_secret_mutex;
SecretListSource g_secret_source;

std::vector<std::string> KnownSecrets() {
  SecretListSource source;
  {
    // The lock covers just the copy. The source runs unlocked, so a slow one holds nobody up and
    // one that logs cannot deadlock here.
    std::lock_guard<std::mutex> lock(g_secret_mutex);
    source = g_secret_source;
  }
  return source ? source() : std::vector<std::string>{};
}

}  // namespace

bool InternalLoggingEnabled() {
  std::string value = UpperTrim(EnvironmentValue("VL_INTERNAL_LOGGING"));
  return value == "1" || value == "YES" || value == "TRUE";
}

std::string AppLogPath() { return JoinPath(AppRoot(), "Logs/Velmaris-App.log"); }

bool AppendLogLine(std::string_view path, std::string_view text) {
  return !InternalLoggingEnabled() || AppendLogLineAlways(path, text);
}

bool AppendLogLineAlways(std::string_view path, std::string_view text) {
  // Logging is best effort: a folder that cannot be made drops the line, and the append result is
  // ignored.
  std::string p = ToDiskPath(path);
  if (LastBackslashPos(p) > 0 && !MakeFolderTree(ParentFolder(p))) return true;
  // What a program printed or a provider answered is shown in the log, never obeyed by the terminal that shows it.
  std::string line = TimeStampText() + " | " + EscapeControlBytes(RedactSecrets(text)) + "\r\n";
  AppendFileBytes(p, line);
  return true;
}

bool WriteReportFile(std::string_view path, std::string_view text) {
  if (WriteTextFileAtomic(path, text)) return true;
  AppendLogLine(AppLogPath(), "Could not write " + std::string(path) + ".");
  return false;
}

void SetSecretListSource(SecretListSource source) {
  std::lock_guard<std::mutex> lock(g_secret_mutex);
  g_secret_source = std::move(source);
}

std::string detail::RedactKeys(std::string_view text, const std::vector<std::string>& keys) {
  std::vector<std::string_view> sorted;
  for (const std::string& key : keys) {
    // An empty key would match everywhere without advancing i, an endless loop.
    if (!key.empty()) sorted.push_back(key);
  }
  if (sorted.empty()) return std::string(text);
  // With keys "abc" and "abcdef", trying the short one first would turn "abcdef" into the marker
  // plus a leaked "def".
  std::sort(sorted.begin(), sorted.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (std::string_view key : sorted) {
      if (text.compare(i, key.size(), key) == 0) {
        out.append(kRedactedSecretMarker);
        i += key.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

std::string RedactSecrets(std::string_view text) { return detail::RedactKeys(text, KnownSecrets()); }

bool RedactFile(std::string_view path) {
  if (!FileExists(path)) return false;
  return WriteTextFileAtomic(path, RedactSecrets(ReadTextFile(path)));
}

}  // namespace velmaris
