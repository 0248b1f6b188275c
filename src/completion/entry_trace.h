#pragma once
// Which procedures a C program really runs. A coordinator can name its callees in code that never executes (inside
// `if (0)`, between `#if 0` and `#endif`, after its last `return`); only the program's own run tells. The trace
// builds the program's sources once more into 35_Completion/EntryTrace/program.exe (outside the Build folder, where
// programs write; a link found there stops the trace, naming what it points to) with every function's entry
// recorded (gcc -finstrument-functions and a generated recorder, entry_recorder.c, that appends a procedure's name
// to program.exe.entered.txt, named in full, the first time it is entered, after a first line "* started"), runs that build with the whole run's arguments under the
// exe runner, and compares the names it wrote with the procedures that must have run.

#include <future>
#include <string>
#include <vector>

namespace velmaris {

class ExeRunner;

/// What one traced run showed.
struct EntryTrace {
  bool ran = false;                       // the instrumented program was built and ran to its end
  std::string failure;                    // why it was not (build failure, no start, time-out), empty when it ran
  std::vector<std::string> neverEntered;  // the required procedures it did not enter, in the order given
};

/// The C procedures that must have run in the whole program: the open project's registry rows that are done
/// (Completed and later states) and `target`, each as its procedure name, in registry order.
std::vector<std::string> ProceduresThatMustRun(const std::string& target);

/// The Wine session in which the traced program will run, started on a thread of its own under `runner`'s folder
/// (WarmUpProgramRunner), so that the trace does not wait for its boot: start it as early as a trace is known to
/// come. The trace folder is made for it.
std::future<void> WarmUpEntryTrace(const ExeRunner& runner);

/// Builds the traced program from 40_Source with the project's MinGW compiler, runs it with `args` (60 s at most)
/// and reports which of `procedures` it never entered. A run that recorded nothing, not even its start, is made once
/// more, then fails naming its exit code. The build and the list of entered names stay in
/// 35_Completion/EntryTrace; `evidenceFile` receives one line per procedure ("entered" or "never entered").
EntryTrace TraceProcedureEntries(ExeRunner& runner, const std::vector<std::string>& args,
                                 const std::vector<std::string>& procedures, const std::string& evidenceFile);

}  // namespace velmaris
