#include "completion/entry_trace.h"

#include <algorithm>
#include <unordered_set>

#include "definition/mingw_compiler.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/exe_runner.h"
#include "platform/files.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr int kTraceTimeoutMs = 60000;
constexpr std::string_view kEnteredSuffix = ".entered.txt";

std::string TraceFolder() { return JoinPath(BuildFolder(), "vl_entry_trace"); }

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

std::string EntryRecorderSource(const std::vector<std::string>& procedures) {
  // The program exports its functions (-Wl,--export-all-symbols), so the recorder finds each procedure's address by
  // its name and needs no declaration of it: a procedure the program lacks simply never counts as entered.
  std::string names;
  for (const std::string& name : procedures) names += "    \"" + name + "\",\n";
  const std::string count = std::to_string(procedures.size());
  return "/* Records which procedures of the program are entered (generated for the entry trace). */\n"
         "#include <stdio.h>\n#include <string.h>\n#include <windows.h>\n\n"
         "#define VL_TRACE_COUNT " + count + "\n"
         "static const char *const vl_trace_names[VL_TRACE_COUNT + 1] = {\n" + names + "    0};\n"
         "static void *vl_trace_addresses[VL_TRACE_COUNT + 1];\n"
         "static unsigned char vl_trace_entered[VL_TRACE_COUNT + 1];\n"
         "static int vl_trace_ready;\n\n"
         "__attribute__((no_instrument_function)) static void vl_trace_write(const char *name) {\n"
         "    char path[MAX_PATH + 32];\n"
         "    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);\n"
         "    FILE *file;\n"
         "    if (length == 0 || length >= MAX_PATH) return;\n"
         "    strcpy(path + length, \"" + std::string(kEnteredSuffix) + "\");\n"
         "    file = fopen(path, \"a\");\n"
         "    if (file == NULL) return;\n"
         "    fprintf(file, \"%s\\n\", name);\n"
         "    fclose(file);\n"
         "}\n\n"
         "__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void *function, void *site) {\n"
         "    int i;\n"
         "    (void)site;\n"
         "    if (!vl_trace_ready) {\n"
         "        HMODULE self = GetModuleHandleA(NULL);\n"
         "        for (i = 0; i < VL_TRACE_COUNT; ++i) {\n"
         "            vl_trace_addresses[i] = (void *)GetProcAddress(self, vl_trace_names[i]);\n"
         "        }\n"
         "        vl_trace_ready = 1;\n"
         "    }\n"
         "    for (i = 0; i < VL_TRACE_COUNT; ++i) {\n"
         "        if (vl_trace_entered[i] || vl_trace_addresses[i] == NULL || vl_trace_addresses[i] != function) "
         "continue;\n"
         "        vl_trace_entered[i] = 1;\n"
         "        vl_trace_write(vl_trace_names[i]);\n"
         "    }\n"
         "}\n\n"
         "__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void *function, void *site) {\n"
         "    (void)function;\n"
         "    (void)site;\n"
         "}\n";
}

EntryTrace TraceProcedureEntries(ExeRunner& runner, const std::vector<std::string>& args,
                                 const std::vector<std::string>& procedures, const std::string& evidenceFile) {
  const std::string folder = TraceFolder();
  const std::string recorder = JoinPath(folder, "entry_recorder.c");
  const std::string exe = JoinPath(folder, "program.exe");
  const std::string entered = exe + std::string(kEnteredSuffix);
  if (!MakeFolderTree(folder)) return Failed("Could not create " + folder + ".");
  DeleteFileIfAny(entered);
  DeleteFileIfAny(exe);
  if (!WriteTextFileAtomic(recorder, EntryRecorderSource(procedures))) {
    return Failed("Could not write " + recorder + ".");
  }
  std::vector<std::string> compile = {"-finstrument-functions"};
  const std::vector<std::string> sources = ProgramSources();
  if (sources.empty()) return Failed("No C source files in " + SourceFolder() + ".");
  compile.insert(compile.end(), sources.begin(), sources.end());
  compile.insert(compile.end(), {recorder, "-Wl,--export-all-symbols", "-o", exe});
  std::string out, err;
  if (RunMinGWGcc(ProjectMinGWCompiler(ActivePresetKey()).gcc, compile, out, err) != 0 || !FileExists(exe)) {
    return Failed("the build that records procedure entries failed: " + FirstErrorLine(err + out));
  }
  ExeRunResult result;
  std::string error;
  if (!runner.Run(exe, args, folder, kTraceTimeoutMs, result, error)) {
    return Failed("the build that records procedure entries could not start: " + error);
  }
  if (result.timedOut) {
    return Failed("the build that records procedure entries did not end within " +
                  std::to_string(kTraceTimeoutMs / 1000) + " s.");
  }
  std::unordered_set<std::string> seen;
  for (const std::string& line : SplitLines(ReadTextFile(entered))) seen.insert(Trim(line));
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
