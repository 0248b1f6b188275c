/*
 * Starts a command-line agent from an argv vector, feeds it text on standard input, drains its two
 * output streams and writes them to files, with the small path, text and environment helpers that
 * such a run needs. RunAgentProcess checks the arguments before it starts anything, and
 * CodeOfDrain folds the ways a run can end into one exit code. AgentRunFolder owns the folder
 * those files go to, so it has to outlive the run and the reading of its results. The helpers
 * report failure through an empty text or false, and the reason is not passed on.
 */
#include "providers/agent_process.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/process_runner.h"
#include "foundation/text_helpers.h"
#include "lib/json/json_text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/stdin_feeder.h"
#include "providers/provider_dispatch.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace velmaris {
namespace {

// These codes share one number range with the agent's own exit codes, so an agent that itself
// exits with one of these values cannot be told apart from the condition it names.
constexpr int kStartedNothing = kProviderAgentNotStarted;
constexpr int kCreateFailed = kProviderProcessCreationFailed;
constexpr int kExitUnreadable = kProviderExitCodeUnreadable;
constexpr int kTimedOut = kProviderRequestTimedOut;
constexpr int kTooLong = kProviderCommandLineTooLong;

// Joins each low byte with the high byte after it, so 41 00 becomes U+0041. The casts to unsigned
// char keep bytes from 80 up from being sign-extended into the other half, and an odd last byte is
// dropped.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return JSON_WideToUtf8(wide);
}

// An entry without "=" is its own name, because substr with npos takes the whole text.
std::string VariableName(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

int CodeOfDrain(const DrainResult& drained, ChildProcess& child) {
  switch (drained.end) {
    case DrainEnd::Exited:
      return drained.exitCode;
    case DrainEnd::TimedOut:
    case DrainEnd::KillRefused:
      return kTimedOut;
    case DrainEnd::WaitFailed:
      return kExitUnreadable;
    case DrainEnd::StdoutFailed:
    case DrainEnd::StderrFailed:
      break;
  }
  // A broken output stream does not mean the child has ended, so it gets five more seconds to
  // deliver its own exit code. The code is set again after a failed wait, whatever WaitFor left in
  // it.
  int code = kExitUnreadable;
  if (!child.WaitFor(5000, code)) code = kExitUnreadable;
  return code;
}

}  // namespace

bool AgentFileExists(std::string_view path) {
  const std::string_view trimmed = TrimView(path);
  return !trimmed.empty() && GetPathKind(trimmed) == PathKind::File;
}

// A missing, unreadable or empty file gives the same empty text, so callers cannot tell these
// apart.
std::string AgentReadText(std::string_view path) {
  if (!AgentFileExists(path)) return "";
  std::string bytes;
  if (!ReadFileBytes(TrimView(path), bytes)) return "";
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return Utf16LeToUtf8(std::string_view(bytes).substr(2));
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

bool AgentWriteText(std::string_view path, std::string_view text) { return WriteFileBytes(path, text); }

bool AgentWriteBytes(std::string_view path, std::string_view bytes) { return WriteFileBytes(path, bytes); }

// A file already standing at the path is left alone, and a failed creation is not reported; it
// shows up when something is written there later.
void AgentEnsureFolder(std::string_view path) {
  const std::string_view trimmed = TrimView(path);
  if (!trimmed.empty() && GetPathKind(trimmed) == PathKind::Missing) CreateFolder(trimmed);
}

std::string AgentJoinPath(std::string_view folder, std::string_view name) {
  const std::string_view trimmed = TrimView(folder);
  if (trimmed.empty()) return std::string(name);
  std::string path(trimmed);
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string AgentSafeName(std::string_view text) {
  std::string name(TrimView(text));
  if (name.empty()) return "run";
  for (char& c : name) {
    if (std::string_view("\\/:*?\"<>| ").find(c) != std::string_view::npos) c = '_';
  }
  return name;
}

std::string AgentRunId(std::string_view agent) {
  const LocalDateTime now = LocalNow();
  char stamp[64];
  // Ten digits hold the largest 32-bit tick, 4294967295, so stamps keep one width: 27 characters
  // for ordinary clock fields. The tick separates runs that start within the same second.
  std::snprintf(stamp, sizeof stamp, "_%02d%02d%04d_%02d%02d%02d_%010u", now.month, now.day, now.year, now.hour,
                now.minute, now.second, TickCount32());
  return AgentSafeName(agent) + stamp;
}

std::string AgentFileExtension(std::string_view path) {
  const std::string_view trimmed = TrimView(path);
  // Scans from the end and stops at a separator, so a dot in a folder name does not count:
  // "/opt/a.b/codex" gives an empty text.
  for (size_t i = trimmed.size(); i > 0; --i) {
    const char c = trimmed[i - 1];
    if (c == '.') {
      std::string extension(trimmed.substr(i - 1));
      for (char& e : extension) e = static_cast<char>((e >= 'A' && e <= 'Z') ? e - 'A' + 'a' : e);
      return extension;
    }
    if (c == '/' || c == '\\') break;
  }
  return "";
}

std::string FindOnPath(std::string_view name) {
  const std::string path = EnvironmentValue("PATH");
  size_t start = 0;
  // The "<=" allows one more pass after a trailing colon. For "/a:" the second pass sees an empty
  // folder, which is skipped, and start then becomes 4 and ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view folder = TrimView(std::string_view(path).substr(start, end - start));
    if (!folder.empty()) {
      const std::string candidate = AgentJoinPath(folder, name);
      if (AgentFileExists(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::vector<std::string> AgentEnvironment(const std::vector<std::string>& overrides,
                                          const std::vector<std::string>& removed) {
  // Overridden names are dropped from the inherited entries and added back at the end, so the
  // child does not see an inherited value beside its override. Names are compared with case.
  std::vector<std::string> names;
  for (const std::string& entry : overrides) names.push_back(VariableName(entry));
  names.insert(names.end(), removed.begin(), removed.end());
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string name = VariableName(*entry);
    bool replaced = false;
    for (const std::string& other : names) replaced = replaced || other == name;
    if (!replaced) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), overrides.begin(), overrides.end());
  return environment;
}

bool RunAgentProcess(const std::vector<std::string>& argv, std::string_view workingFolder,
                     const std::vector<std::string>& environment, std::string_view stdinText,
                     std::string_view stdoutFile, std::string_view stderrFile, int& exitCode, int64_t timeoutMs,
                     ScopedPrivateFolder* cleanup) {
  exitCode = kStartedNothing;
  if (argv.empty() || TrimView(argv.front()).empty()) return false;
  // A length of 131071 bytes passes and 131072 is refused here, with its own code, before a child
  // exists.
  for (const std::string& argument : argv) {
    if (argument.size() > kAgentArgumentLimit) {
      exitCode = kTooLong;
      return false;
    }
  }
  if (timeoutMs <= 0) timeoutMs = kAgentDefaultTimeoutMs;

  ChildProcess child;
  std::string error;
  if (!child.Start(argv, std::string(TrimView(workingFolder)), error, &environment)) {
    // The start of the error text is what tells a program that could not be started from an
    // earlier failure such as a pipe.
    exitCode = error.rfind("CreateProcess", 0) == 0 ? kCreateFailed : kStartedNothing;
    return false;
  }
  // Registered while the child runs and reset to 0 once it has been waited for, so that the
  // folder's clean-up does not act on a process group that is gone.
  if (cleanup != nullptr) cleanup->SetChildGroup(child.Pid());
  StdinFeeder feeder;
  // Feeding starts before the drain: a child that fills its output pipe before reading all its
  // input would otherwise block both sides.
  feeder.Start(child.ReleaseStdin(), std::string(stdinText));
  const DrainResult drained =
      child.Drain(static_cast<int>(std::min<int64_t>(timeoutMs, INT32_MAX)), kCaptureHeartbeatIntervalMs, [] {
        if (IsCliRunActive()) TouchHeartbeat("Agent process still active.");
      });
  feeder.Stop();
  exitCode = CodeOfDrain(drained, child);
  if (cleanup != nullptr) cleanup->SetChildGroup(0);
  AgentWriteBytes(stdoutFile, drained.out);
  AgentWriteBytes(stderrFile, drained.err);
  return true;
}

AgentRunFolder::AgentRunFolder(std::string_view agent) {
  std::string error;
  folder_.Create("velmaris-" + AgentRunId(agent), error);
}

// The body runs before the member folder_ is destroyed, so the files still exist when they are
// redacted. Files in subfolders are not visited.
AgentRunFolder::~AgentRunFolder() {
  if (!Ok()) return;
  for (const FolderEntry& entry : ListFolder(Path())) {
    if (entry.kind == PathKind::File) RedactFile(File(entry.name));
  }
}

}  // namespace velmaris
