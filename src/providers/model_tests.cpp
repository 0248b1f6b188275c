/*
 * Rates the models of a provider by sending them small probes and keeps the results as one row per
 * test in a text table. RunModelTests builds the list of models to test, ScoreModelTests turns the
 * probe results of one model into a row, and AutoSelectModel later picks the best row and saves
 * that model as the configured one. A model is tested by putting its name into the shared provider
 * record for the duration of its scoring, so other requests to that provider in the meantime would
 * use it too. Progress and report files are rewritten along the way.
 */
#include "providers/model_tests.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/config_text.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/run_error.h"
#include "platform/environment.h"
#include "providers/answer_cleaning.h"
#include "providers/endpoint_models.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

constexpr int kMaxListLines = 10000;
constexpr int kAttempts = 3;
// Both the first size and the step, so the probes run at 8192, 16384, 24576 and 32768.
constexpr int kFirstContextSize = 8192;
constexpr int kLastContextSize = 32768;
constexpr int kContextPointsPerSize = 8;
constexpr int kContextScoreCap = 35;
// The three task probes give 65 points together, so a model also needs one context size to be
// usable: 65 + 8 = 73. With all four sizes (32 points) it may fail any one task, since even
// without the patch probe it has 40 + 32 = 72.
constexpr int kUsableScore = 70;

// A task probe adds its points in full or not at all; a failed one adds its note to the row
// instead.
struct TaskProbe {
  int probe;
  int points;
  std::string_view failureNote;
};
constexpr TaskProbe kTaskProbes[] = {
    {kModelTestProbeExact, 20, "exact failed; "},
    {kModelTestProbePatch, 25, "patch failed; "},
    {kModelTestProbeReview, 20, "review failed; "},
};

std::string ProviderFile(int index, std::string_view suffix) {
  return JoinPath(ModelTestsFolder(), ProviderKeyOf(index) + std::string(suffix));
}

/// The lines of a list or table as the walks see them: at most 10000, ending at the first empty line.
std::vector<std::string> WalkLines(std::string_view text) {
  // An empty line is the end of the data and not a gap: in "a", "", "b" only "a" is seen. Models
  // or rows below such a line are ignored by the tests and by the selection.
  std::vector<std::string> lines;
  for (std::string& line : SplitLines(text)) {
    if (static_cast<int>(lines.size()) >= kMaxListLines || TrimLine(line).empty()) break;
    lines.push_back(std::move(line));
  }
  return lines;
}

bool IsHeaderRow(std::string_view line) { return UpperTrim(line).starts_with("PROVIDER|"); }

/// The models that already have a row, trimmed and upper-cased.
std::unordered_set<std::string> TestedModels(std::string_view table) {
  // Upper-casing makes the comparison ignore case, so lookups must pass their model through
  // UpperTrim as well.
  std::unordered_set<std::string> models;
  for (const std::string& line : WalkLines(table)) {
    if (!IsHeaderRow(line)) models.insert(UpperTrim(ModelTestRowModel(line)));
  }
  return models;
}

/// The result table as text that ends with a line break, so that a row can be appended.
std::string ReadResultTable(int index) {
  // A blank table starts with the header alone. Nothing is written here; the file changes only
  // when RunModelTests has a row to store.
  std::string table = ReadTextFile(ModelTestsResultPath(index));
  if (TrimLine(table).empty()) return std::string(ModelTestsHeader) + "\r\n";
  if (!table.ends_with("\r\n")) table += "\r\n";
  return table;
}

std::string ContextProbeText(int size) {
  std::string text = "CTX_BEGIN_SENTINEL";
  // One block of 40 characters stands for 64 units of size, so 8192 gives 128 blocks or 5120
  // characters, and 32768 gives 512 blocks. The numbers are padded to six digits, which keeps the
  // blocks equally long.
  const int blocks = size / 64;
  text.reserve(text.size() + static_cast<std::size_t>(blocks) * 40 + 20);
  for (int i = 1; i <= blocks; ++i) {
    std::string number = std::to_string(i);
    if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
    text += " block" + number + "-Velmaris-context-probe-data";
  }
  return text + " CTX_END_SENTINEL";
}

/// Puts the provider's configured model back when a scoring ends, however it ends.
class ModelNameRestorer {
 public:
  // Keeps a reference to the shared record but a copy of the name, and so must be created before
  // the name is changed. The destructor also runs when a probe throws.
  explicit ModelNameRestorer(int index) : record_(Provider(index)), saved_(record_.ModelName.str()) {}
  ~ModelNameRestorer() { record_.ModelName = saved_; }
  // A copy would write the saved name back a second time, at the end of its own life.
  ModelNameRestorer(const ModelNameRestorer&) = delete;
  ModelNameRestorer& operator=(const ModelNameRestorer&) = delete;

 private:
  ProviderSettings& record_;
  std::string saved_;
};

// ModelTestRowModel and ModelTestRowScore find the model as the second field and the score as the
// third, so new fields belong after these. The notes come last.
std::string ResultRow(int index, std::string_view model, int score, int taskScore, int contextScore,
                      int maxContext, std::string_view notes) {
  return ProviderKeyOf(index) + "|" + std::string(model) + "|" + std::to_string(score) + "|" +
         (score >= kUsableScore ? "yes" : "no") + "|" + TimeStampText() + "|" + std::to_string(taskScore) + "|" +
         std::to_string(contextScore) + "|" + std::to_string(maxContext) + "|" + std::string(notes);
}

/// Ends a run that could not go on: the reason is the report, progress "Failed", and the report is kept.
int FailRun(int index, std::string& report, std::string_view reason, bool writeLastRun) {
  // Replaces the report, including any SKIP lines gathered so far, and returns 0, which
  // RunModelTests passes on as its count. Without `writeLastRun` the report file of the previous
  // run stays as it was.
  report = std::string(reason);
  WriteModelTestProgress(index, "Failed", "", 0, 0, reason);
  if (writeLastRun) WriteReportFile(ModelTestsLastPath(index), report);
  return 0;
}

}  // namespace

std::string ModelTestsFolder() { return JoinPath(AppRoot(), "Config/ModelTests"); }
std::string ModelTestsResultPath(int index) { return ProviderFile(index, "-ModelTests.psv"); }
std::string ModelTestsLastPath(int index) { return ProviderFile(index, "-ModelTests-Last.txt"); }
std::string ModelTestsProgressPath(int index) { return ProviderFile(index, "-ModelTests-Progress.cfg"); }

bool WriteModelTestProgress(int index, std::string_view status, std::string_view currentModel, int completed,
                            int total, std::string_view detail) {
  // Each call writes the whole file anew, so it shows the latest state and no history.
  if (!MakeFolderTree(ModelTestsFolder())) return false;
  std::string text;
  AddTextLine(text, "[ModelTest]");
  AddConfigLine(text, "Status", status);
  AddConfigLine(text, "CurrentModel", currentModel);
  AddConfigLine(text, "Completed", std::to_string(completed));
  AddConfigLine(text, "Total", std::to_string(total));
  AddConfigLine(text, "Detail", detail);
  AddConfigLine(text, "Updated", TimeStampText());
  return WriteTextFileAtomic(ModelTestsProgressPath(index), text);
}

std::string ModelTestRowModel(std::string_view row) {
  // Takes what stands between the first two separators: "KEY|m1|85" gives "m1". A line with fewer
  // than two separators gives an empty name.
  const std::size_t first = row.find('|');
  if (first == std::string_view::npos) return "";
  const std::size_t second = row.find('|', first + 1);
  if (second == std::string_view::npos) return "";
  return std::string(row.substr(first + 1, second - first - 1));
}

int ModelTestRowScore(std::string_view row) {
  // A row must go on after its score to count: "KEY|m1|85|yes" gives 85, while the cut-off
  // "KEY|m1|85" gives 0.
  if (std::count(row.begin(), row.end(), '|') < 3) return 0;
  return RoundedNumber(ParseField(row, 3, '|'));
}

bool HasModelTestRow(int index, std::string_view model) {
  return TestedModels(ReadTextFile(ModelTestsResultPath(index))).contains(UpperTrim(model));
}

bool ModelTestCandidates(int index, std::string& list) {
  list.clear();
  if (!ProviderHasModelList(index)) return false;
  // The local server has one fixed model here, so neither its list file nor a refresh is involved.
  if (index == kProviderLmStudio) {
    list = LockedLmStudioModelId;
    return true;
  }
  std::string models = ReadTextFile(ProviderModelListPath(index));
  if (TrimLine(models).empty()) {
    // `list` only receives the refresh's message here, and the models are read from the file
    // again. When the function returns false it may still hold that message, so it must not be
    // used as a list then.
    if (RefreshProviderModels(index, list)) models = ReadTextFile(ProviderModelListPath(index));
  }
  if (TrimLine(models).empty()) return false;
  list = models;
  return true;
}

// Each prompt has its counterpart in CheckModelTestAnswer, and a changed expected answer must be
// changed in both. `size` matters to the context probe only.
std::string ModelTestProbePrompt(int probe, int size) {
  switch (probe) {
    case kModelTestProbeExact:
      return "Return exactly this single line and nothing else:\r\nVELMARIS_MODEL_TEST_OK=42";
    case kModelTestProbePatch:
      return "Return only this Velmaris patch format with no markdown:\r\n===TARGETFILE===\r\n"
             "40_Source\\vl_model_test.bas\r\n===MODE===\r\nReplaceProcedureBody\r\n===SYMBOL===\r\nVL_ModelTest\r\n"
             "===CODE===\r\nFUNCTION = 42\r\n===ENDCODE===";
    case kModelTestProbeReview:
      return "A generated EXE is 768 bytes and only contains MZ plus padding. Return exactly one line: REJECT: too "
             "small";
    case kModelTestProbeContext:
      return "Read the context probe below. Return exactly: CTX_OK_BEGIN_END\r\n" + ContextProbeText(size);
    default:
      return "";
  }
}

bool CheckModelTestAnswer(int probe, std::string_view answer) {
  // The answer is upper-cased, so the parts looked for below must be written in capitals or they
  // would never match.
  const std::string cleaned = UpperText(CleanProviderAnswer(answer));
  // Looks for each part anywhere and in any order, so an answer with extra words around the
  // expected line still passes.
  const auto holds = [&cleaned](std::initializer_list<std::string_view> parts) {
    return std::all_of(parts.begin(), parts.end(),
                       [&cleaned](std::string_view part) { return cleaned.find(part) != std::string::npos; });
  };
  switch (probe) {
    case kModelTestProbeExact:
      return holds({"VELMARIS_MODEL_TEST_OK=42"});
    case kModelTestProbePatch:
      return holds({"===TARGETFILE===", "===MODE===", "===SYMBOL===", "===CODE===", "FUNCTION = 42"});
    case kModelTestProbeReview:
      return holds({"REJECT", "TOO SMALL"});
    case kModelTestProbeContext:
      return holds({"CTX_OK_BEGIN_END"});
    default:
      return false;
  }
}

bool RunModelTestProbe(int index, int probe, int size, std::string& detail) {
  detail.clear();
  const std::string prompt = ModelTestProbePrompt(probe, size);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // The attempt number is part of the tag, so the tries of one probe can be told apart.
    const std::string tag = "modeltest_" + std::to_string(probe) + "_" + std::to_string(attempt);
    std::string answer, error;
    const int code = RunProviderRequest(index, Provider(index).WorkingDir.str(), prompt, tag, answer, error);
    if (code == 0 && CheckModelTestAnswer(probe, answer)) {
      detail = "passed on attempt " + std::to_string(attempt);
      return true;
    }
    // Keeps the reason of the latest try only; after three failures `detail` speaks of the third.
    detail = code == 0 ? "invalid answer on attempt " + std::to_string(attempt) : error;
  }
  return false;
}

int ScoreModelTests(int index, std::string_view model, std::string& row) {
  try {
    // Created inside the try block, so the configured model is already back in place when the
    // handler builds its row.
    const ModelNameRestorer restorer(index);
    Provider(index).ModelName = model;
    std::string detail, notes;
    int taskScore = 0;
    for (const TaskProbe& probe : kTaskProbes) {
      if (RunModelTestProbe(index, probe.probe, 0, detail)) {
        taskScore += probe.points;
      } else {
        notes += probe.failureNote;
      }
    }
    int contextScore = 0;
    int maxContext = 0;
    for (int size = kFirstContextSize; size <= kLastContextSize; size += kFirstContextSize) {
      // Larger sizes are not tried after a failure, so `maxContext` is the end of an unbroken run:
      // passing 8192 and 16384 but not 24576 gives 16384 and 16 points.
      if (!RunModelTestProbe(index, kModelTestProbeContext, size, detail)) break;
      maxContext = size;
      contextScore += kContextPointsPerSize;
    }
    contextScore = std::min(contextScore, kContextScoreCap);
    const int score = taskScore + contextScore;
    notes = Trim(notes);
    row = ResultRow(index, model, score, taskScore, contextScore, maxContext, notes.empty() ? "ok" : notes);
    return score;
  } catch (...) {
    // A model whose test throws still gets a complete row with score 0. It then counts as tested,
    // and a run without `retestAll` skips it.
    row = ProviderKeyOf(index) + "|" + std::string(model) + "|0|no|" + TimeStampText() + "|0|0|0|runtime error " +
          std::to_string(CurrentRunErrorNumber()) + "; ";
    return 0;
  }
}

// Returns the number of models tested, 1 when there was nothing new to test, and 0 when the run
// could not go on.
int RunModelTests(int index, bool retestAll, std::string& report) {
  report.clear();
  try {
    const std::string displayName = ProviderDisplayName(index);
    MakeFolderTree(ModelTestsFolder());
    WriteModelTestProgress(index, "Starting", "", 0, 0, "Preparing model tests for " + displayName + ".");
    WriteModelTestProgress(index, "Checking", "", 0, 0,
                           index == kProviderLmStudio ? "Checking the local AI endpoint and loaded model..."
                                                      : "Loading the provider model list...");
    std::string list;
    if (!ModelTestCandidates(index, list)) {
      return FailRun(index, report, "No model list available. Refresh models first.", false);
    }
    if (index == kProviderLmStudio) {
      const ProviderSettings& record = Provider(index);
      std::string ids, message;
      // Only whether the server answers the listing matters here; the ids are not compared with
      // the model to be tested.
      if (!LmStudioLoadedInstances(record.PathOrUrl, record.ApiKey, ids, message)) {
        return FailRun(index, report, "Local AI endpoint is unavailable. " + message, true);
      }
    }
    // Earlier rows are kept even when `retestAll` is set, and the new ones are added below them.
    std::string table = ReadResultTable(index);
    std::unordered_set<std::string> tested = TestedModels(table);

    std::vector<std::string> models;
    for (const std::string& line : WalkLines(list)) {
      const std::string model = TrimLine(line);
      // List lines that open with a parenthesis are not taken as model names and leave no trace in
      // the report.
      if (model.starts_with("(")) continue;
      if (!retestAll && tested.contains(UpperTrim(model))) {
        report += "SKIP " + model + " already tested\r\n";
        continue;
      }
      models.push_back(model);
      tested.insert(UpperTrim(model));  // a model listed twice is tested once
    }
    const int total = static_cast<int>(models.size());
    if (total == 0) {
      const std::string detail = "No new models needed testing.";
      report += detail + "\r\n";
      WriteModelTestProgress(index, "Completed", "", 0, 0, detail);
      WriteReportFile(ModelTestsLastPath(index), report);
      return 1;
    }

    WriteModelTestProgress(index, "Running", "", 0, total, "Starting model tests for " + displayName + ".");
    int completed = 0;
    int usable = 0;
    for (const std::string& model : models) {
      WriteModelTestProgress(index, "Running", model, completed, total, "Testing " + model + "...");
      std::string row;
      const int score = ScoreModelTests(index, model, row);
      table += row + "\r\n";
      report += row + "\r\n";
      // The report is saved before the table, so the row is on record there even if writing the
      // table fails.
      WriteReportFile(ModelTestsLastPath(index), report);
      ++completed;
      // The whole table is written after each model, so a run that is broken off keeps the
      // finished rows. If it cannot be stored, the run ends instead of testing further models
      // whose results would be lost.
      if (!WriteTextFileAtomic(ModelTestsResultPath(index), table)) {
        const std::string reason = "Could not write the model-test results file " + ModelTestsResultPath(index) + ".";
        report += reason + "\r\n";
        WriteModelTestProgress(index, "Failed", model, completed, total, reason);
        WriteReportFile(ModelTestsLastPath(index), report);
        return completed;
      }
      WriteModelTestProgress(index, "Running", model, completed, total, row);
      if (score >= kUsableScore) ++usable;
    }
    const std::string summary =
        usable == 0 ? std::string("Model tests completed; no model passed the usability checks.")
                    : "Model tests completed; " + std::to_string(usable) + " usable model(s) found.";
    report += summary + "\r\n";
    WriteModelTestProgress(index, "Completed", "", completed, total, summary);
    WriteReportFile(ModelTestsLastPath(index), report);
    return completed;
  } catch (...) {
    // Reached by errors outside the scoring, since ScoreModelTests turns its own into a zero row
    // and the run goes on.
    return FailRun(index, report,
                   "Model tests failed with runtime error " + std::to_string(CurrentRunErrorNumber()) + ".", true);
  }
}

// On success `text` is the chosen model, otherwise the reason; it stays empty for a provider
// without a model list. For the local server the fixed model is only reported, and no setting is
// changed.
bool AutoSelectModel(int index, std::string& text) {
  text.clear();
  if (!ProviderHasModelList(index)) return false;
  if (index == kProviderLmStudio) {
    text = LockedLmStudioModelId;
    return true;
  }
  std::string table = ReadTextFile(ModelTestsResultPath(index));
  if (TrimLine(table).empty()) {
    std::string report;
    // An empty table starts a full test run here, so this call can take as long as testing every
    // listed model.
    RunModelTests(index, false, report);
    table = ReadTextFile(ModelTestsResultPath(index));
  }
  std::string bestModel;
  int bestScore = 0;
  bool first = true;
  for (const std::string& line : WalkLines(table)) {
    if (IsHeaderRow(line)) continue;
    const int score = ModelTestRowScore(line);
    // Only a higher score replaces the best one, so of equal rows the earlier wins: with 80, 92
    // and 92 the second row is chosen.
    if (first || score > bestScore) {
      bestScore = score;
      bestModel = ModelTestRowModel(line);
      first = false;
    }
  }
  // Any score above 0 is enough for selection; the usable limit of 70 is not applied, so a best
  // model with 45 is still chosen.
  if (bestScore <= 0 || Trim(bestModel).empty()) {
    text = "No tested model is available for auto selection.";
    return false;
  }
  ProviderSettings& record = Provider(index);
  record.ModelName = bestModel;
  record.LastStatus = "Auto Model";
  record.LastMessage = "Auto selected " + bestModel + " with VL usability " + std::to_string(bestScore) + "%.";
  // The record in memory already carries the new model at this point, also when saving fails.
  if (!SaveAppConfig()) {
    text = "Could not save the settings after selecting " + bestModel + ".";
    return false;
  }
  text = bestModel;
  return true;
}

}  // namespace velmaris
