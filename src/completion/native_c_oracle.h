#pragma once
// The native oracle of a C program built by the MinGW32 or MinGW64 preset: independently of what the provider
// claims, it runs the built program (Build/main32.exe or main64.exe) under the exe runner and judges it only by the
// project's expected runs (20_Structure/26_Expected_Runs.txt, definition/expected_runs.h), written before any code
// existed, and by checks that need no reading of the definition's prose. It writes
// 70_Readiness/IndependentBehavior/IndependentOracle.cfg in the form the other native oracle writes, bound to the
// behaviour manifest, the project version and the last attempt's candidate origin, with each run's output beside it
// (a run's standard error follows its standard output from a line of its own).
//
// The cases, for the whole program (the root target S000001 and the readiness run):
// - positive: the test command (SelectTestCommand, "main32.exe --self-test" through velmaris-probe) exits 0,
//   passes the result contract, prints something and no placeholder text, and no line that reports a failed check
//   on a stream the test argument's expected run does not know whole (FirstFailureReport; the texts of the
//   expected runs are output); then the test argument's run once more with a console (a pseudo-terminal) as its
//   input, which must give its expected run too (a pause at a console waits there);
// - integration: each expected run exactly (its arguments, its input, its exit code, each block of each stream;
//   a stream with an EXACTLY block fails on any line it does not allow, in any language), made in the program's
//   folder and again from another folder (drawn names, none of the usual ones) without the checks' own settings
//   (WINEDEBUG, WINEDLLOVERRIDES); a run that ends with 0 also reports no failed check on a stream it does not
//   know whole. A refusal names the run and its first line that failed, and the run, with what the program
//   printed, is kept for the next coding attempt (NativeCRefusedRunPath);
// - negative: wrong arguments drawn afresh for each check (DrawWrongArguments) and never one a command of the
//   definition or an expected run names; where an expected run refuses an argument (REFUSED ARGUMENT), each is
//   refused as that run is (its exit code, its lines with the drawn argument in place of its own), else each
//   ends normally; the first runs elsewhere too and must give the same;
// - edge: no argument ends by itself with an exit code of 0 to 255 (an expected run without arguments decides
//   instead);
// - determinism: each expected run gave the same exit code and output in both places;
// - files, where the expected runs say "FILES: none": no run, the first included, leaves or changes a file in any
//   folder the program may write (its working folders, its user profile and temporary folders);
// - entry (once the others pass): a build of the same sources that records procedure entries (entry_trace.h), run
//   with the test argument, enters every procedure that is done and the target itself.
// Every run has its input open and empty unless its expected run gives input lines (a program that waits for it
// is refused: "The program waits for input"); its standard output holds no control byte but tab and line ends.
// Without readable expected runs the whole program is refused, naming the file and the way on (the structure stage
// writes them). For a target below the root the program is not whole yet: the positive case is the target's own
// test (the leaf probe), and the runs with the test argument, an unknown option and none must end by themselves
// with an ordinary exit code, without placeholder text, and repeat identically.
// Each run has one time limit (60 s); once a run ran out of time, the runs that would repeat it are not made. A
// failed oracle records its first failure, the file that holds the failing run's output (FailureOutput) and
// whether a run ran out of time (TimedOut).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stubs/productive_evidence.h"

namespace velmaris {

/// The environment entry that sets how many runs of one check are made at once (a number; 1: one after another,
/// as the benchmark that measures what running them at once gains does). Unset: as many as there are processors.
inline constexpr const char* kOracleRunsAtOnceVariable = "VELMARIS_ORACLE_RUNS_AT_ONCE";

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
/// the letter case of some of its letters turned, the argument without its dashes, with one dash and with a
/// slash, and its common aliases (for "--self-test": "--selftest", "--self_test", "-t", "test", "-T").
std::vector<WrongArgument> DrawWrongArguments(std::string_view testArgument, std::uint64_t seed);
/// A seed from the system's random source, for a real check (each check draws its wrong arguments afresh).
std::uint64_t FreshOracleSeed();
/// The run the last check refused, for the next coding attempt: the refusal, the expected run as written and what
/// the program printed; no file when the last check refused no expected run.
std::string NativeCRefusedRunPath();
/// The names the last check drew (the folders of its runs made elsewhere, its wrong arguments), as its oracle file
/// keeps them: a refusal that quotes them is the same fault whatever was drawn (RefusalReasonKey). Empty when no
/// oracle file is there.
std::vector<std::string> NativeCOracleDrawnNames();
/// Runs the cases for `target` and writes the oracle file (OracleStatus Failed when a case failed). True when
/// every case passed; otherwise false with the first failing case's reason.
/// `evidence`, when given, receives each expected run as it was made. `seed` draws the wrong arguments and the
/// folders elsewhere (a test replays a draw with it); without it each check draws afresh.
bool WriteNativeCOracle(std::string_view target, bool wholeProgram, std::string& message,
                        std::vector<ExpectedRunEvidence>* evidence = nullptr,
                        std::optional<std::uint64_t> seed = std::nullopt);
/// The readiness follow-up for such a project: the behaviour manifest, the whole-program oracle bound to the active
/// target, and the ledger rows verified from the expected runs (VerifyRequirementsFromExpectedRuns).
bool VerifyNativeCRequirements(std::string& message);

}  // namespace velmaris
