#pragma once
// The native oracle of a C program built by the MinGW32 or MinGW64 preset: independently of what the provider
// claims, it runs the built program (Build/main32.exe or main64.exe) under the exe runner in five cases and writes
// 70_Readiness/IndependentBehavior/IndependentOracle.cfg in the form the other native oracle writes, bound to the
// behaviour manifest, the project version and the last attempt's candidate origin. The output of each case is kept
// beside it (positive_stdout.txt, positive_stderr.txt, positive_exitcode.txt, negative_output.txt and
// negative_word/shorter/longer/case_output.txt, edge_output.txt, integration_output.txt, determinism_output.txt;
// a run's standard error follows its standard output from a line of its own).
//
// The cases, for the whole program (the root target S000001 and the readiness run):
// - positive: the test command (SelectTestCommand, e.g. "main32.exe --self-test" through velmaris-probe) exits 0,
//   passes the result contract, prints no placeholder text, no line on either stream that reports a failed check
//   (FirstFailureReport; the definition's quoted texts are output) and every marker the definition names for the
//   whole run, with its letter case (ProgramExpectationsOf);
// - negative: wrong arguments drawn afresh for each check (DrawWrongArguments: an unknown option, a word, a shorter
//   and a longer form of the test command's argument, the argument in another letter case) are refused as the
//   definition states (its usage text for a wrong argument, the exit code it names); where it states none, each
//   ends with a non-zero exit code or prints a usage text that the whole run does not print (a program that
//   ignores its arguments prints the whole run's usage line too). No prompt or message names them before the
//   check; a refusal names the argument that was tried, and the oracle file lists them (WrongArguments);
// - edge: no argument ends by itself with an ordinary exit code (0 to 255) and prints something other than
//   placeholder text;
// - integration: the whole run ("--self-test" when the definition asks for a self-test, else no argument) exits 0
//   without placeholder text or a line that reports a failed check and prints every whole-run marker;
// - determinism: a second whole run gives the same exit code and byte-identical output;
// - command: each other command the definition names ("--version") runs on its own command line and shows what its
//   sentences say (RequirementCheckOf), with the exit code they name or 0;
// - persistence, where the definition rules out files: no run leaves or changes a file in the working folder;
// Every run has its input open and empty (a program that waits for it is refused: "The program waits for input"),
// and its standard output holds no control byte but tab and line ends. The whole run also shows each sentence about
// it as written: whole quoted lines, once, in the order "then" gives, the last line "ends with" names.
// - entry (once the five pass): a build of the same sources that records procedure entries (entry_trace.h), run
//   with the whole run's arguments, enters every procedure that is done and the target itself; a procedure named
//   only in code that never runs does not count (entry_trace.txt lists each procedure and whether it ran).
// For a target below the root the program is not whole yet (the root coordinator may still be its skeleton): the
// positive case is the target's own test (the leaf probe), and the program runs of the other cases must end by
// themselves with an ordinary exit code, without placeholder text, and repeat identically.
// Each run has one time limit (60 s); once a run of the whole program ran out of time, the cases that would run it
// again are not run. A failed oracle records its first failure (naming the stream and file of a failure report),
// the file that holds the failing case's output or stream (FailureOutput) and whether a run ran out of time
// (TimedOut).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stubs/output_markers.h"

namespace velmaris {

/// A C project on the MINGW32 or MINGW64 preset that none of the other oracles serve (not MiniBasic, the forms
/// library or a Linker32 project, not target-scoped, not the offline fixture).
bool IsNativeCOracleTarget();
/// The folder of the oracle file and of the case outputs.
std::string NativeCOracleFolder();
/// The output (standard output, then standard error) of the whole run of the last oracle.
std::string NativeCIntegrationOutputPath();
/// One wrong argument of the negative case: the argument, what kind it is (for the refusal that names it) and the
/// case file of its run.
struct WrongArgument {
  std::string text;
  std::string kind;
  std::string file;
};
/// The wrong arguments of one check, drawn with `seed`: an unknown option ("--" and six to ten letters), and where
/// the whole run has a test argument also a word of four to eight letters, a shorter form of the argument (cut to
/// one to one fewer than all its characters), a longer form (one to three letters added), the argument with
/// the letter case of some of its letters turned, and the argument without its dashes, with one dash and with a
/// slash.
std::vector<WrongArgument> DrawWrongArguments(std::string_view testArgument, std::uint64_t seed);
/// A seed from the system's random source, for a real check (each check draws its wrong arguments afresh).
std::uint64_t FreshOracleSeed();
/// Runs the five cases for `target` and writes the oracle file (OracleStatus Failed when a case failed). True when
/// every case passed; otherwise false with the first failing case's reason.
/// `evidence`, when given, receives the whole run and the runs with an unknown option and with none. `seed` draws
/// the wrong arguments (a test replays a draw with it); without it each check draws afresh.
bool WriteNativeCOracle(std::string_view target, bool wholeProgram, std::string& message,
                        ProgramRunEvidence* evidence = nullptr, std::optional<std::uint64_t> seed = std::nullopt);
/// The readiness follow-up for such a project: the behaviour manifest, the whole-program oracle bound to the active
/// target, and the ledger rows verified from the whole run's output (VerifyRequirementsFromOutput).
bool VerifyNativeCRequirements(std::string& message);

}  // namespace velmaris
