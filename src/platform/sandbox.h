#pragma once

// The sandbox of generated programs and of the compiler runs of generated code: bubblewrap (`bwrap`, Debian package
// bubblewrap). A compiler run sees only what CompileSandboxArgv lists. A confined program sees the host read-only, a
// private empty read-only /tmp, an empty read-only folder in place of the home folder (and of the user's runtime
// folder), no network and none of the desktop's variables (display, sound, session bus); it may write only the
// folders it is given and ends with its parent. Where the host cannot make the sandbox the command is refused with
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

/// The environment entry through which the helper processes of a run take its sandbox probe's good answer.
inline constexpr const char* kSandboxProbedVariable = "VELMARIS_SANDBOX_PROBED";

/// The bwrap program: `VELMARIS_BWRAP` when set (a test seam), else /usr/bin/bwrap.
std::string SandboxProgram();

/// Why this host cannot make the sandbox, naming how to allow it (install bubblewrap, allow user namespaces, or
/// allow unconfined runs); empty when it can.
std::string SandboxProblem();

/// Probes the sandbox and, where the host makes it, lets the processes this one starts from now on take that answer
/// instead of probing again (for the same bwrap program, unchanged). Call it while no other thread runs.
void PassSandboxProbeToChildren();

/// True when the user allowed unconfined runs.
bool UnconfinedRunsAllowed();

/// The line every unconfined program run adds to its error output (and so to the report that shows it).
std::string UnconfinedRunNotice();

/// The log line of a run of velmaris that allows unconfined programs.
std::string UnconfinedRunsLogLine();

/// `argv` run inside the program sandbox of `spec`.
std::vector<std::string> SandboxedArgv(const SandboxSpec& spec, const std::vector<std::string>& argv);

/// What a compiler run of generated code reaches besides the system folders (absolute folders, bound at their paths).
struct CompileSandboxSpec {
  std::vector<std::string> readable;     // the source and include folders, the tool chain, the objects to link
  std::vector<std::string> writable;     // where the objects and the program go
  std::vector<std::string> environment;  // NAME=value: the whole environment of the compiler
};

/// `argv` (a compiler run of generated code, whose messages go back to a model) run confined: every namespace
/// unshared (the network too), a new session, no capabilities (also when this process runs as root), the
/// environment cleared and rebuilt from `spec.environment`, and only the system folders the compiler needs, the
/// readable folders read-only and the writable ones writable, a private /tmp, /dev and /proc. Nothing else of the
/// host is there, so an `#include` of any other file is "not found".
std::vector<std::string> CompileSandboxArgv(const CompileSandboxSpec& spec, const std::vector<std::string>& argv);

}  // namespace velmaris
