#pragma once

// The host user a sandbox of generated code gives its processes. A velmaris run by a user keeps that user's own id.
// A velmaris run as root must never give them root: the host's root writes the kernel's settings in /proc/sys and
// every root-owned file whose owner may write it, capabilities or not. For it a sandbox makes no user namespace
// (root needs none for the others, SandboxNamespaceArgv), bwrap makes the view as root and the sandbox's command
// takes the program user's id (VELMARIS_PROGRAM_USER_ID; by default kDefaultProgramUserId, no account's id) and
// drops every capability before its first instruction (ProgramUserCommand, or BecomeProgramUser in a forked
// process). The folders they write are given to that user before they run (GiveToProgramUser); the folders they only
// read are opened to it where they are closed (LetProgramUserRead).

#include <optional>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace velmaris {

/// The environment entry that sets the program user's id for this process and its children.
inline constexpr const char* kProgramUserVariable = "VELMARIS_PROGRAM_USER_ID";

/// The program user's id (user and group) where none is set: far above the ids of accounts and of the
/// subordinate ranges given to users' containers.
inline constexpr unsigned kDefaultProgramUserId = 1999999999;

/// The id the programs of a velmaris run as root take: VELMARIS_PROGRAM_USER_ID (a number from 1 to 2147483647),
/// else kDefaultProgramUserId. nullopt when this process is not root: its programs run as its own user.
std::optional<unsigned> ProgramUserId();

/// The user id a program's processes have on the host: ProgramUserId, else this process's own.
unsigned ProgramUid();
/// Their group id: ProgramUserId, else this process's own group.
unsigned ProgramGid();

/// The bwrap words of the namespaces and capabilities of a sandbox: every namespace (`--unshare-all`) and no
/// capability; for a velmaris run as root, every namespace but the user's, and only the capabilities that let the
/// command of ProgramUserCommand take the program user's id and bwrap enter the working folder that user owns (which
/// may be open to its owner only); setpriv drops them all before the command starts.
std::vector<std::string> SandboxNamespaceArgv();

/// The words put before a sandbox's command: for a velmaris run as root, setpriv taking the program user's id,
/// without supplementary groups, with an empty bounding set and no capability left; none otherwise.
std::vector<std::string> ProgramUserCommand();

/// Takes the program user's id `id` (user and group, no supplementary group) in a forked process: 0, else the
/// error. Async-signal-safe.
int BecomeProgramUser(unsigned id);

/// prlimit(2) of `pid` (a program's process or its session's): 0, else the error. A root without CAP_SYS_RESOURCE (a
/// container's) may not reach the limits of another user's process; for a process of the program user the call is
/// then made by a thread of this process that has taken that user's id.
int ProgramLimitOf(int pid, int resource, const rlimit* set, rlimit* old);

/// For a velmaris run as root: gives `folder` (or the file of that path) and everything below it that is not the
/// program user's to that user (links themselves, never what they name), so the programs that write there may.
/// Nothing otherwise. The walk stops at the `kept` folders (velmaris's own, such as a Wine runner's folder inside a
/// working folder) and at anything mounted below `folder`, leaving them and what they hold as they are. False with
/// `error` when an entry cannot be given.
bool GiveToProgramUser(const std::string& folder, std::string& error, const std::vector<std::string>& kept = {});

/// For a velmaris run as root: lets the program user read and enter `folder` itself (not what lies below it, whose
/// own modes still hold) where it may not: an entry of that user (read and enter, no write) is added to the folder's
/// access ACL, and nothing else of it changes. A compile's source folder made open to its owner only (a temporary
/// folder) is read so. Nothing otherwise. False with `error` when the entry cannot be added (a file system without
/// ACLs).
bool LetProgramUserRead(const std::string& folder, std::string& error);

}  // namespace velmaris
