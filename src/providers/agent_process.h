#pragma once
// The machinery the command-line agent runners share: the private run folder and its run id, the small file
// operations of the runners, executable look-up on PATH, and RunAgentProcess, which starts an agent from an
// argv vector with an explicit environment, feeds it the prompt, collects both output streams into files and
// enforces the time-out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/private_folder.h"

namespace velmaris {

/// Longest single argument Linux passes to a program (bytes, without the terminating NUL).
inline constexpr size_t kAgentArgumentLimit = 128 * 1024 - 1;
inline constexpr int64_t kAgentDefaultTimeoutMs = 600000;

bool AgentFileExists(std::string_view path);
/// The file's text; a UTF-8 mark is dropped, a UTF-16LE text (FF FE) is converted to UTF-8.
std::string AgentReadText(std::string_view path);
bool AgentWriteText(std::string_view path, std::string_view text);
bool AgentWriteBytes(std::string_view path, std::string_view bytes);
void AgentEnsureFolder(std::string_view path);
/// The trimmed folder, one "/" and the name; the name alone for an empty folder.
std::string AgentJoinPath(std::string_view folder, std::string_view name);
/// Blanks and \ / : * ? " < > | become "_"; "run" for a blank text.
std::string AgentSafeName(std::string_view text);
/// agent word + "_" + MMDDYYYY + "_" + HHMMSS + "_" + the 32-bit tick as ten digits.
std::string AgentRunId(std::string_view agent);
/// ".cmd" for "X.CMD"; empty when the last path component has no dot.
std::string AgentFileExtension(std::string_view path);
/// The first folder of PATH holding a regular file of that name, joined with it; empty when none.
std::string FindOnPath(std::string_view name);

/// This process's environment with `overrides` ("NAME=value") replacing or adding entries and the variables
/// named in `removed` left out.
std::vector<std::string> AgentEnvironment(const std::vector<std::string>& overrides,
                                          const std::vector<std::string>& removed = {});

/// Runs an agent to its end. Returns true when a child was started and waited for; `exitCode` is its own
/// code, 124 after the time-out (the child's process group is ended), 96 when an argument is longer than
/// Linux allows (nothing started), 97 for an empty argv or a failed pipe, 98 when the program could not be
/// started, 99 when its end could not be read. Both output files are written whenever the child started.
/// A time-out of 0 or less means ten minutes; an empty working folder is the current folder.
bool RunAgentProcess(const std::vector<std::string>& argv, std::string_view workingFolder,
                     const std::vector<std::string>& environment, std::string_view stdinText,
                     std::string_view stdoutFile, std::string_view stderrFile, int& exitCode, int64_t timeoutMs,
                     ScopedPrivateFolder* cleanup = nullptr);

/// A private run folder for one agent request (see platform/private_folder.h): 0700, outside any
/// version-controlled tree, removed with the object and on SIGINT or SIGTERM. Its top-level files (prompt,
/// captured streams, last message) are redacted before the folder goes.
class AgentRunFolder {
 public:
  /// Creates the folder for the agent word ("codex", "kimi", "opencode"); Ok() tells whether it worked.
  explicit AgentRunFolder(std::string_view agent);
  ~AgentRunFolder();
  AgentRunFolder(const AgentRunFolder&) = delete;
  AgentRunFolder& operator=(const AgentRunFolder&) = delete;

  bool Ok() const { return !folder_.Path().empty(); }
  const std::string& Path() const { return folder_.Path(); }
  std::string File(std::string_view name) const { return AgentJoinPath(folder_.Path(), name); }
  ScopedPrivateFolder& Cleanup() { return folder_; }

 private:
  ScopedPrivateFolder folder_;
};

}  // namespace velmaris
