#pragma once
// Small C programs for the tests of the native C oracle: a program built from what it does for --self-test, for any
// other argument and for no argument, the definition whose markers the correct one prints, and the helpers that
// build it with MinGW and put velmaris-probe beside the sandbox's executable.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "definition/mingw_compiler.h"
#include "stubs/acceptance_ledger.h"
#include "foundation/text_helpers.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"

namespace velmaris {

inline constexpr const char* kMinGW64Gcc = "/usr/bin/x86_64-w64-mingw32-gcc";

/// An approved definition naming three markers: the quoted greeting, PASS and the quoted "Usage".
inline constexpr const char* kGreeterDefinition =
    "Print the greeting \"Hello from Velmaris\", compute 2 + 3 and report PASS.\r\n"
    "Command: --self-test prints a \"Usage\" line.";

/// The acceptance ledger of the greeter: the two definition lines and a structure line checked by the whole run's
/// exit code (or `third` in its place), each Pending and mapped to `graphNodes`.
inline std::string GreeterLedger(std::string_view graphNodes = "",
                                 const char* third = "Subsystem: Core self-test that exits with code 0") {
  const char* rows[] = {"Print the greeting \"Hello from Velmaris\", compute 2 + 3 and report PASS.",
                        "Command: --self-test prints a \"Usage\" line.", third};
  std::string ledger = AcceptanceLedgerHeader();
  for (int n = 1; n <= 3; ++n) {
    ledger += "\r\n" + BuildAcceptanceLedgerRow(RequirementIdText(n), "Acceptance",
                                                "10_Definition\\12_Approved_Description.txt", n, rows[n - 1],
                                                "E2E test passes when this acceptance condition is observed.", "E2E",
                                                graphNodes, graphNodes, "Pending", "", "0");
  }
  return ledger;
}

/// The greeter's expected runs: the self-test's whole output, an unknown option refused with exit code 2 and the
/// usage line on standard error, and no argument printing the usage line.
inline constexpr const char* kGreeterExpectedRuns =
    "RUN 1: the self-test passes\r\n"
    "SHOWS: REQ-000001, REQ-000003\r\n"
    "ARGS: --self-test\r\n"
    "INPUT: none\r\n"
    "EXIT: 0\r\n"
    "STDOUT EXACTLY:\r\n"
    "| Usage: main --self-test\r\n"
    "| Hello from Velmaris\r\n"
    "| 2 + 3 = 5\r\n"
    "| PASS\r\n"
    "STDERR EXACTLY:\r\n"
    "END RUN\r\n"
    "\r\n"
    "RUN 2: an unknown option is refused\r\n"
    "SHOWS: REQ-000002\r\n"
    "ARGS: --bogus\r\n"
    "INPUT: none\r\n"
    "REFUSED ARGUMENT\r\n"
    "EXIT: 2\r\n"
    "STDOUT EXACTLY:\r\n"
    "STDERR EXACTLY:\r\n"
    "| Usage: main --self-test\r\n"
    "END RUN\r\n"
    "\r\n"
    "RUN 3: no argument prints the usage line\r\n"
    "SHOWS: REQ-000002\r\n"
    "ARGS:\r\n"
    "INPUT: none\r\n"
    "EXIT: 0\r\n"
    "STDOUT EXACTLY:\r\n"
    "| Usage: main --self-test\r\n"
    "END RUN\r\n";

/// Where a project keeps its expected runs.
inline constexpr const char* kExpectedRunsFile = "20_Structure/26_Expected_Runs.txt";

// The correct program's parts.
inline constexpr const char* kGreeterSelfTest =
    "puts(\"Usage: main --self-test\"); puts(\"Hello from Velmaris\"); printf(\"2 + 3 = %d\\n\", 2 + 3); "
    "puts(2 + 3 == 5 ? \"PASS\" : \"FAIL\"); return 0;";
inline constexpr const char* kGreeterUnknown = "fputs(\"Usage: main --self-test\\n\", stderr); return 2;";
inline constexpr const char* kGreeterNone = "puts(\"Usage: main --self-test\"); return 0;";

inline std::string GreeterProgram(std::string_view selfTest = kGreeterSelfTest,
                                  std::string_view unknown = kGreeterUnknown, std::string_view none = kGreeterNone) {
  return "#include <io.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <windows.h>\n"
         "int main(int argc, char **argv) {\n"
         "  if (argc == 2 && strcmp(argv[1], \"--self-test\") == 0) { " + std::string(selfTest) + " }\n"
         "  if (argc > 1) { " + std::string(unknown) + " }\n"
         "  " + std::string(none) + "\n}\n";
}

/// MinGW, Wine and the build folder (for velmaris-probe) are there.
inline bool CanBuildAndRunMinGW() {
  return GetPathKind(kMinGW64Gcc) == PathKind::File && GetPathKind(WineLoader(ExeArch::Win64)) == PathKind::File &&
         std::getenv("VELMARIS_BUILD_DIR") != nullptr;
}

/// Links the built velmaris-probe into `folder` (the sandbox's executable folder); nothing outside ctest.
inline void LinkProbeInto(const std::string& folder) {
  const char* build = std::getenv("VELMARIS_BUILD_DIR");
  if (build == nullptr) return;
  std::error_code error;
  std::filesystem::create_symlink(std::filesystem::path(build) / "velmaris-probe",
                                  std::filesystem::path(folder) / "velmaris-probe", error);
}

/// Compiles every .c of `sourceFolder` into `program`; the compiler's messages on failure.
inline std::string BuildMinGWProgram(const std::string& sourceFolder, const std::string& program,
                                     const char* gcc = kMinGW64Gcc) {
  std::string out;
  std::string err;
  CreateFolder(ParentFolder(program));
  return RunMinGWCompile(gcc, sourceFolder, program, false, out, err) == 0 ? std::string() : out + err;
}

}  // namespace velmaris
