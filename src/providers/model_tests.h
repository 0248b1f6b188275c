#pragma once
// Model tests of the endpoint providers with a model list (LM Studio, DeepSeek, Agnes AI): four small probes per
// listed model through the normal provider request, a scored result row per tested model in
// Config/ModelTests/<KEY>-ModelTests.psv, the report of the last run, a progress record that a polling window
// reads, and the auto selection of the best-scoring model. The three files are replaced whole and atomically.

#include <string>
#include <string_view>

namespace velmaris {

inline constexpr std::string_view ModelTestsHeader =
    "Provider|Model|Score|Usable|LastTested|TaskScore|ContextScore|MaxContextChars|Notes";

/// Probe numbers: 1 exact line, 2 patch format, 3 review verdict, 4 context of a given size.
inline constexpr int kModelTestProbeExact = 1;
inline constexpr int kModelTestProbePatch = 2;
inline constexpr int kModelTestProbeReview = 3;
inline constexpr int kModelTestProbeContext = 4;

/// The application root + Config/ModelTests, and the provider's result table, last-run report and progress
/// record in it.
std::string ModelTestsFolder();
std::string ModelTestsResultPath(int index);
std::string ModelTestsLastPath(int index);
std::string ModelTestsProgressPath(int index);

/// Replaces the progress record ([ModelTest] Status, CurrentModel, Completed, Total, Detail, Updated) atomically,
/// creating the folder first; false when the write failed.
bool WriteModelTestProgress(int index, std::string_view status, std::string_view currentModel, int completed,
                            int total, std::string_view detail);

/// Field 2 of a result row; empty when the row has fewer than two "|".
std::string ModelTestRowModel(std::string_view row);
/// Field 3 of a result row as a rounded number; 0 when the row has fewer than three "|".
int ModelTestRowScore(std::string_view row);
/// True when the provider's result table holds a row for the model (trimmed, letter case ignored).
bool HasModelTestRow(int index, std::string_view model);

/// The models to test, one per line: the locked model for LM Studio, else the provider's model list (refreshed
/// once when it is blank). False for providers without a model list or when no list could be had; `list` then
/// holds the refresh message, if any.
bool ModelTestCandidates(int index, std::string& list);

/// The probe's prompt (`size` is the nominal context size of probe 4); empty for any other probe number.
std::string ModelTestProbePrompt(int probe, int size);
/// True when the cleaned, upper-cased answer holds what the probe asks for; never for another probe number.
bool CheckModelTestAnswer(int probe, std::string_view answer);

/// One probe with up to three attempts; `detail` says how it went.
bool RunModelTestProbe(int index, int probe, int size, std::string& detail);
/// All probes on one model with the provider's model switched to it for the duration; returns the score.
int ScoreModelTests(int index, std::string_view model, std::string& row);
/// Tests the provider's listed models (only those without a row unless `retestAll`); returns the number tested,
/// 1 when nothing needed testing, 0 when the run could not start or failed.
int RunModelTests(int index, bool retestAll, std::string& report);
/// Sets the provider's model to the best-scoring tested one and saves the settings (LM Studio: only reports the
/// locked model). `text` is the model or the reason for refusing.
bool AutoSelectModel(int index, std::string& text);

}  // namespace velmaris
