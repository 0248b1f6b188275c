#pragma once
// The Model Test dialog of an endpoint provider with a model list: shows the saved result rows, runs a model-test
// pass in a child process (the program itself with `--run provider:model-test`), polls the child's progress file
// every 250 ms and picks the best tested model. One worker at a time (process-wide worker state); the worker never
// outlives the dialog.

#include <cstddef>
#include <string>

#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kModelTestResultsId = 1221;
inline constexpr int kModelTestStatusId = 1222;
inline constexpr int kModelTestRunId = 1223;
inline constexpr int kModelTestAutoSelectId = 1224;
inline constexpr int kModelTestCloseId = 1225;
inline constexpr int kModelTestTimerId = 1226;
inline constexpr int kModelTestPollMs = 250;
/// The longest status line the dialog shows, in bytes.
inline constexpr std::size_t kModelTestStatusMax = 240;

DialogSpec ModelTestDialogSpec(int index);

/// 0 without showing anything when the provider has no model list (or there is no desktop); otherwise runs the
/// dialog, cancels a worker that still runs afterwards and returns 1.
int ShowModelTestDialog(int index);

void ModelTestDialogCallback(DialogHost& dialog, const DialogMessage& message);

/// Starts the worker for provider `index`; 1 when the child was started, else 0 with the reason in `message`.
/// The provider's stored key is handed over in the child's own environment only.
int StartModelTestWorker(int index, std::string& message);
/// One timer tick: drains the child's output, shows the progress line and, once the child has ended, records the
/// outcome in the provider's status fields and saves the settings.
void PollModelTestWorker(DialogHost& dialog);
/// Ends a running child's process group (SIGTERM, SIGKILL after 1000 ms) and marks the progress "Canceled".
void CancelModelTestWorker();
/// Reads and drops what waits on the child's stdout and stderr (at most 4096 bytes each).
void DrainModelTestPipes();
/// Fills the result list box from the provider's result table.
/// Fills the list with the saved rows, each in words (ModelTestRowText); the header is left out.
void LoadSavedModelTestResults(DialogHost& dialog, int index);
/// One saved result row ("Provider|Model|Score|...") as a sentence: "model: score 97, usable yes, ...". A row with
/// fewer fields is shown as it is.
std::string ModelTestRowText(std::string_view row);

/// True while a worker was started and has not been collected.
bool ModelTestWorkerRunning();
/// The exit code of the last worker that ended: its own code, or 1 when it was canceled.
int LastModelTestWorkerExitCode();

namespace detail {
/// Runs `program` in place of the running executable as the worker (tests); empty restores the executable.
void SetModelTestWorkerProgram(std::string program);
}  // namespace detail

}  // namespace velmaris
