#include "platform/confinement/exe_runner.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <fcntl.h>

#include "platform/confinement/exe_runner_internal.h"
#include "platform/bounded_output.h"
#include "platform/confinement/console_launcher.h"
#include "platform/confinement/program_user.h"
#include "platform/confinement/server_memory.h"
#include "platform/confinement/session_watch.h"
#include "platform/disk_room.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/pseudo_terminal.h"
#include "platform/stdin_feeder.h"
#include "platform/unique_fd.h"
#include "platform/work_counts.h"

namespace velmaris {

using namespace exe_runner_detail;

namespace {

// How long a program beyond its write bound waits for the other programs of its session before that session's folder
// is removed (when they do not end, their session stays until it ends).
constexpr int kSessionRemovalWaitMs = 2000;

// Said by a run whose Wine session could not start the program while one made afresh could.
constexpr std::string_view kSessionChangedNotice =
    "The program's Wine session was changed by an earlier program and could not start it; it ran in a session made "
    "afresh.";
// Said by a run whose Wine session (its server, keeper or sandbox) ended under the program and that ran again in one
// made afresh: a program cannot end them (no signal of its reaches a process of its session outside its own
// processes), so the loss is the host's, never the program's verdict. A second loss stands as the run's failure, as
// does a loss after the caller was given some of the program's output (it would be given twice).
constexpr std::string_view kSessionLostNotice =
    "The program's Wine session ended while it ran, not by the program; it ran again in a session made afresh.";

/// Starts the confined session of the programs of `programFolder` that run from `copies` (see
/// StartExeRunnerSession).
bool StartSessionOf(const std::string& runnerFolder, ExeArch arch, const std::string& programFolder,
                    const std::string& copies, std::string& error);

/// The confined session `exePath` run in `workingFolder` belongs to, with the root prefix and the use that name it.
struct ProgramSession {
  std::string prefix;
  std::string use;
  WineSession session;
};
ProgramSession ProgramSessionOf(const std::string& runnerFolder, ExeArch arch, const std::string& exePath,
                                const std::string& workingFolder) {
  std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
  std::string use = ConfinedUse(workingFolder, RunFolderOf(runnerFolder, exePath, workingFolder));
  WineSession session = SessionOf(prefix, arch, use);
  return {std::move(prefix), std::move(use), std::move(session)};
}

/// How long a run's console is still read once every process that held it has let it go or been ended.
constexpr int kConsoleFinishMs = 500;
/// How long the console must stay quiet once the program ended before what it shows is the program's output, where
/// the launcher's end title does not come (the launcher was ended, or the program's output met its bound).
constexpr int kConsoleQuietMs = 200;
/// How long the launcher's end title is waited for once the program ended: Wine's console may write a program's
/// output well after its end on a busy machine.
constexpr int kConsoleEndTitleMs = 15000;
/// How long the console's host is given to end by itself once the program and its launcher ended.
constexpr int kConsoleHostEndMs = 5000;
/// A user's console written within this long is still being written; its run's time limit waits for it, up to this
/// many times the limit.
constexpr int kConsoleWritingMs = 2000;
constexpr int kConsoleWritingLimits = 4;

}  // namespace

/// What the session's runs that ended beside another run of it saw before they started: the earliest look.
struct UnjudgedRuns {
  int init = 0;  // the session's first process: a session made afresh since has none of them
  std::vector<SessionProcess> before;
  timespec start{};
};

struct ExeRunner::Shared {
  std::mutex readiness;
  bool ready[2] = {false, false};  // Win64, Win32
  std::mutex looking;
  std::function<void()> look;
  // Held shared while a run makes or removes a session's folders, and alone by the look: the look never meets a
  // session half made (its files half copied) or half removed by a run beside the one that calls it.
  std::shared_mutex changingSessions;
  std::mutex sessions;
  std::map<std::string, UnjudgedRuns> unjudged;  // by session folder

  /// Keeps what a run saw before it started, when it is the earliest of the session's runs not yet judged.
  void Keep(const std::string& session, UnjudgedRuns runs) {
    const std::lock_guard<std::mutex> lock(sessions);
    const auto kept = unjudged.find(session);
    if (kept == unjudged.end() || kept->second.init != runs.init || Earlier(runs.start, kept->second.start)) {
      unjudged[session] = std::move(runs);
    }
  }
  /// The earliest look of the session's runs not yet judged and of `own`, the run that judges them now.
  UnjudgedRuns Judged(const std::string& session, UnjudgedRuns own) {
    const std::lock_guard<std::mutex> lock(sessions);
    const auto kept = unjudged.find(session);
    if (kept == unjudged.end()) return own;
    UnjudgedRuns earliest = std::move(kept->second);
    unjudged.erase(kept);
    return earliest.init == own.init && Earlier(earliest.start, own.start) ? earliest : own;
  }
  /// The earliest look of the session's runs not yet judged, taken out; none when there is none of its session now.
  std::optional<UnjudgedRuns> Pending(const std::string& session, int init) {
    const std::lock_guard<std::mutex> lock(sessions);
    const auto kept = unjudged.find(session);
    if (kept == unjudged.end()) return std::nullopt;
    UnjudgedRuns runs = std::move(kept->second);
    unjudged.erase(kept);
    if (runs.init != init) return std::nullopt;
    return runs;
  }
  static bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  }
};

ExeRunner::ExeRunner(std::string runnerFolder) : folder_(std::move(runnerFolder)), shared_(std::make_unique<Shared>()) {}

ExeRunner::~ExeRunner() = default;

void ExeRunner::LookBeforeSessionEnds(std::function<void()> look) {
  const std::lock_guard<std::mutex> lock(shared_->looking);
  shared_->look = std::move(look);
}

void ExeRunner::LookBeforeSessionEnd() {
  const std::lock_guard<std::mutex> lock(shared_->looking);
  if (!shared_->look) return;
  const std::unique_lock<std::shared_mutex> settled(shared_->changingSessions);
  shared_->look();
}

std::shared_lock<std::shared_mutex> ExeRunner::ChangingSessions() {
  return std::shared_lock<std::shared_mutex>(shared_->changingSessions);
}

bool ExeRunner::SessionLives(ExeArch arch, const std::string& exePath, const std::string& workingFolder) const {
  const ProgramSession program = ProgramSessionOf(folder_, arch, exePath, workingFolder);
  return LiveSession(program.session, program.prefix, program.use) != 0;
}

void ExeRunner::EndSessionFor(const std::string& exePath, const std::string& workingFolder) {
  const auto changing = ChangingSessions();
  EndExeRunnerSessionFor(folder_, exePath, workingFolder);
}

bool ExeRunner::Ready(ExeArch arch, const std::string& exePath, std::string& error) {
  const size_t index = arch == ExeArch::Win32 ? 1 : 0;
  const std::lock_guard<std::mutex> lock(shared_->readiness);
  if (shared_->ready[index]) return true;
  std::string reason;
  if (arch == ExeArch::Win32 && !ExeRunnerRuns32Bit(reason)) {
    error = "The 32-bit program " + exePath + " cannot run here: " + reason;
    return false;
  }
  shared_->ready[index] = PrepareExeRunner(folder_, error, arch);
  return shared_->ready[index];
}

bool ExeRunner::RunOnce(ExeArch arch, const std::string& exePath, const std::vector<std::string>& args,
                        const std::string& workingFolder, int timeoutMs, const ExeRunOutput& output,
                        ExeRunResult& result, std::string& error) {
  result = ExeRunResult{};
  if (StartsClosed(error)) return false;
  error = RunEnvironmentRefusal(output.environment);
  if (!error.empty()) return false;
  const std::string prefix = ExeRunnerArchPrefix(folder_, arch);
  const bool unconfined = UnconfinedRunsAllowed();
  std::string exeFolder = std::filesystem::path(exePath).parent_path().lexically_normal().string();
  std::string runPath = exePath;
  if (!unconfined && RunFolderOf(folder_, exePath, workingFolder) != exeFolder) {
    exeFolder = RunFolderOf(folder_, exePath, workingFolder);
    if (!RunnableCopy(exeFolder, exePath, runPath, error)) return false;
  }
  const std::string use = unconfined ? std::string("unconfined") : ConfinedUse(workingFolder, exeFolder);
  const WineSession session = SessionOf(prefix, arch, use);
  const SandboxSpec sandbox = SessionSandbox(session, prefix, workingFolder, exeFolder);
  SandboxSpec programSandbox = sandbox;
  if (output.plainEnvironment) std::erase_if(programSandbox.environment, IsCheckSetting);
  // The server this program will talk to: the one started for programs like it, else one started (and its session
  // booted) now. Held shared, the lock keeps it from ending meanwhile.
  if (!unconfined && !MakeFolders(std::filesystem::path(session.folder).parent_path().string())) {
    error = "Could not create the Wine session folder " + session.folder + ".";
    return false;
  }
  InUseLock inUse(unconfined ? prefix : session.folder);
  inUse.Shared();
  int init = unconfined ? 0 : LiveSession(session, prefix, use);
  bool starts = unconfined ? !ServerServes(prefix, use) : init == 0;
  if (starts) {
    inUse.Release();
    const std::function<int()> live = [&] { return unconfined ? 0 : LiveSession(session, prefix, use); };
    if (!TakeToStart(inUse, live, init)) {
      error = "The Wine server of " + prefix + " stayed in use by programs of other folders.";
      return false;
    }
    starts = init == 0;  // else a run beside this one started the session meanwhile
  }
  if (starts) {
    const std::shared_lock<std::shared_timed_mutex> starting(Gate().starting);
    if (StartsClosed(error)) return false;
    if (unconfined) {
      if (!ServerServes(prefix, use) && !StartSession(prefix, arch, use, error)) return false;
    } else {
      init = LiveSession(session, prefix, use);
      // A session that ended since the last run (unused for its idle time, its server gone or refusing) is made
      // afresh with its folders: what programs wrote there is looked at first.
      if (init == 0 && GetPathKind(session.folder) == PathKind::Folder) LookBeforeSessionEnd();
      if (init == 0) {
        const auto changing = ChangingSessions();
        init = StartConfinedSession(session, prefix, arch, use, sandbox, error);
      }
      if (init == 0) return false;
    }
    inUse.Shared();
  }
  if (StartsClosed(error)) return false;  // stopped while the session started
  const WineServerOf server = FindServer(unconfined ? prefix : session.prefix());
  const ProcessWatch serverWatch(unconfined ? server.pid : init);
  ProcessTreeGuard guard(unconfined ? EndServerWhenUnused(prefix)
                                    : GuardLastCommand{session.lockPath(), {"/bin/kill", "-KILL", std::to_string(init)}, {}});
  if (!guard.ok()) {
    error = guard.error();
    return false;
  }
  ChildProcess child;
  std::vector<std::string> argv = ExeRunnerArgv(runPath, args);
  if (output.userConsole) {
    // At a console a shell starts it: the launcher, a Windows process, starts the program and waits for it.
    const std::string launcher = PlacedConsoleLauncher(prefix, unconfined ? prefix : session.prefix(), arch, error);
    if (launcher.empty()) return false;
    argv.insert(argv.begin() + 1, launcher);
  }
  const ProgramLimits limits = CurrentProgramLimits();
  const WriteBound writeBound = WriteBoundFor(limits.writeMb, workingFolder);
  // What the program starts with: no one file of it may pass the write bound by more than a MB.
  ProgramLimits startLimits = limits;
  startLimits.fileMb = FileMbWithin(writeBound, limits.fileMb);
  // The guards of the session (see below) are on unless a benchmark measures the run without them.
  const bool guarded = !unconfined && EnvironmentValue(kSessionGuardsVariable) != "off";
  // What velmaris (run as root) wrote into the working folder since the last run is the program user's to write too;
  // given before the write measure starts, whose change times this moves.
  if (!unconfined && !GiveToProgramUser(workingFolder, error, {folder_})) return false;
  std::optional<ProgramCgroup> group;
  if (!unconfined) group.emplace(limits);
  // Everything the program may write: its working folder and, confined, its session's part of the prefix (profile,
  // Windows temp, TMPDIR).
  const ProgramWrites writes(unconfined ? std::vector<std::string>{workingFolder}
                                        : std::vector<std::string>{workingFolder, session.folder});
  WriteWatch watch(writes, workingFolder, writeBound, guard);
  // What the program makes its session's server keep counts against its memory limit, bounded from before it starts.
  ServerMemoryBound serverMemory(guarded ? server.pid : 0, limits.memoryMb);
  // The session's profile and Windows temporary folders: what the program changes there would be there for the next
  // program of the session (its settings, a file it leaves for the next one to open), so a change ends the session.
  const ProfileFolders profileWrites(unconfined ? std::vector<std::string>{}
                                                : std::vector<std::string>{session.folder + "/u", session.folder + "/w"});
  // The session's processes before the program starts: those started later on its behalf (a service) are put under
  // its limits while it runs, and what it left in the session is judged by them when it has ended.
  std::vector<SessionProcess> sessionBefore;
  std::vector<int> limited;
  // A program whose input is a console reads the terminal side of a pseudo-terminal.
  std::optional<PseudoTerminal> console;
  if (output.consoleInput || output.userConsole) {
    console.emplace(output.userConsole ? output.limit : 0);
    if (!console->ok()) {
      error = console->error();
      return false;
    }
    child.InputFrom(console->TerminalFd());
    if (output.userConsole) child.OutputTo(console->TerminalFd());
  }
  if (unconfined) {
    std::vector<std::string> environment = WineEnvironment(prefix);
    if (output.plainEnvironment) std::erase_if(environment, IsCheckSetting);
    SetEntries(environment, output.environment);
    environment.push_back(guard.MarkEntry());
    if (!child.Start(argv, workingFolder, error, &environment)) return false;
  } else {
    CountWork("wine-run");
    if (guarded) sessionBefore = SessionProcessesOf(init);
    // The run's own settings on top of the session's (the sandbox's environment takes the later of two of a name).
    std::vector<std::string> ownEntries = output.environment;
    ownEntries.push_back(guard.MarkEntry());
    if (!StartInSession(child, init, programSandbox, arch, argv, &startLimits, &*group, ownEntries, guarded, error)) {
      error = "The program could not join the Wine session of " + session.folder + ": " + error;
      return false;
    }
  }
  BoundedOutput out(output.limit, output.onOut);
  BoundedOutput err(output.limit, output.onErr);
  // Input held open: at the time limit the program gets one line end (a pause, a getchar() then return) and a
  // short grace; one that ends within it waited for input.
  // Input given: it is written, then its end. A console: a line end is typed at the time limit.
  StdinFeeder lineEnd;
  bool lineEndGiven = false;
  const bool waitsForKeys = !output.input && (output.inputHeldOpen || console);
  if (output.input && !output.userConsole) {
    lineEnd.Start(child.ReleaseStdin(), *output.input);
  } else if (!output.inputHeldOpen || console) {
    child.CloseStdin();
  }
  // Copies of the output pipes, for what the processes the program leaves running print after it ended.
  const bool awaitsLeft = output.leftProcessWaitMs > 0;
  const UniqueFd outCopy(awaitsLeft && child.StdoutFd() >= 0 ? ::fcntl(child.StdoutFd(), F_DUPFD_CLOEXEC, 0) : -1);
  const UniqueFd errCopy(awaitsLeft && child.StderrFd() >= 0 ? ::fcntl(child.StderrFd(), F_DUPFD_CLOEXEC, 0) : -1);
  const auto start = std::chrono::steady_clock::now();
  SharedMemoryWatch sharedMemory(guarded ? child.Pid() : 0);
  // A user's console still being written at the time limit is read to its end: Wine's console writes a long output
  // slowly (each character on its own, more so on a busy machine), so the limit waits while the output keeps coming,
  // up to kConsoleWritingLimits times the limit; then, as for any program, a line end is typed, and a program that
  // has not ended within the grace after it is ended.
  const int runLimitMs = output.userConsole ? timeoutMs * kConsoleWritingLimits : timeoutMs;
  size_t consoleWritten = 0;
  auto consoleWrote = start;
  auto lineEndAt = start;
  bool endedAtLimit = false;
  const auto onTick = [&]() {
    if (watch.Tick() || sharedMemory.Tick() || serverMemory.Tick()) guard.EndTree();
    if (guarded) LimitStartedProcesses(init, sessionBefore, startLimits, &*group, limited);
    const auto now = std::chrono::steady_clock::now();
    if (output.userConsole && console->WrittenBytes() != consoleWritten) {
      consoleWritten = console->WrittenBytes();
      consoleWrote = now;
    }
    if (output.userConsole && lineEndGiven && !endedAtLimit && now - lineEndAt >= std::chrono::milliseconds(kInputGraceMs)) {
      endedAtLimit = true;
      guard.EndTree();
    }
    const bool writing = output.userConsole && now - consoleWrote < std::chrono::milliseconds(kConsoleWritingMs);
    if (!waitsForKeys || lineEndGiven || now - start < std::chrono::milliseconds(timeoutMs) ||
        (writing && now - start < std::chrono::milliseconds(runLimitMs))) {
      return;
    }
    lineEndGiven = true;
    lineEndAt = now;
    if (console) {
      // Wine's console does not end a read on the first Enter it is given: Enter twice.
      console->Type("\r\r");
    } else {
      lineEnd.Start(child.ReleaseStdin(), "\r\n");
    }
  };
  const DrainResult drained =
      child.Drain(waitsForKeys ? runLimitMs + kInputGraceMs : runLimitMs, kPollIntervalMs, onTick, true,
                  {[&out](std::string_view bytes) { out.Add(bytes); }, [&err](std::string_view bytes) { err.Add(bytes); }});
  lineEnd.Stop();
  child.CloseStdin();
  const bool endedByTimeOut =
      drained.end == DrainEnd::TimedOut || drained.end == DrainEnd::KillRefused || endedAtLimit;
  const bool serverEnded = !endedByTimeOut && (server.pid > 0 || init > 0) &&
                           SessionEndedUnder(serverWatch, server, drained.exitCode,
                                             PrefixEntry(unconfined ? prefix : session.prefix()));
  // What the console shows once the program ended is its output; what comes after, of the processes it left.
  size_t consoleEnd = 0;
  if (output.userConsole) {
    consoleEnd = endedByTimeOut || serverEnded ? std::string::npos
                                               : console->TitleSequenceAt(kConsoleLauncherEndTitle, kConsoleEndTitleMs);
    if (consoleEnd == std::string::npos) consoleEnd = console->SettledSize(kConsoleQuietMs);
  }
  LeftProcesses left;
  if (awaitsLeft && !endedByTimeOut) {
    left = AwaitLeftProcesses(guard, outCopy.get(), errCopy.get(), output.leftProcessWaitMs, output.limit);
  }
  const bool nothingLeft = left.names.empty() && !endedByTimeOut && !serverEnded;
  // The console's host ends by itself once the program and its launcher have, writing what its screen still held.
  if (output.userConsole && nothingLeft) AwaitConsoleHostEnd(guard, kConsoleHostEndMs);
  guard.EndTree();
  std::string screen;
  if (output.userConsole) {
    const std::string shown = console->Finish(kConsoleFinishMs);
    // Where the run left no process behind, all the console showed until it closed is the program's (the end title
    // and Wine's last sequences show no text): its end matters only to part the program's output from theirs, and a
    // look that came too soon or a title seen early can then cut nothing off.
    if (nothingLeft) consoleEnd = shown.size();
    screen = ConsoleTextAsWritten(ConsoleScreenText(std::string_view(shown).substr(0, std::min(consoleEnd, shown.size()))));
    if (!left.names.empty() && shown.size() > consoleEnd) {
      left.output += ConsoleTextAsWritten(ConsoleScreenText(std::string_view(shown).substr(consoleEnd)));
    }
    out.Add(screen);
  }
  // Nothing the program caused to start outlives its run: where no other program of the session runs, a session that
  // holds a process the program's run left (one started on its behalf, one that shed the run's mark), one of whose
  // own processes acted meanwhile (a thread of it ran or was started: a service registered, code of the program in
  // it, the session watch woken by a registry write such as a Run key) or ended (SessionLeftovers) is ended, every
  // process of it with it, before anything of the program's folder is read; its folder goes below, and the next
  // program gets a session made afresh.
  bool sessionLeft = false;
  bool alone = false;  // the session's lock held exclusively
  std::string serverChanged;  // a thread the session's server did not have before the run
  if (guarded) {
    inUse.Release();
    alone = inUse.Exclusive(0);
    if (alone) {
      // The runs that ended beside this one are judged with it, from the earliest look before them.
      const UnjudgedRuns judged = shared_->Judged(session.folder, {init, sessionBefore, profileWrites.start});
      ProfileFolders changes = profileWrites;
      changes.start = judged.start;
      const std::vector<SessionProcess> sessionAfter = SessionProcessesOf(init);
      const int serverId = SessionIdOf(server.pid);
      serverChanged = NewThreadsOf(judged.before, sessionAfter, serverId);
      const std::string leftovers = SessionLeftovers(judged.before, sessionAfter, {serverId}, kSessionWatchCommand);
      if (leftovers.find(kSessionWatchCommand) != std::string::npos) ++registryWrites_;
      sessionLeft = !leftovers.empty() || ProfileChanged(changes) || !SessionHoldingsGrown(session, init).empty();
      if (sessionLeft) EndSessionProcesses(session);
    } else {
      shared_->Keep(session.folder, {init, sessionBefore, profileWrites.start});
      inUse.Shared();
    }
  }
  const bool sharedMemoryFull = guarded && sharedMemory.Final();
  // A server grown by the program's requests keeps what it holds: its session is made afresh.
  const bool serverGrew = guarded && serverMemory.Final();
  // What the program wrote beyond its bound goes: from its working folder, and with its session's folder (a session
  // of the same programs is made afresh).
  // A file that reached the file size limit the write bound set went past the bound, even when the program removed it.
  const bool overWritten =
      watch.Final() || (!unconfined && FileLimitMetTheBound(startLimits.fileMb, limits.fileMb, drained.exitCode));
  if (overWritten) writes.RemoveWritten();
  // A disk others filled is the run's failure, not the program's: it is noted as a write that found no room, so the
  // caller (and the command that started this helper) stops naming the disk instead of judging the program.
  if (watch.FilledByOthers()) NoteWriteFailure(workingFolder, ENOSPC);
  if (!unconfined && (overWritten || sessionLeft || serverGrew)) {
    if (!alone) {
      inUse.Release();
      alone = inUse.Exclusive(kSessionRemovalWaitMs);
    }
    if (alone) {
      // The caller looks at the folders the program may write before they go (what it wrote there goes with them).
      LookBeforeSessionEnd();
      const auto changing = ChangingSessions();
      RemoveSession(session);
    }
  }
  std::string limitMet = overWritten ? watch.Reason() : std::string();
  if (limitMet.empty() && !serverChanged.empty()) limitMet = ServerChangedReason(serverChanged);
  if (limitMet.empty() && sharedMemoryFull) limitMet = SharedMemoryReason(limits, sharedMemory.byFiles());
  if (limitMet.empty() && serverGrew) limitMet = serverMemory.Reason();
  if (limitMet.empty() && !unconfined) limitMet = LimitReason(limits, drained.exitCode);
  if (limitMet.empty() && group && group->ok()) limitMet = group->Reason();
  if (!limitMet.empty()) err.Add(limitMet + "\n");
  // A stream cut at its bound says so where velmaris's findings go (the cut line alone stands among what the
  // program printed).
  const uint64_t outCut = out.CutBytes(), errCut = err.CutBytes();
  if (outCut > 0) err.Add(OutputCutNotice("standard output", output.limit, outCut) + "\n");
  if (errCut > 0) err.Add(OutputCutNotice("error output", output.limit, errCut) + "\n");
  if (unconfined) err.Add(UnconfinedRunNotice() + "\n");
  result.exitCode = drained.exitCode;
  result.timedOut = endedByTimeOut;
  result.waitedForInput = lineEndGiven && drained.end == DrainEnd::Exited && !endedAtLimit;
  // A program that ran past its limit without waiting for input (the grace given to it included) ran out of time.
  if (lineEndGiven && !result.waitedForInput) result.timedOut = true;
  result.out = out.Finish();
  result.err = err.Finish();
  result.leftRunning = std::move(left.names);
  result.lateOutput = std::move(left.output);
  if (limitMet.empty() && output.userConsole) {
    // Wine's own lines about the program (a crash, a failed start) are on the console.
    ExeRunResult seen = result;
    seen.err = screen;
    result.failure = WineFailureOf(seen, drained.exitCode);
  } else {
    result.failure = limitMet.empty() ? WineFailureOf(result, drained.exitCode) : limitMet;
  }
  if (result.failure.empty() && !endedByTimeOut && drained.signal > 0) result.failure = SignalEndText(drained.signal);
  if (output.plainEnvironment) result.err = WithoutWineDebugLines(result.err);
  // A session that ended under the program is the run's failure, whatever the program's exit code or Wine's words
  // about it; only a limit the program met comes first.
  if (limitMet.empty() && !result.timedOut && serverEnded) result.failure = kWineServerEndedFailure;
  if (!result.failure.empty() && result.exitCode == 0) result.exitCode = 1;
  // Runs that each ended while another still held the session left its judgement to the last to let it go.
  if (guarded && !alone) {
    inUse.Release();
    if (inUse.Exclusive(0)) {
      if (const std::optional<UnjudgedRuns> left = shared_->Pending(session.folder, init)) {
        ProfileFolders changes = profileWrites;
        changes.start = left->start;
        const std::vector<SessionProcess> after = SessionProcessesOf(init);
        const int serverId = SessionIdOf(server.pid);
        if (!SessionLeftovers(left->before, after, {serverId}, kSessionWatchCommand).empty() ||
            !NewThreadsOf(left->before, after, serverId).empty() || ProfileChanged(changes)) {
          LookBeforeSessionEnd();
          const auto changing = ChangingSessions();
          RemoveSession(session);
        }
      }
    }
  }
  return true;
}

bool ExeRunner::Run(const std::string& exePath, const std::vector<std::string>& args,
                    const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error,
                    const ExeRunOutput& output) {
  result = ExeRunResult{};
  const ExeArch arch = ExeArchOf(exePath);
  if (!Ready(arch, exePath, error)) return false;
  FirstAttemptOutput first(output);
  if (!RunOnce(arch, exePath, args, workingFolder, timeoutMs, first.streamed(), result, error)) return false;
  const std::string prefix = ExeRunnerArchPrefix(folder_, arch);
  // A run whose session was lost runs again in a fresh one, unless its caller already got some of its output.
  if (result.failure == kWineServerEndedFailure && !UnconfinedRunsAllowed() && (!output.onOut || result.out.empty())) {
    first.Drop();
    LookBeforeSessionEnd();
    EndSessionFor(exePath, workingFolder);
    FirstAttemptOutput fresh(output);
    if (!RunOnce(arch, exePath, args, workingFolder, timeoutMs, fresh.streamed(), result, error)) return false;
    fresh.Release();
    if (output.onErr) output.onErr(std::string(kSessionLostNotice) + "\n");
    result.err = std::string(kSessionLostNotice) + "\n" + result.err;
    return true;
  }
  if (result.failure.rfind(kStartFailure, 0) != 0) {
    first.Release();
    return true;
  }
  first.Drop();
  if (!UnconfinedRunsAllowed()) {
    return RunAgainConfined(arch, exePath, args, workingFolder, timeoutMs, output, result, error);
  }
  // Wine could not start the program in a prefix that starts programs: a start can fail for that one process (its
  // address space had no room where Wine must place its shared data), so it is made once more before it counts.
  if (PrefixStarts(prefix, arch)) return RunOnce(arch, exePath, args, workingFolder, timeoutMs, output, result, error);
  // The prefix cannot start a program (a damaged system file): it is made again, once, from the per-user prefix,
  // and that one too when its copy cannot start programs either; then the program runs again. Its sessions go with
  // it: what programs wrote there is looked at first.
  LookBeforeSessionEnd();
  if (!EnsureRunPrefix(prefix, arch, error, true)) return false;
  if (!PrefixStarts(prefix, arch)) {
    std::string user;
    if (!EnsureUserPrefix(arch, user, true) || !EnsureRunPrefix(prefix, arch, error, true)) {
      if (error.empty()) error = "Could not initialise the Wine prefix " + prefix + ".";
      return false;
    }
  }
  return RunOnce(arch, exePath, args, workingFolder, timeoutMs, output, result, error);
}

bool ExeRunner::RunAgainConfined(ExeArch arch, const std::string& exePath, const std::vector<std::string>& args,
                                 const std::string& workingFolder, int timeoutMs, const ExeRunOutput& output,
                                 ExeRunResult& result, std::string& error) {
  const auto startFailed = [&result] { return result.failure.rfind(kStartFailure, 0) == 0; };
  // A start can fail for that one process (its address space had no room where Wine must place its shared data):
  // once more in the same session, while it lives (the failed start may have left a process of the session that
  // ended it).
  if (SessionLives(arch, exePath, workingFolder)) {
    FirstAttemptOutput again(output);
    if (!RunOnce(arch, exePath, args, workingFolder, timeoutMs, again.streamed(), result, error)) return false;
    if (!startFailed()) {
      again.Release();
      return true;
    }
    again.Drop();
  }
  // The session cannot start programs: what an earlier program changed in it, or a damaged root prefix. Wine never
  // runs outside the sandbox to tell which (it would change the root prefix every session is made of): the session
  // is made afresh from the root prefix and the program runs there; what programs wrote in it is looked at first.
  LookBeforeSessionEnd();
  EndSessionFor(exePath, workingFolder);
  {
    FirstAttemptOutput fresh(output);
    if (!RunOnce(arch, exePath, args, workingFolder, timeoutMs, fresh.streamed(), result, error)) return false;
    if (!startFailed()) {
      fresh.Release();
      if (output.onErr) output.onErr(std::string(kSessionChangedNotice) + "\n");
      result.err = std::string(kSessionChangedNotice) + "\n" + result.err;
      return true;
    }
    fresh.Drop();
  }
  // A fresh session cannot start it either: the root prefix is made again, once, from the per-user prefix (and that
  // one too when needed), with its sessions, and the program runs again.
  LookBeforeSessionEnd();
  if (!EnsureRunPrefix(ExeRunnerArchPrefix(folder_, arch), arch, error, true)) return false;
  return RunOnce(arch, exePath, args, workingFolder, timeoutMs, output, result, error);
}

bool RunExe(const std::string& runnerFolder, const std::string& exePath, const std::vector<std::string>& args,
            const std::string& workingFolder, int timeoutMs, ExeRunResult& result, std::string& error,
            const ExeRunOutput& output) {
  return ExeRunner(runnerFolder).Run(exePath, args, workingFolder, timeoutMs, result, error, output);
}

bool StartExeRunnerSession(const std::string& runnerFolder, const std::string& programFolder, ExeArch arch,
                           std::string& error) {
  if (!PrepareExeRunner(runnerFolder, error, arch)) return false;
  if (UnconfinedRunsAllowed()) return true;
  // Its programs run from read-only copies of themselves (RunnableCopy).
  const std::string copies = ProgramCopiesFolder(runnerFolder, programFolder);
  if (!MakeFolders(copies)) {
    error = "Could not create the folder of program copies " + copies + ".";
    return false;
  }
  return StartSessionOf(runnerFolder, arch, programFolder, copies, error);
}

std::vector<std::string> ExeRunnerProgramFolders(const std::string& runnerFolder, const std::string& exePath,
                                                 const std::string& workingFolder) {
  const ExeArch arch = ExeArchOf(exePath);
  const std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
  if (UnconfinedRunsAllowed()) {
    return {workingFolder, prefix + "/drive_c/users", prefix + "/drive_c/windows/temp"};
  }
  const WineSession session = ProgramSessionOf(runnerFolder, arch, exePath, workingFolder).session;
  return {workingFolder, session.folder + "/u", session.folder + "/w", session.prefix(), session.tmp()};
}

void EndExeRunnerSessionFor(const std::string& runnerFolder, const std::string& exePath,
                            const std::string& workingFolder) {
  if (UnconfinedRunsAllowed()) return;
  const WineSession session = ProgramSessionOf(runnerFolder, ExeArchOf(exePath), exePath, workingFolder).session;
  InUseLock inUse(session.folder);
  if (inUse.Exclusive(kServerChangeWaitMs)) RemoveSession(session);
}

bool StartExeRunnerSessionFor(const std::string& runnerFolder, const std::string& exePath,
                              const std::string& workingFolder, std::string& error) {
  const ExeArch arch = ExeArchOf(exePath);
  if (!PrepareExeRunner(runnerFolder, error, arch)) return false;
  if (UnconfinedRunsAllowed()) return true;
  const std::string runFolder = RunFolderOf(runnerFolder, exePath, workingFolder);
  if (!MakeFolders(runFolder)) {
    error = "Could not create the folder " + runFolder + ".";
    return false;
  }
  return StartSessionOf(runnerFolder, arch, workingFolder, runFolder, error);
}

namespace {

bool StartSessionOf(const std::string& runnerFolder, ExeArch arch, const std::string& programFolder,
                    const std::string& copies, std::string& error) {
  const std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
  const std::string use = ConfinedUse(programFolder, copies);
  const WineSession session = SessionOf(prefix, arch, use);
  if (!MakeFolders(std::filesystem::path(session.folder).parent_path().string())) {
    error = "Could not create the Wine session folder " + session.folder + ".";
    return false;
  }
  InUseLock inUse(session.folder);
  if (!inUse.Exclusive(kServerChangeWaitMs)) {
    error = "The Wine session " + session.folder + " stayed in use.";
    return false;
  }
  const std::shared_lock<std::shared_timed_mutex> starting(Gate().starting);
  if (StartsClosed(error)) return false;
  if (LiveSession(session, prefix, use) != 0) return true;
  const SandboxSpec sandbox = SessionSandbox(session, prefix, programFolder, copies);
  return StartConfinedSession(session, prefix, arch, use, sandbox, error) != 0;
}

}  // namespace

void CloseExeRunnerStarts() {
  Gate().closed = true;
  if (Gate().starting.try_lock_for(std::chrono::seconds(30))) Gate().starting.unlock();
}

void EndExeRunnerServers(const std::string& runnerFolder, std::chrono::milliseconds lockWait) {
  const std::string sessions = runnerFolder + "/s";
  for (const FolderEntry& entry : ListFolder(sessions)) {
    if (entry.kind != PathKind::Folder) continue;
    const WineSession session{sessions + "/" + entry.name};
    const FileLock unused(session.lockPath(), lockWait);
    if (unused.opened() && !unused.held()) continue;
    RemoveSession(session);
  }
  for (const ExeArch arch : {ExeArch::Win64, ExeArch::Win32}) {
    const std::string prefix = ExeRunnerArchPrefix(runnerFolder, arch);
    if (!IsReady(prefix)) continue;
    // Another runner, in this process or another, still uses the server: the last one to finish ends it.
    // The wait lets a keeper's look at the lock pass.
    const FileLock unused(InUseLockPath(prefix), lockWait);
    if (unused.opened() && !unused.held()) continue;
    EndServer(prefix);
  }
}

}  // namespace velmaris
