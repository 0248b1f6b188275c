#pragma once

// The sandbox of generated programs and of the compiler runs of generated code: bubblewrap (`bwrap`, Debian package
// bubblewrap). A confined command sees the host read-only, a private empty read-only /tmp, an empty read-only folder
// in place of the home folder (and of the user's runtime folder), no network and none of the desktop's variables
// (display, sound, session bus); it may write only the folders it is given and ends with its parent. Where the host cannot make the sandbox the command is refused with
// the cause and how to allow it; a user who accepts the risk can allow unconfined runs (`RunUnconfined=1` in section
// [Sandbox] of the settings file, passed to this layer and to helper processes as VELMARIS_RUN_UNCONFINED=1).

#include <string>
#include <vector>

namespace velmaris {

/// The environment entry that allows unconfined runs for this process and its children.
inline constexpr const char* kUnconfinedRunsVariable = "VELMARIS_RUN_UNCONFINED";

/// What a confined command may write and read beyond the read-only host (absolute folders, bound at their paths).
struct SandboxSpec {
  std::vector<std::string> writable;
  std::vector<std::string> readable;  // needed where the sandbox hides them (/tmp, the home folder)
  std::string folder;                 // the working folder inside the sandbox; empty: none is set
};

/// The bwrap program: `VELMARIS_BWRAP` when set (a test seam), else /usr/bin/bwrap.
std::string SandboxProgram();

/// Why this host cannot make the sandbox, naming how to allow it (install bubblewrap, allow user namespaces, or
/// allow unconfined runs); empty when it can.
std::string SandboxProblem();

/// True when the user allowed unconfined runs.
bool UnconfinedRunsAllowed();

/// The line every unconfined program run adds to its error output (and so to the report that shows it).
std::string UnconfinedRunNotice();

/// The log line of a run of velmaris that allows unconfined programs.
std::string UnconfinedRunsLogLine();

/// `argv` run inside the program sandbox of `spec`.
std::vector<std::string> SandboxedArgv(const SandboxSpec& spec, const std::vector<std::string>& argv);

/// `argv` run with the home folder (and the user's runtime folder) hidden, the rest of the host as it is but for
/// the network: for compiler runs of generated code, whose messages go back to a model. `keep` names folders under
/// the home folder that the compiler must still reach (the project's).
std::vector<std::string> HomeHiddenArgv(const std::vector<std::string>& keep, const std::vector<std::string>& argv);

}  // namespace velmaris
