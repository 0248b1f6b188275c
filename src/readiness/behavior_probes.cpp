/*
 * Decides whether a built project behaves as its kind of target should, by running the generated
 * program or reading the files its earlier runs left behind. RunBehaviorProbes picks one probe
 * from the target and source family; a failed probe puts its reason in the message and returns
 * false. The probes share the evidence folder: RunProbe captures output there, and some checks
 * also read test_stdout.txt and test_stderr.txt, which no probe here writes, so the tests must
 * have run first. The remaining checks judge source text, the stub registry and the program graph
 * without starting a program.
 */
#include "readiness/behavior_probes.h"

#include <chrono>
#include <thread>

#include "completion/completion_text.h"
#include "completion/coding_prompt.h"
#include "completion/generated_source.h"
#include "completion/toolchain_commands.h"
#include "definition/expected_runs.h"
#include "definition/mingw_compiler.h"
#include "foundation/pe_image.h"
#include "foundation/process_runner.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/result_contracts.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "providers/provider_dispatch.h"
#include "readiness/readiness_files.h"
#include "stubs/completion_metadata.h"
#include "stubs/csv_data_records.h"
#include "stubs/program_graph.h"
#include "stubs/program_graph_freeze.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

using detail::ContainsText;

// Limit for one command, two minutes; a probe that compiles, links and runs gets it three times
// over.
constexpr int kProbeTimeoutMs = 120000;
// Searched for in result.txt as read, not in its upper-case copy. The four entries match the array
// size HoldsEveryLine takes, so a fifth needs a change there too.
constexpr const char* kMiniBasicContract[] = {"VELMARIS_MINIBASIC_OK", "SUM=15", "MIN=2", "MAX=8"};
constexpr const char* kTableContract[] = {"VELMARIS_TABLE_OK", "ROWS=4", "TOTAL=42", "MAX=17"};

// Returns false so that a check can set its message and leave in one statement.
bool Fail(std::string& message, std::string text) {
  message = std::move(text);
  return false;
}

std::string Evidence(std::string_view file) { return JoinPath(ReadinessEvidenceFolder(), file); }

// Callers must search this with upper-case phrases, since the whole description is upper-cased.
std::string UpperDescription() { return UpperText(ReadTextFile(ApprovedDescriptionPath())); }

// The exit code starts at -1, so a run that never fills it in equals neither 0 nor the 7 the
// linker probe expects.
struct ProbeRun {
  int exitCode = -1;
  std::string error;
};

/// Runs the command in the Build folder, capturing into <capture>_stdout.txt, _stderr.txt and _exitcode.txt of
/// the evidence folder.
ProbeRun RunProbe(const std::string& command, std::string_view capture) {
  ProbeRun run;
  MakeFolderTree(ReadinessEvidenceFolder());
  MakeBuildFolder();
  const std::string base(capture);
  RunCommandCapture(BuildFolder(), command, Evidence(base + "_stdout.txt"), Evidence(base + "_stderr.txt"),
                    Evidence(base + "_exitcode.txt"), run.exitCode, run.error, kProbeTimeoutMs);
  return run;
}

/// The command that runs a Windows program through the exe runner's helper (`velmaris-probe run-exe`), which picks
/// the program's architecture and never reports a crash or a failed start as exit code 0.
std::string ExeCommand(const std::string& exe, const std::string& arguments) {
  // Only the program path is quoted here; the arguments go in as given, so callers quote each of
  // theirs.
  std::string command = ShellQuote(ProbeExecutablePath()) + " run-exe " + ShellQuote(exe);
  if (!arguments.empty()) command += " " + arguments;
  return command;
}

// Checks up to 50 times, 100 ms apart, so it gives up after about five seconds. It reports
// nothing, so the caller has to test for the file again afterwards.
void WaitForFile(const std::string& path) {
  for (int check = 0; check < 50 && !FileExists(path); ++check) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Proves the generated linker by its product: a tiny C program is compiled to an object, linked by
// the generated linker, checked as a PE32 image and then run. Passing needs both the header checks
// of ValidateLinkerOutputImage and the exit code 7, because a well-formed header alone does not
// show that the linked code runs.
bool LinkerProbe(std::string& message) {
  const std::string build = BuildFolder();
  // A PowerBASIC linker stands beside its source, while other families leave main32.exe in the
  // Build folder.
  const std::string linker =
      ActiveSourceFamily() == "PB" ? JoinPath(SourceFolder(), "00_PBMAIN.EXE") : JoinPath(build, "main32.exe");
  const std::string source = JoinPath(build, "vl_linker32_probe.c");
  const std::string object = JoinPath(build, "vl_linker32_probe.obj");
  const std::string image = JoinPath(build, "vl_linker32_probe_linked.exe");
  if (FileExists(linker)) {
    MakeBuildFolder();
    // The value 7 differs from the usual 0 of success, so a program that merely ends normally does
    // not pass.
    if (!WriteTextFileAtomic(source, "int main(void){return 7;}\r\n")) {
      return Fail(message, "Could not write " + source + ".");
    }
    // An image left by an earlier run would otherwise pass the checks below even if this link
    // wrote nothing.
    DeleteFileIfAny(image);
    // Asks for the 32-bit compiler by name whatever preset is active, because the linker under
    // test takes 32-bit objects.
    const std::string gcc = ProjectMinGWCompiler("MINGW32").gcc;
    const ProbeRun compile =
        RunProbe(ShellQuote(gcc) + " -c " + ShellQuote(source) + " -o " + ShellQuote(object), "probe_compile");
    if (compile.exitCode != 0) {
      return Fail(message, "Readiness could not compile fresh PE32 return-7 probe object. " + compile.error);
    }
    // The same two paths are given twice, as "object|image" in this file beside the linker and as
    // command-line arguments, so a linker that reads either one can find them.
    const std::string arguments = JoinPath(ParentFolder(linker), "vl_linker32_args.txt");
    if (!WriteTextFileAtomic(arguments, object + "|" + image + "\r\n")) {
      return Fail(message, "Could not write " + arguments + ".");
    }
    const ProbeRun link =
        RunProbe(ExeCommand(linker, ShellQuote(object) + " -o " + ShellQuote(image)), "behavior");
    if (link.exitCode != 0) return Fail(message, "Readiness could not link fresh PE32 return-7 probe. " + link.error);
    // An image that still does not exist after the wait is reported by ValidateLinkerOutputImage
    // just below.
    WaitForFile(image);
  }
  if (!ValidateLinkerOutputImage(image, message)) return false;
  const ProbeRun linked = RunProbe(ExeCommand(image, ""), "linked");
  if (linked.exitCode != 7) {
    return Fail(message, "Generated PE32 linked probe did not run with expected exit code 7. Actual exit code: " +
                             std::to_string(linked.exitCode) + ". " + linked.error);
  }
  const std::string testOut = UpperText(ReadTextFile(Evidence("test_stdout.txt")));
  if (ContainsText(testOut, "INVALID PE32") || ContainsText(testOut, "GENERATED CLI SKELETON")) {
    return Fail(message, "PE32 linker readiness output still reports invalid/skeleton behavior.");
  }
  return true;
}

// Runs the generated compiler on one expression and looks for signs of its stages and the right
// value in the collected output. The order matters: old results are deleted first, then the
// program runs, then the exit code, placeholder words, result.txt and stage names are checked, so
// the message names the earliest of these that fails.
bool CompilerProbe(std::string& message) {
  const std::string build = BuildFolder();
  const std::string exe = JoinPath(build, "main32.exe");
  if (!FileExists(exe)) return Fail(message, "Compiler readiness cannot find generated executable: " + exe);
  const std::string copy = JoinPath(build, "vl_compiler_behavior_stdout.txt");
  const std::string result = JoinPath(build, "result.txt");
  DeleteFileIfAny(copy);
  DeleteFileIfAny(result);
  // The expression tests precedence: 2+3*4 is 2+12=14, while plain left-to-right evaluation would
  // give 5*4=20.
  const ProbeRun run = RunProbe(ExeCommand(exe, ShellQuote("2+3*4")), "behavior");
  // Copied before the exit code is looked at, so the output of a failed run is kept in the Build
  // folder as well.
  if (!WriteTextFileAtomic(copy, ReadTextFile(Evidence("behavior_stdout.txt")))) {
    return Fail(message, "Could not write " + copy + ".");
  }
  if (run.exitCode != 0) {
    return Fail(message, "Compiler behavior probe failed with exit code " + std::to_string(run.exitCode) + ". " +
                             run.error);
  }
  // The stage names and the 14 may come from any of these four texts. The line breaks keep the end
  // of one from joining the start of the next into a false match.
  const std::string evidence = UpperText(ReadTextFile(copy) + "\r\n" + ReadTextFile(result) + "\r\n" +
                                         ReadTextFile(Evidence("test_stdout.txt")) + "\r\n" +
                                         ReadTextFile(Evidence("test_stderr.txt")));
  if (ContainsText(evidence, "GENERATED CLI SKELETON") || ContainsText(evidence, "PLACEHOLDER") || ContainsText(evidence, "TODO")) {
    return Fail(message, "Compiler readiness output still reports skeleton, placeholder, or TODO behavior.");
  }
  const std::string description = UpperDescription();
  // result.txt is required only when the approved description names it or its OK marker; otherwise
  // the collected output is enough.
  if (ContainsText(description, "RESULT.TXT") || ContainsText(description, "VELMARIS_MINICOMPILER_OK")) {
    WaitForFile(result);
    if (!FileExists(result)) {
      return Fail(message, "Compiler readiness requires result.txt but it was not created: " + result +
                               ". Stdout-only proof is not enough.");
    }
    const std::string resultText = UpperText(ReadTextFile(result));
    if (!ContainsText(resultText, "VELMARIS_MINICOMPILER_OK") || !ContainsText(resultText, "VALUE=14")) {
      return Fail(message,
                  "Compiler readiness result.txt does not contain VELMARIS_MINICOMPILER_OK and VALUE=14. Stdout-only "
                  "proof is not enough.");
    }
  }
  if (!ContainsText(evidence, "LEXER") || !ContainsText(evidence, "PARSER")) {
    return Fail(message, "Compiler readiness output does not prove lexer and parser execution.");
  }
  if (!ContainsText(evidence, "CODE GENERATOR") && !ContainsText(evidence, "CODEGEN") && !ContainsText(evidence, "IR")) {
    return Fail(message, "Compiler readiness output does not prove code generation or IR execution.");
  }
  if (!ContainsText(evidence, "14")) {  // VALUE=14 and RESULT=14 both contain it
    return Fail(message, "Compiler readiness output does not prove deterministic expression result 14.");
  }
  return true;
}

// Presence is enough: the order of the lines and any extra text between them do not matter.
bool HoldsEveryLine(std::string_view text, const char* const (&lines)[4]) {
  for (const char* line : lines) {
    if (!ContainsText(text, line)) return false;
  }
  return true;
}

// Does not start the program; it judges the result.txt already in the source folder. The broad
// checks (ownership, empty, placeholder, generic text) come before the result contract and the two
// fixed contracts. Those two are tested separately, so a description naming both markers needs
// both sets of lines.
bool PowerBasicProbe(std::string& message) {
  if (!CheckPowerBasicOutputOwnership(message)) return false;
  const std::string path = JoinPath(SourceFolder(), "result.txt");
  if (!FileExists(path)) return Fail(message, "PowerBASIC runtime did not create result.txt.");
  const std::string text = ReadTextFile(path);
  if (TrimView(text).empty()) return Fail(message, "PowerBASIC runtime created an empty result.txt.");
  const std::string upper = UpperText(text);
  if (ContainsText(upper, "TODO") || ContainsText(upper, "PLACEHOLDER")) {
    return Fail(message, "PowerBASIC runtime result.txt still contains placeholder text.");
  }
  // The blank before READY, or its place at the very start, keeps a word such as "ALREADY" from
  // counting.
  if (ContainsText(upper, " READY") || upper.rfind("READY", 0) == 0 || ContainsText(upper, "COMPLETED")) {
    return Fail(message, "PowerBASIC runtime result.txt contains generic ready/completed text instead of domain output.");
  }
  message.clear();
  if (!CheckResultContract(text, message)) return false;
  const std::string description = UpperDescription();
  if (ContainsText(description, "VELMARIS_MINIBASIC_OK") && !HoldsEveryLine(text, kMiniBasicContract)) {
    return Fail(message, "PowerBASIC runtime result.txt does not satisfy the approved MiniBasic output contract.");
  }
  if (ContainsText(description, "VELMARIS_TABLE_OK") && !HoldsEveryLine(text, kTableContract)) {
    return Fail(message,
                "PowerBASIC runtime result.txt does not satisfy the approved table statistics output contract.");
  }
  return true;
}

/// The checks of an image a generated PE32 linker produced, after the size floor: the message of the first that
/// fails (ending in ": " for the path), or empty. Four-byte fields count as signed values.
std::string LinkerImageFailure(std::string_view bytes) {
  // Signed 64-bit, so that the sums and comparisons with header fields below cannot wrap around.
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (size < 64) return "Unable to read generated PE32 DOS header: ";
  if (bytes.substr(0, 2) != "MZ") return "Generated linker output does not start with MZ DOS signature: ";
  PeHeaders h;
  // The result is held until the offset and signature have been tested, so that those faults get
  // their own messages.
  const bool read = ReadPeHeaders(bytes, h);
  // Read as signed, an offset of 0xFFFFFFFF becomes -1 and fails the lower limit of 64, the length
  // of the DOS header.
  const int64_t pe = static_cast<int32_t>(h.peOffset);
  if (pe < 64 || size < pe + 4) return "Generated linker output has invalid PE header offset: ";
  // The length is given because the literal holds zero bytes; without it the view would end after
  // "PE".
  if (bytes.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return "Generated linker output does not contain a valid PE signature: ";
  }
  // Room for the 4-byte signature, the 20-byte COFF header, a 224-byte optional header and one
  // 40-byte section header. With the PE header at 128 the file needs at least 416 bytes.
  if (!read || size < pe + 4 + 20 + 224 + 40) {
    return "Generated PE32 output image is missing COFF, optional, or section headers: ";
  }
  if (h.machine != 0x014C) return "Generated PE32 output is not i386 machine type 0x014C: ";
  if (h.sectionCount < 1) return "Generated PE32 output has no sections: ";
  if (h.optionalHeaderSize < 224) return "Generated PE32 output has too small optional header: ";
  if ((h.characteristics & 0x0002) == 0) return "Generated PE32 output is not marked as an executable image: ";
  // The earlier size test assumed 224 bytes; a header that declares more has to fit by its own
  // declared size.
  if (size < pe + 4 + 20 + h.optionalHeaderSize) return "Unable to read generated PE32 optional header: ";
  if (h.magic != 0x10B) return "Generated PE output is not PE32 optional-header magic 0x010B: ";
  if (static_cast<int32_t>(h.sizeOfCode) < 512) return "Generated PE32 output has too small SizeOfCode: ";
  if (h.entryPoint == 0) return "Generated PE32 output has no entry point RVA: ";
  const int64_t sizeOfImage = static_cast<int32_t>(h.sizeOfImage);
  // The upper limit grows with the file: a 4,096-byte image may claim at most 262,144 bytes in
  // memory.
  if (sizeOfImage < 512 || sizeOfImage > 64 * size) return "Generated PE32 output has implausible SizeOfImage: ";
  if (h.majorSubsystemVersion < 4) return "Generated PE32 output has too small MajorSubsystemVersion: ";
  if (static_cast<int32_t>(h.rvaAndSizesCount) < 16) return "Generated PE32 output has too few data directories: ";
  if (h.firstSectionName.empty()) return "Unable to read generated PE32 first section header: ";
  const size_t first = h.firstSectionName.find_first_not_of(' ');
  if (first == std::string::npos) return "Generated PE32 first section header has no name: ";
  // Widened before adding, so the sum cannot overflow 32 bits. Raw data at 1,024 with size 4,096
  // ends at 5,120 and needs a file at least that long.
  if (static_cast<int64_t>(static_cast<int32_t>(h.sectionRawPointer)) + static_cast<int32_t>(h.sectionRawSize) > size) {
    return "Generated PE32 first section raw data extends beyond file length: ";
  }
  return {};
}

}  // namespace

// The order of the tests decides the probe. The offline fixture is judged from its captured test
// output alone, and a linker target goes to LinkerProbe before the family is looked at, so a
// PowerBASIC linker never reaches PowerBasicProbe. A target that fits no case passes without a
// probe.
bool RunBehaviorProbes(std::string& message) {
  if (IsOfflineTargetFixture()) {
    const std::string output =
        UpperText(ReadTextFile(Evidence("test_stdout.txt")) + ReadTextFile(Evidence("test_stderr.txt")));
    if (!ContainsText(output, "ISO_MODULA2_X86_ACCEPTANCE=PASS")) {
      return Fail(message, "Offline target fixture acceptance output is missing.");
    }
    return true;
  }
  const std::string family = ActiveSourceFamily();
  if (IsLinker32Target()) return LinkerProbe(message);
  if (family == "C" && IsCompilerX32Target()) return CompilerProbe(message);
  if (family == "PB") return PowerBasicProbe(message);
  return true;
}

// Applies the 4,096-byte floor first and leaves the header fields to LinkerImageFailure, whose
// texts end in ": " so that the path can be appended. The message is left as it was on success.
bool ValidateLinkerOutputImage(std::string_view path, std::string& message) {
  const std::string file(path);
  if (file.empty() || !FileExists(file)) return Fail(message, "PE32 linker test did not create output image: " + file);
  std::string bytes;
  if (!ReadFileBytes(ToDiskPath(file), bytes)) return Fail(message, "Unable to open generated PE32 output image: " + file);
  if (bytes.size() < 4096) return Fail(message, "Generated PE32 output image is too small: " + file);
  const std::string failure = LinkerImageFailure(bytes);
  if (!failure.empty()) return Fail(message, failure + file);
  return true;
}

// Keeps file output in the leaves that own it. An owner may write result.txt but not through a
// rooted path; another leaf may not contain the file statements searched for below. It applies
// only to PowerBASIC projects whose description names result.txt or one of the two OK markers.
bool CheckPowerBasicOutputOwnership(std::string& message) {
  if (ActiveSourceFamily() != "PB") return true;
  const std::string description = UpperDescription();
  if (!ContainsText(description, "RESULT.TXT") && !ContainsText(description, "VELMARIS_TABLE_OK") &&
      !ContainsText(description, "VELMARIS_MINIBASIC_OK")) {
    return true;
  }
  for (const std::string& row : ReadStubRegistryDataRows()) {
    // A row with child ids is no leaf and is not checked.
    if (!TrimView(StubRegistryField(row, kChildIdsColumn)).empty()) continue;
    const std::string id = StubRegistryField(row, kStubIdColumn);
    const std::string name = StubRegistryField(row, kStubNameColumn);
    const std::string text = ReadGeneratedProcedureText(StubProcedureName(id, name));
    const std::string upper = UpperText(text);
    if (ClassifyOutputOwner(row)) {
      if (HasRootedResultPath(text)) {
        return Fail(message, "PowerBASIC output ownership violated: output leaf " + id + " " + name +
                                 " writes result.txt outside the execution folder.");
      }
    } else if (ContainsText(upper, "RESULT.TXT") || ContainsText(upper, "OPEN ") || ContainsText(upper, "PRINT #") ||
               ContainsText(upper, "WRITE #")) {
      return Fail(message, "PowerBASIC output ownership violated: non-output leaf " + id + " " + name +
                               " performs file/output I/O.");
    }
  }
  return true;
}

// A text search, not a parse: the C test needs the bracket directly after the name, in any letter
// case. Families other than C and PB only need the source file to exist.
bool CheckEntrypoint(std::string& message) {
  const std::string path = RootSourcePath();
  if (path.empty() || !FileExists(path)) return Fail(message, "Main source is missing.");
  const std::string upper = UpperText(ReadTextFile(path));
  const std::string family = ActiveSourceFamily();
  if (family == "C" && !ContainsText(upper, "MAIN(")) return Fail(message, "C entry point does not define main(...).");
  if (family == "PB" && !ContainsText(upper, "PBMAIN")) return Fail(message, "PowerBASIC entry point does not define PBMAIN.");
  return true;
}

// Asks for "usage" in the test output only where nothing else covers it: C linker and compiler
// targets, presets other than the two MinGW ones, and projects with expected runs pass at once.
bool CheckHelpUsageOutput(std::string_view testOutput) {
  if (ActiveSourceFamily() == "C" && (IsLinker32Target() || IsCompilerX32Target())) return true;
  const std::string key = UpperTrim(ActivePresetKey());
  if (key != "MINGW32" && key != "MINGW64") return true;
  // A program with expected runs prints what they say, and the oracle checked every one of them: its self-test
  // need not name a usage text the definition does not give it.
  ExpectedRunsParse runs;
  if (LoadProjectExpectedRuns(runs)) return true;
  return ContainsText(UpperText(testOutput), "USAGE");
}

// Goes from the cheapest evidence to the most detailed: the graph file, its frozen flag, a pending
// level, then the single nodes and stubs. Unlike the probes, it also sets the message on success.
bool CheckProgramGraphCompletion(std::string& message) {
  const std::string prefix = "ProgramGraph completion gate failed: ";
  const std::string graph = ProgramGraphCsvPath();
  if (graph.empty() || !FileExists(graph)) return Fail(message, prefix + "graph is missing.");
  // A frozen flag that is absent reads as "No", so the gate stays shut until it is written.
  if (NormalizeYesNo(IniRead(ProgramGraphRuntimePath(), "ProgramGraph", "GraphFrozen", "No"), "No") != "Yes") {
    return Fail(message, prefix + "graph is not frozen.");
  }
  const int32_t pending = ReadPendingVerifyLevel();
  if (pending > 0) return Fail(message, prefix + "pending level " + std::to_string(pending) + " is not verified.");
  std::string syncMessage;
  // Must come before the records are read, since the loop below judges CodeCompleted from the
  // graph file on disk.
  if (!SyncProgramGraphFromRegistry(syncMessage)) return Fail(message, prefix + syncMessage);
  for (const std::string& record : CsvDataRecords(ReadCsvFile(graph))) {
    const std::string completed = CsvField(record, 16);
    if (NormalizeYesNo(completed, "No") != "Yes") {
      return Fail(message, prefix + "graph node " + CsvField(record, 1) + " " + CsvField(record, 4) +
                               " has CodeCompleted=" + completed + ".");
    }
  }
  // A second pass over the registry itself, limited to execution graph stubs; one without a
  // recorded state counts as "NotStarted".
  for (const std::string& row : ReadStubRegistryDataRows()) {
    if (UpperTrim(StubRegistryField(row, kStubTypeColumn)) != "EXECUTIONGRAPH") continue;
    const std::string state = NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn, "NotStarted"));
    if (!IsCompletionDone(state)) {
      return Fail(message, prefix + StubRegistryField(row, kStubIdColumn) + " " +
                               StubRegistryField(row, kStubNameColumn) + " is " + state + ".");
    }
  }
  message = "ProgramGraph completion gate passed.";
  return true;
}

// Finds the first S followed by six digits, in any letter case, and returns it in upper case. In
// "tests000123" the first s is followed by a t, so the scan moves on to the second and gives
// "S000123". Neighbouring characters are not checked, so "S1234567" gives "S123456"; the result is
// empty when nothing fits.
std::string ExtractStubId(std::string_view text) {
  const std::string upper = UpperText(text);
  // Stopping seven characters before the end keeps the digit loop, which reads up to at + 6,
  // inside the text.
  for (size_t at = 0; at + 7 <= upper.size(); ++at) {
    if (upper[at] != 'S') continue;
    bool digits = true;
    for (size_t i = 1; i <= 6 && digits; ++i) digits = upper[at + i] >= '0' && upper[at + i] <= '9';
    if (digits) return upper.substr(at, 7);
  }
  return {};
}

}  // namespace velmaris
