#pragma once

// The exe runner: every Windows `.exe` (the generated projects' programs) runs through here, under Wine with
// WINEDEBUG=-all,err+module,err+virtual, WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d (a crash ends the program with its
// exception code instead of waiting on the debugger) and a prefix per architecture, started from an argv vector.
// A PE32 program runs under the 32-bit loader in a 32-bit prefix, anything else under the 64-bit loader.
//
// Prefixes: `<runner folder>/win64` and `<runner folder>/win32`. Each is a copy (reflinked where the file system
// can, else copied byte for byte; it shares no file with anything) of an initialised prefix kept once per user and
// architecture under `$XDG_CACHE_HOME/velmaris/wine` (else `~/.cache/velmaris/wine`), so a new application root
// does not initialise Wine again and no program can change another root's prefix or the per-user one. A prefix
// that cannot start a program is made again once before the run fails. Half-made prefixes of processes that died
// (`<name>.tmp-<pid>`, `<name>.old-<pid>`) are removed by the next process that makes one.
//
// Sessions: the first program of a prefix starts its Wine server and boots the prefix with quiet standard handles.
// The server has no deadline of its own: its keeper (server_keeper.h) ends it once the prefix has been unused for a
// while or its folder is gone. Every run holds a shared lock on `<runner folder>/<arch>.in-use` while its program runs;
// neither the keeper nor EndExeRunnerServers ends a server while anybody holds it, so no velmaris process ends the
// server under another's program and no program starts at a server's end. A server that runs for a prefix although
// no runner of the root started it (`<arch>.server` names the one that did), or whose keeper has ended (it holds
// `<arch>.keeper` locked while it lives), is ended, not joined. Once the keeper has ended, by any cause, its sweeper
// ends every process of the prefix (the session's system processes, the server when it outlived its keeper).
//
// Confinement: every program, and the Wine server that serves it, runs in the sandbox (sandbox.h) that lets it write
// only its working folder, the prefix and the runner folder's Wine temporary folder (`<runner folder>/tmp`, the
// TMPDIR of every Wine process of the runner, where the server keeps its socket); a server serves the programs of
// one working folder and is started again for another. A host that cannot make the sandbox fails the run with the
// cause, unless unconfined runs are allowed.
//
// A program's run ends with all of it: every process it started (found by a mark in their environment) is ended
// with it, and a guard process does the same, and ends the server when it was the last user, when whoever ran the
// program dies. What a program prints is kept within a bound per stream (kProgramOutputLimit).

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <chrono>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bounded_output.h"

namespace velmaris {

/// The failure of a program whose Wine server ended before the program did.
inline constexpr std::string_view kWineServerEndedFailure = "The Wine server ended while the program was running.";

/// The environment entry that, set to "off", runs confined programs without the guards of their session (a program's
/// own /dev/shm and IPC namespace, the processes the session started for it put under its limits, the session ended
/// when the run left something in it): for the benchmark that measures what the guards cost, never for a real run.
inline constexpr const char* kSessionGuardsVariable = "VELMARIS_SESSION_GUARDS";

/// The folder of the Wine loaders and server: `VELMARIS_WINE_DIR` when set (a test seam), else /usr/lib/wine.
std::string WineFolder();

enum class ExeArch { Win64, Win32 };

/// Win32 for a PE32 image (COFF machine Intel 80386), Win64 for anything else (also unreadable files).
ExeArch ExeArchOf(const std::string& exePath);

/// The loader of an architecture: `<WineFolder>/wine64` (package wine64) or `<WineFolder>/wine` (wine32:i386).
std::string WineLoader(ExeArch arch);

/// The prefix of an architecture under the runner folder: `<runnerFolder>/win64` or `<runnerFolder>/win32`.
std::string ExeRunnerArchPrefix(const std::string& runnerFolder, ExeArch arch);

/// The argv that starts a program under the exe runner: the loader of the program's architecture, then the
/// program and its arguments. The program runs with the runner's settings in its environment.
std::vector<std::string> ExeRunnerArgv(const std::string& exePath, const std::vector<std::string>& args);

/// The runner's Wine settings for an architecture's prefix, as NAME=value entries.
std::vector<std::string> ExeRunnerSettings(const std::string& runnerFolder, ExeArch arch);

/// The exe runner's 64-bit command prefix (/usr/bin/env, the settings, the loader; without the program) quoted for
/// /bin/sh, for command templates.
std::string ExeRunnerShellPrefix(const std::string& runnerFolder);

/// Makes the runner usable for one architecture: the loader exists, the prefix exists (copied from the per-user
/// prefix, which is initialised once), and its Wine server runs with a booted session whose system processes hold
/// quiet standard handles. False with `error` when Wine is missing or the prefix cannot be made.
bool PrepareExeRunner(const std::string& runnerFolder, std::string& error, ExeArch arch = ExeArch::Win64);

/// True when this host can run 32-bit (PE32) programs: the 32-bit loader is installed and the kernel starts it.
/// Where it refuses 32-bit executables ("Exec format error") the 32-bit MinGW builds produce 64-bit programs.
bool ExeRunnerRuns32Bit(std::string& reason);

/// The environment entry through which the helper processes of a run take its answer to whether the 32-bit
/// loader starts.
inline constexpr const char* kWine32ProbedVariable = "VELMARIS_WINE32_PROBED";

/// Probes the 32-bit loader (once per process) and lets the processes this one starts from now on take that answer
/// instead of probing again (for the same loader, unchanged). Call it while no other thread runs.
void PassWine32ProbeToChildren();

struct ExeRunResult {
  int exitCode = 259;
  bool timedOut = false;
  std::string out;
  std::string err;
  /// Why the program did not run to a normal end (it crashed, could not be loaded, Wine could not start it, or its
  /// Wine server ended under it); empty otherwise. The exit code is never 0 when this is set.
  std::string failure;
  /// The program still ran at its time limit with its input open and empty (ExeRunOutput::inputHeldOpen), and
  /// ended once it was given a line of input: it waited for input.
  bool waitedForInput = false;
  /// The processes the program started that still ran when it ended (their names; ExeRunOutput::leftProcessWaitMs).
  std::vector<std::string> leftRunning;
  /// What those processes printed after the program ended (both streams, or the console's text).
  std::string lateOutput;
};

/// How a run keeps what the program prints: at most `limit` bytes per stream (BoundedOutput), each kept part also
/// passed to `onOut` / `onErr` as soon as it is final, for callers that stream it.
struct ExeRunOutput {
  size_t limit = kProgramOutputLimit;
  std::function<void(std::string_view)> onOut;
  std::function<void(std::string_view)> onErr;
  /// The program's standard input stays open and empty while it runs (a pipe whose writing end the runner holds),
  /// as at a console nobody types at, instead of being at its end from the start. A program still running at its
  /// time limit is then given one line end and `kInputGraceMs` more to end (ExeRunResult::waitedForInput).
  bool inputHeldOpen = false;
  /// Given, the program reads these bytes on its standard input and then its end (inputHeldOpen does not apply);
  /// given empty, its input ends at once.
  std::optional<std::string> input;
  /// The program's standard input is a pseudo-terminal nobody types at, as a console: a program that pauses there
  /// waits. At its time limit a line end is typed, as with inputHeldOpen (ExeRunResult::waitedForInput).
  bool consoleInput = false;
  /// The program's environment holds none of the runner's Wine settings that a user's run lacks (WINEDEBUG,
  /// WINEDLLOVERRIDES); Wine's own debug lines, which it then prints, are taken out of its error output.
  bool plainEnvironment = false;
  /// NAME=value settings of this run on top of the program's usual environment (each in place of one of the same
  /// name). A name that is not a plain one, or one the runner or its sandbox sets itself (WINE..., LD_..., PATH,
  /// HOME, TMPDIR, USER, LOGNAME, the run's mark), fails the run with the name.
  std::vector<std::string> environment;
  /// The program runs as a user runs it at a console: one pseudo-terminal is its standard input, output and error,
  /// and what it shows there is its output (`out`, as the console shows it: ConsoleScreenText; its error output goes
  /// there too, `err` holds only the runner's findings); the console launcher (console_launcher.h) starts it, a
  /// Windows process as its parent, with its file name as argv[0] and none of the runner's variables in its Windows
  /// environment. Nobody types there (`input` is not given); a line end is typed at the time limit, as with
  /// consoleInput.
  bool userConsole = false;
  /// Above 0: a process the program started that still runs when the program ends is waited for, at most this long,
  /// and what it prints meanwhile is kept (ExeRunResult::leftRunning and lateOutput) before it is ended. Wine's
  /// console host is not the program's. 0: such processes are ended at once.
  int leftProcessWaitMs = 0;
};

/// How long a program whose input was held open is given to end after the line end it gets at its time limit: a
/// console's read ends, and the program with it, well after the keys on a busy machine.
inline constexpr int kInputGraceMs = 10000;

/// Reads Wine's own lines in a program's error output: the failure text for a crash, a program that could not be
/// loaded or a failed Wine start, else empty.
std::string ExeRunFailureText(std::string_view errorOutput);

/// Programs run under the runner by one caller: each architecture's prefix and Wine session are made ready
/// (PrepareExeRunner) by the first program of that architecture, later ones start at once. The session's server
/// outlives the object; EndExeRunnerServers ends it once no runner uses it.
/// Several threads may run programs through one runner at once, in one session or several. A session's programs are
/// judged for what they left in it (its processes, its profile folders) by the run that ends while no other run of
/// the session goes on, from what the session held before the earliest of the runs that ended beside it started.
class ExeRunner {
 public:
  explicit ExeRunner(std::string runnerFolder);
  ~ExeRunner();
  ExeRunner(const ExeRunner&) = delete;
  ExeRunner& operator=(const ExeRunner&) = delete;

  /// Runs `exePath` with `args` in `workingFolder` and waits at most `timeoutMs` for the program itself. When the
  /// program has ended (or was ended at the time-out), so has every process it started. False with `error` when
  /// the runner is not usable or the program could not be started; otherwise true with its exit code, output and
  /// failure text.
  bool Run(const std::string& exePath, const std::vector<std::string>& args, const std::string& workingFolder,
           int timeoutMs, ExeRunResult& result, std::string& error, const ExeRunOutput& output = {});
  /// Makes the runner ready for `exePath`'s architecture ahead of its first run; false with `error` when it cannot be.
  bool Prepare(const std::string& exePath, std::string& error) { return Ready(ExeArchOf(exePath), exePath, error); }
  /// The folder of the runner's prefixes and sessions.
  const std::string& folder() const { return folder_; }
  /// Called before a session's folders go while they still hold what programs wrote there (ExeRunnerProgramFolders):
  /// by a run whose session is ended and removed when the run has ended (it left something in the session, or wrote
  /// past its bound), by a run that finds its session ended since the last one and makes it afresh, and before a
  /// prefix that cannot start programs is made again. For a caller that checks what its programs write. Empty:
  /// nothing is called. Runs made at once call it one at a time. Set it while no run goes on.
  void LookBeforeSessionEnds(std::function<void()> look);
  /// How many of this runner's runs wrote their session's registry (its watch woke, or was ended): what a later
  /// run of the session would have found, had the session not been made afresh (a count of runs kept there).
  size_t RegistryWrites() const { return registryWrites_; }

 private:
  bool Ready(ExeArch arch, const std::string& exePath, std::string& error);
  bool RunOnce(ExeArch arch, const std::string& exePath, const std::vector<std::string>& args,
               const std::string& workingFolder, int timeoutMs, const ExeRunOutput& output, ExeRunResult& result,
               std::string& error);
  /// A confined run whose start failed, made again: in its session while it lives, then in one made afresh (said in
  /// its error output when that one started it), then after the root prefix was made again. Wine never runs
  /// unconfined here.
  bool RunAgainConfined(ExeArch arch, const std::string& exePath, const std::vector<std::string>& args,
                        const std::string& workingFolder, int timeoutMs, const ExeRunOutput& output,
                        ExeRunResult& result, std::string& error);

  /// Calls the look before a session's folders go (LookBeforeSessionEnds), one caller at a time, while no run of
  /// this runner makes or removes a session.
  void LookBeforeSessionEnd();
  /// Held while a run makes or removes a session's folders; never while calling the look.
  std::shared_lock<std::shared_mutex> ChangingSessions();
  /// Ends the session of `exePath` run in `workingFolder` and removes its folders (EndExeRunnerSessionFor).
  void EndSessionFor(const std::string& exePath, const std::string& workingFolder);
  /// True while the confined session the program would run in lives.
  bool SessionLives(ExeArch arch, const std::string& exePath, const std::string& workingFolder) const;

  struct Shared;  // what the runs made at once share: readiness, the look, the sessions' runs not yet judged
  std::string folder_;
  std::unique_ptr<Shared> shared_;
  std::atomic<size_t> registryWrites_{0};
};

/// One program under a runner of its own (ExeRunner::Run).
bool RunExe(const std::string& runnerFolder, const std::string& exePath, const std::vector<std::string>& args,
            const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error,
            const ExeRunOutput& output = {});

/// Makes the runner ready for an architecture (PrepareExeRunner) and starts the Wine session in which the programs
/// of `programFolder` run with it as their working folder, without running a program, so that the first of them
/// does not wait for the session's start and boot; a session that serves them already is left as it is. Nothing
/// is started for unconfined runs. False with `error` when the runner or the session cannot be made.
bool StartExeRunnerSession(const std::string& runnerFolder, const std::string& programFolder, ExeArch arch,
                           std::string& error);

/// As StartExeRunnerSession, for the session of the program `exePath` run in `workingFolder` (which need not be
/// its own folder).
bool StartExeRunnerSessionFor(const std::string& runnerFolder, const std::string& exePath,
                              const std::string& workingFolder, std::string& error);

/// Ends the session of the program `exePath` run in `workingFolder` (its folders are about to go, and a session
/// would go on showing the ones it started with) and removes its folder, once no run uses it.
void EndExeRunnerSessionFor(const std::string& runnerFolder, const std::string& exePath,
                            const std::string& workingFolder);

/// True for a variable a run's own environment (ExeRunOutput::environment) may not set, in any letter case: the
/// runner's and the sandbox's own (WINE..., LD_..., PATH, HOME, TMPDIR, USER, LOGNAME, the run's mark).
bool ExeRunnerOwnsVariable(std::string_view name);

/// The folders a program that `runner` runs from `exePath` in `workingFolder` may write in its session: the working
/// folder, its user profile folders (its temporary folder among them), the Windows temporary folder of its Wine
/// session, the session's own prefix folder (its registry files, dosdevices, the session watch; drive C: below it is
/// the folders before and the root prefix's, read-only) and the Wine temporary folder (TMPDIR). The session's folders
/// exist once its session started (StartExeRunnerSession). Files that Wine itself rewrites there are told by
/// IsWineOwnFile.
std::vector<std::string> ExeRunnerProgramFolders(const std::string& runnerFolder, const std::string& exePath,
                                                 const std::string& workingFolder);

/// True for a file of a folder of ExeRunnerProgramFolders (`inside`: its path below that folder, "/"-separated)
/// that Wine itself writes whatever the program does: the registry files of the prefix folder (the Wine server saves
/// its registry there; what a program writes into the registry wakes the session watch, and its session is made
/// afresh), its `wineserver` record of the server's socket folder, the lock file of that folder in the Wine
/// temporary folder, and the files the server makes and removes again in either folder (a registry being saved,
/// "reg<digits>.tmp"; an anonymous mapping's backing file, "tmpmap-<digits>"), which a look may meet.
bool IsWineOwnFile(std::string_view inside);

/// `errorOutput` without the lines of Wine's debug channels ("0024:fixme:msvcrt:...").
std::string WithoutWineDebugLines(std::string_view errorOutput);

/// How long the end of a run waits for an in-use lock, which a server's keeper takes for a moment when it looks.
inline constexpr std::chrono::milliseconds kKeeperLookWait{500};
/// Ends the Wine servers of the runner folder's prefixes (and the programs still running in them) that no runner
/// of any process uses, waiting up to `lockWait` for each one in use to be let go. Starts nothing.
void EndExeRunnerServers(const std::string& runnerFolder, std::chrono::milliseconds lockWait = kKeeperLookWait);
/// For a process being stopped: from now on no runner of this process starts a Wine session or a program (the run
/// fails with "This run is stopping: ..."), and a session start going on is waited for (at most 30 s), so that
/// EndExeRunnerServers finds the session it made.
void CloseExeRunnerStarts();

}  // namespace velmaris
