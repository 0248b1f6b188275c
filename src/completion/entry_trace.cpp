#include "completion/entry_trace.h"

#include <algorithm>
#include <future>
#include <unordered_set>

#include "completion/completion_workspace.h"
#include "definition/mingw_compiler.h"
#include "definition/mingw_object_cache.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr int kTraceTimeoutMs = 60000;
constexpr std::string_view kEnteredSuffix = ".entered.txt";
// The recorder's first line, written when the program enters its first function: no procedure name starts with '*'.
constexpr std::string_view kStartLine = "* started";

// The trace's own folder lies in the completion workspace, outside the Build folder where the program writes
// when it runs: no program can replace it by a link before velmaris builds and runs the traced program there.
std::string TraceFolder() { return JoinPath(CompletionFolder(), "EntryTrace"); }

/// Makes the trace's folder; false with `failure` naming it (and what it points to, for a link) when something
/// other than a folder of its own stands there.
bool MakeTraceFolder(const std::string& folder, std::string& failure) {
  if (GetPathKindNoFollow(folder) == PathKind::Missing) MakeFolderTree(folder);
  const PathKind kind = GetPathKindNoFollow(folder);
  if (kind == PathKind::Folder) return true;
  const std::string link = LinkTarget(folder);
  failure = link.empty() ? "Could not create " + folder + "."
                         : "The entry trace's folder " + folder + " is a symbolic link to " + link + ".";
  return false;
}

/// `text` as the body of a C string literal: quotes and backslashes escaped, bytes outside printable ASCII octal.
std::string CStringBody(std::string_view text) {
  std::string body;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      body += '\\';
      body += c;
    } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
      body += c;
    } else {
      const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7))};
      body.append(digits, sizeof digits);
    }
  }
  return body;
}

/// The Windows path (drive Z:, the whole file system) of a file of the trace's folder, as Wine's programs name it.
std::string WindowsPathOf(const std::string& path) { return "Z:" + ReplaceAll(path, "/", "\\"); }

/// The *.c files directly in 40_Source, sorted by name (the order of the ordinary build).
std::vector<std::string> ProgramSources() {
  std::vector<std::string> sources;
  const std::string folder = SourceFolder();
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, "*.c")) {
      sources.push_back(JoinPath(folder, entry.name));
    }
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

/// The first line of the compiler's messages that says error, else its first line.
std::string FirstErrorLine(const std::string& messages) {
  const std::vector<std::string> lines = SplitLines(messages);
  for (const std::string& line : lines) {
    if (LowerText(line).find("error") != std::string::npos) return Trim(line);
  }
  return lines.empty() ? std::string() : Trim(lines.front());
}

EntryTrace Failed(std::string failure) {
  EntryTrace trace;
  trace.failure = std::move(failure);
  return trace;
}

/// The C text of the recorder for `procedures`, which appends each procedure's name to `enteredFile` (a Windows
/// path) the first time the procedure is entered.
std::string EntryRecorderSource(const std::vector<std::string>& procedures, const std::string& enteredFile) {
  // The program exports its functions (-Wl,--export-all-symbols), so the recorder finds each procedure's address by
  // its name and needs no declaration of it: a procedure the program lacks simply never counts as entered. Every
  // function entry of the program comes here, so the addresses are sorted once and searched, and once every
  // procedure has been entered an entry costs one comparison.
  std::string names;
  for (const std::string& name : procedures) names += "    \"" + name + "\",\n";
  const std::string count = std::to_string(procedures.size());
  return "/* Records which procedures of the program are entered (generated for the entry trace). */\n"
         "#include <stdint.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n\n"
         // The two Windows functions it calls are declared here: <windows.h> alone takes the compiler about a
         // second, which the whole instrumented build would wait for. The file it writes is named in full: the
         // program may run from a read-only copy of itself, so nothing is written beside its image.
         "typedef struct vl_module *VL_MODULE;\n"
         "typedef void (*VL_PROC)(void);\n"
         "__declspec(dllimport) VL_MODULE __stdcall GetModuleHandleA(const char *name);\n"
         "__declspec(dllimport) VL_PROC __stdcall GetProcAddress(VL_MODULE module, const char *name);\n"
         "static const char vl_trace_file[] = \"" + CStringBody(WindowsPathOf(enteredFile)) + "\";\n\n"
         "#define VL_TRACE_COUNT " + count + "\n"
         "#define VL_NO_TRACE __attribute__((no_instrument_function))\n"
         "static const char *const vl_trace_names[VL_TRACE_COUNT + 1] = {\n" + names + "    0};\n"
         "struct vl_trace_entry { uintptr_t address; int index; };\n"
         "static struct vl_trace_entry vl_trace_table[VL_TRACE_COUNT + 1];\n"
         "static int vl_trace_size;\n"
         "static int vl_trace_left = -1;\n"
         "static unsigned char vl_trace_entered[VL_TRACE_COUNT + 1];\n"
         // What the recorder calls may enter instrumented code again (an inline wrapper of a C library function):
         // such an entry is not recorded.
         "static int vl_trace_busy;\n\n"
         "VL_NO_TRACE static void vl_trace_write(const char *name) {\n"
         "    FILE *file = fopen(vl_trace_file, \"a\");\n"
         "    if (file == NULL) return;\n"
         "    fprintf(file, \"%s\\n\", name);\n"
         "    fclose(file);\n"
         "}\n\n"
         "VL_NO_TRACE static int vl_trace_compare(const void *a, const void *b) {\n"
         "    uintptr_t x = ((const struct vl_trace_entry *)a)->address;\n"
         "    uintptr_t y = ((const struct vl_trace_entry *)b)->address;\n"
         "    return x < y ? -1 : x > y;\n"
         "}\n\n"
         "VL_NO_TRACE static void vl_trace_prepare(void) {\n"
         "    VL_MODULE self = GetModuleHandleA(NULL);\n"
         "    int i;\n"
         "    vl_trace_write(\"" + std::string(kStartLine) + "\");\n"
         "    for (i = 0; i < VL_TRACE_COUNT; ++i) {\n"
         "        VL_PROC address = GetProcAddress(self, vl_trace_names[i]);\n"
         "        if (address == NULL) continue;\n"
         "        vl_trace_table[vl_trace_size].address = (uintptr_t)address;\n"
         "        vl_trace_table[vl_trace_size].index = i;\n"
         "        ++vl_trace_size;\n"
         "    }\n"
         "    qsort(vl_trace_table, (size_t)vl_trace_size, sizeof vl_trace_table[0], vl_trace_compare);\n"
         "    vl_trace_left = vl_trace_size;\n"
         "}\n\n"
         "VL_NO_TRACE void __cyg_profile_func_enter(void *function, void *site) {\n"
         "    struct vl_trace_entry key;\n"
         "    const struct vl_trace_entry *found;\n"
         "    (void)site;\n"
         "    if (vl_trace_busy || vl_trace_left == 0) return;\n"
         "    vl_trace_busy = 1;\n"
         "    if (vl_trace_left < 0) vl_trace_prepare();\n"
         "    key.address = (uintptr_t)function;\n"
         "    found = bsearch(&key, vl_trace_table, (size_t)vl_trace_size, sizeof key, vl_trace_compare);\n"
         "    if (found != NULL && !vl_trace_entered[found->index]) {\n"
         "        vl_trace_entered[found->index] = 1;\n"
         "        --vl_trace_left;\n"
         "        vl_trace_write(vl_trace_names[found->index]);\n"
         "    }\n"
         "    vl_trace_busy = 0;\n"
         "}\n\n"
         "VL_NO_TRACE void __cyg_profile_func_exit(void *function, void *site) {\n"
         "    (void)function;\n"
         "    (void)site;\n"
         "}\n";
}

/// Runs the traced build in `folder` and reads the names it recorded into `lines`; the reason when it could not run,
/// ended by a fault (a crash, a limit) or recorded nothing at all, not even its start. Such a run is made once more
/// first: the whole run of the same sources has already ended well, and one traced run can be lost to the machine
/// (a full disk, a session ended under it).
std::string RunTracedProgram(ExeRunner& runner, const std::string& exe, const std::vector<std::string>& args,
                             const std::string& folder, const std::string& entered, std::vector<std::string>& lines) {
  constexpr int kTries = 2;
  ExeRunResult result;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    RemoveFile(entered);
    result = ExeRunResult{};
    std::string error;
    if (!runner.Run(exe, args, folder, kTraceTimeoutMs, result, error)) {
      return "the build that records procedure entries could not start: " + error;
    }
    if (result.timedOut) {
      return "the build that records procedure entries did not end within " +
             std::to_string(kTraceTimeoutMs / 1000) + " s.";
    }
    lines = SplitLines(ReadTextFile(entered));
    const bool started = std::any_of(lines.begin(), lines.end(),
                                     [](const std::string& line) { return Trim(line) == kStartLine; });
    if (started && result.failure.empty()) return {};
  }
  if (!result.failure.empty()) return "the build that records procedure entries ended: " + result.failure;
  std::string why = "the build that records procedure entries recorded nothing, not even its start (exit code " +
                    std::to_string(result.exitCode) + ")";
  const std::vector<std::string> errLines = SplitLines(Trim(result.err));
  if (!errLines.empty()) why += "; its last line of error output: " + Trim(errLines.back());
  return why + ".";
}

}  // namespace

std::vector<std::string> ProceduresThatMustRun(const std::string& target) {
  std::vector<std::string> procedures;
  for (const std::string& row : ReadStubRegistryDataRows()) {
    const std::string id = Trim(StubRegistryField(row, kStubIdColumn));
    if (id.empty()) continue;
    if (!IsCompletionDone(StubRegistryField(row, kCompletionStateColumn)) && !SameTextIgnoringCase(id, Trim(target))) {
      continue;
    }
    procedures.push_back(StubProcedureName(id, StubRegistryField(row, kStubNameColumn)));
  }
  return procedures;
}

std::future<void> WarmUpEntryTrace(const ExeRunner& runner) {
  const std::string folder = TraceFolder();
  std::string failure;
  if (!MakeTraceFolder(folder, failure)) return {};  // the trace says why
  return WarmUpProgramRunner(runner.folder(), folder, ProjectMinGWCompiler(ActivePresetKey()).gcc);
}

EntryTrace TraceProcedureEntries(ExeRunner& runner, const std::vector<std::string>& args,
                                 const std::vector<std::string>& procedures, const std::string& evidenceFile) {
  const std::string folder = TraceFolder();
  const std::string recorder = JoinPath(folder, "entry_recorder.c");
  const std::string exe = JoinPath(folder, "program.exe");
  const std::string entered = exe + std::string(kEnteredSuffix);
  std::string failure;
  if (!MakeTraceFolder(folder, failure)) return Failed(failure);
  RemoveFile(exe);
  if (!WriteTextFileAtomic(recorder, EntryRecorderSource(procedures, entered))) {
    return Failed("Could not write " + recorder + ".");
  }
  const std::vector<std::string> sources = ProgramSources();
  if (sources.empty()) return Failed("No C source files in " + SourceFolder() + ".");
  // Every function entry calls the recorder; the program exports its functions so the recorder finds them by name.
  // The instrumented objects are kept between traces like those of the ordinary build.
  MinGWBuild build;
  build.sources = sources;
  build.sources.push_back(recorder);
  build.compileFlags = {"-finstrument-functions"};
  build.linkFlags = {"-Wl,--export-all-symbols"};
  build.output = exe;
  build.objectFolder = MinGWFlagsObjectFolder(SourceFolder(), build.compileFlags);
  std::string out, err;
  if (RunMinGWBuild(ProjectMinGWCompiler(ActivePresetKey()).gcc, build, out, err) != 0 || !FileExists(exe)) {
    return Failed("the build that records procedure entries failed: " + FirstErrorLine(err + out));
  }
  std::vector<std::string> lines;
  if (const std::string why = RunTracedProgram(runner, exe, args, folder, entered, lines); !why.empty()) {
    return Failed(why);
  }
  std::unordered_set<std::string> seen;
  for (const std::string& line : lines) seen.insert(Trim(line));
  EntryTrace trace;
  trace.ran = true;
  std::string evidence;
  for (const std::string& name : procedures) {
    const bool ran = seen.count(name) > 0;
    if (!ran) trace.neverEntered.push_back(name);
    evidence += name + (ran ? " entered" : " never entered") + "\r\n";
  }
  if (!WriteTextFileAtomic(evidenceFile, evidence)) {
    trace.ran = false;
    trace.failure = "Could not write " + evidenceFile + ".";
  }
  return trace;
}

}  // namespace velmaris
