// One attempt of a board review: a board of six members over a 1 MB review package, answered by the deterministic
// test provider. An attempt writes the package, asks the six members one after another (each prompt carries the
// package), writes each member's answer and the aggregate. Beside it, in the same run, the reference writes the
// same files with the same sizes through the same redacting writer and nothing else, and the test provider alone
// answering the six prompts. Reported: ms per attempt, ms of the file writes and of the test provider, and the
// attempt's time without the test provider as a ratio to the file writes (close to 1 when they dominate).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "boards/board_review.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/test_provider.h"

namespace {

constexpr const char* kBoard = "BENCH_BOARD";
constexpr const char* kMembers =
    "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER;PERFORMANCE_REVIEWER;MAINTAINABILITY_REVIEWER";

std::string ScratchFolder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/velmaris-board-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

/// Opens a scratch project in test-provider mode with the built-in experts and a board of six members.
void OpenProject() {
  const std::string root = ScratchFolder();
  ::setenv("VELMARIS_APP_ROOT", root.c_str(), 1);
  velmaris::ApplyDefaultSettings();
  velmaris::CurrentProject().ProjectName = "Bench";
  velmaris::CurrentProject().ProjectFolder = root + "/project/.Velmaris";
  velmaris::CurrentCliRun().UseTestProviders = 1;
  velmaris::EnsureBuiltInExperts();
  velmaris::EnsureBuiltInBoards();
  velmaris::ReplaceLibrarySection(velmaris::BoardsLibraryPath(), velmaris::BoardSectionName(kBoard),
                                  velmaris::BoardSectionText(kBoard, "Bench Board", kMembers, true));
}

/// A review package of about 1 MB: the stage header and many lines of stage text.
std::string MegabytePackage() {
  std::string package = "# Velmaris Stage Review\r\n\r\nProject: Bench\r\nStage: Definition\r\n\r\n## Raw\r\n";
  while (package.size() < 1024 * 1024) {
    package += "The tool reads a configuration file, validates every key and writes a report line.\r\n";
  }
  return package;
}

std::string Prefix() { return velmaris::CurrentProject().ProjectFolder.str() + "/90_Logs/BoardReviews/Definition/run/attempt_00"; }

bool Attempt(const std::string& package) {
  const std::string prefix = Prefix();
  velmaris::WriteRedactedFile(prefix + "_input.md", package);
  std::string details, rework, verdict, message;
  if (!velmaris::RunBoardExperts("Definition", kBoard, kMembers, package, prefix, details, rework, verdict, message)) {
    return false;
  }
  velmaris::WriteRedactedFile(prefix + "_aggregate.md",
                              velmaris::BuildBoardAggregate("Definition", kBoard, verdict, details, rework));
  return verdict == "Approve";
}

/// The same files, the same sizes, the same writer.
void WritesOnly(const std::string& package, const std::vector<std::string>& answers, const std::string& aggregate) {
  const std::string prefix = Prefix() + "_ref";
  velmaris::WriteRedactedFile(prefix + "_input.md", package);
  for (size_t i = 0; i < answers.size(); ++i) {
    velmaris::WriteRedactedFile(prefix + "_" + std::to_string(i) + ".md", answers[i]);
  }
  velmaris::WriteRedactedFile(prefix + "_aggregate.md", aggregate);
}

double SecondsPerRun(const std::function<void()>& work, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_BoardReviewAttempt(benchmark::State& state) {
  OpenProject();
  const std::string package = MegabytePackage();
  // Warm the caches and leave the files the reference copies.
  if (!Attempt(package)) {
    state.SkipWithError("the board did not approve");
    return;
  }
  std::vector<std::string> answers;
  for (const std::string& id : velmaris::SplitFields(kMembers, ';')) {
    answers.push_back(velmaris::ReadTextFile(Prefix() + "_" + id + ".md"));
  }
  const std::string aggregate = velmaris::ReadTextFile(Prefix() + "_aggregate.md");
  const double reference = SecondsPerRun([&] { WritesOnly(package, answers, aggregate); }, 10);
  std::vector<std::string> prompts;
  for (const std::string& id : velmaris::SplitFields(kMembers, ';')) {
    prompts.push_back(velmaris::BuildExpertPrompt(id, "Definition", "Bench Board", package));
  }
  const double provider = SecondsPerRun(
      [&] {
        for (const std::string& prompt : prompts) benchmark::DoNotOptimize(velmaris::FixtureProviderAnswer(prompt));
      },
      10);

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) Attempt(package);
  const double perAttempt =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  state.counters["ms_per_attempt"] = perAttempt * 1e3;
  state.counters["ms_file_writes"] = reference * 1e3;
  state.counters["ms_test_provider"] = provider * 1e3;
  state.counters["x_file_writes_without_provider"] = (perAttempt - provider) / reference;
}

}  // namespace

BENCHMARK(BM_BoardReviewAttempt)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
