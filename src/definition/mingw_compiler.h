#pragma once
// The one helper for every MinGW compile of a project (the built-in builds through velmaris-probe, the rendered
// C tree, probes and fixture acceptance): which gcc a preset key uses (the 32-bit gcc for MINGW32 where this host
// runs 32-bit programs, else the 64-bit gcc) and the compile itself, every *.c of a folder in sorted order.

#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

struct MinGWCompiler {
  std::string gcc;   // the compiler to run
  std::string note;  // why a MINGW32 build uses the 64-bit compiler; empty otherwise
};

/// Exit code of a compile without any .c file.
inline constexpr int kMinGWNoSourcesExitCode = 2;
/// Exit code of a build whose output path holds what an earlier program left there (a folder, a link, a pipe) that
/// could not be removed: the build did not run, and the code is not at fault.
inline constexpr int kMinGWOutputLeftoverExitCode = 3;

/// Makes the output path of a build fresh: anything but a regular file there (a folder, a symbolic link, a pipe, a
/// device or a socket, which a program run from the build folder may have left and at which every later link
/// would fail) is removed. False, with the leftover named on `err` as an earlier program's, when it stays.
bool ClearLeftOutput(const std::string& outputPath, std::string& err);

/// True for MINGW32, MINGW32_INLINE_ASM, MINGW64 (trimmed, any case).
bool IsMinGWPresetKey(std::string_view presetKey);
/// The compiler of a MinGW preset key: the open project's preset CompilerExeFallback when its key matches, else
/// the stored preset's, else the Debian path. A 32-bit key uses the 64-bit compiler where this host cannot run
/// 32-bit programs, with the reason in `note`.
MinGWCompiler ProjectMinGWCompiler(std::string_view presetKey);

/// Compiles every *.c directly in `sourceFolder` (sorted by name) with `gcc` into `outputPath`, optionally with
/// -Wl,--no-insert-timestamp, the compiler's folder first on PATH. The first line of `out` names the compiler
/// and the output (and, for a main32.exe made by a 64-bit gcc, why). Returns the compiler's exit code, 2 when
/// the folder holds no .c file, 3 when the output path holds a leftover that cannot be removed (ClearLeftOutput),
/// 1 when the compiler cannot start or a *.c entry is not a regular file (a pipe, device or symbolic link, named on
/// `err`).
/// With `objectFolder` the objects stay there between builds (definition/mingw_object_cache.h) and only the
/// sources changed since (or whose included files, compiler or assembler changed) are compiled again; the program
/// and the printed messages are those of a full build. A program that does not link keeps none of the objects it
/// used. An object folder that is not a folder of its own (a symbolic link) is refused with a message on `err`, and
/// every source is compiled, as without it.
int RunMinGWCompile(const std::string& gcc, const std::string& sourceFolder, const std::string& outputPath,
                    bool noInsertTimestamp, std::string& out, std::string& err, const std::string& objectFolder = {});

/// One program built from C sources: each source compiled on its own (as many at once as the machine has cores)
/// with `compileFlags`, the objects linked in the order of `sources`, then `linkFlags`.
struct MinGWBuild {
  std::vector<std::string> sources;
  std::vector<std::string> compileFlags;  // given to every compile (include folders, instrumentation)
  std::vector<std::string> linkFlags;     // given to the link after the objects
  std::string output;
  /// Where objects are kept between builds (definition/mingw_object_cache.h); empty: none. Entries are keyed by
  /// the compile flags too, so builds with other flags may share the folder, but not at once with a whole-folder
  /// build of other sources.
  std::string objectFolder;
  /// The sources are every *.c of their folder: the folder's entries of other sources are removed.
  bool wholeFolder = false;
};

/// Builds `build` with `gcc` as RunMinGWCompile does (without its banner): the compilers' exit code, 1 when one
/// cannot start.
int RunMinGWBuild(const std::string& gcc, const MinGWBuild& build, std::string& out, std::string& err);

/// Runs `gcc` with the arguments (the compiler's folder first on PATH); its exit code, 1 when it cannot start.
int RunMinGWGcc(const std::string& gcc, const std::vector<std::string>& args, std::string& out, std::string& err);

/// For the programs `gcc` is about to build into `programFolder`: the exe runner of `runnerFolder` made ready for
/// their architecture (32-bit for an i686 compiler) and the Wine session in which they will run, with that folder as
/// their working folder, started on a thread of its own (StartExeRunnerSession), so that the first program does not
/// wait for the prefix and the session's start and boot after the build. Without a program folder only the runner
/// is made ready. A failure is not reported here: the first program makes the runner ready itself and says why it
/// cannot. Wait for the result before the build's folders may go; no future where no thread can be had.
std::future<void> WarmUpProgramRunner(const std::string& runnerFolder, const std::string& programFolder,
                                      const std::string& gcc);

}  // namespace velmaris
