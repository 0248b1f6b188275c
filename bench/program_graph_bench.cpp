// Program graph operations over graphs of 1,000 and 10,000 nodes: loading every node, the graph:status lines, a
// level report and the semantic gate. Each figure is also given per node ("ns_per_node", which stays flat when
// the work grows linearly) and as a ratio to a reference measured in the same run at the same size: reading
// the graph file and splitting it into lines ("x_read_lines").

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>

#include "bench_files.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/program_graph.h"
#include "stubs/program_graph_reports.h"
#include "stubs/stub_registry.h"

namespace {

using velmaris::ProgramGraphNode;

std::string ScratchWorkspace() {
  static std::string folder = [] {
    char pattern[] = "/tmp/velmaris-graph-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp") + "/.Velmaris";
  }();
  return folder;
}

/// Opens a scratch project holding a graph of `nodes` nodes (a root, level-1 coordinators of 100 leaves each),
/// a registry row per node and a ledger of one requirement per 10 nodes.
void MakeProject(int nodes) {
  const std::string workspace = ScratchWorkspace();
  velmaris::CurrentProject().ProjectFolder = workspace;
  velmaris::MakeFolderTree(workspace + "/31_ProgramGraph");
  std::string graph = velmaris::ProgramGraphHeader() + "\r\n";
  std::vector<velmaris::StubRegistryRow> rows;
  for (int i = 1; i <= nodes; ++i) {
    ProgramGraphNode node;
    node.NodeID = velmaris::FormatStubId(i);
    const bool root = i == 1;
    const bool coordinator = !root && (i - 2) % 101 == 0;
    node.Level = root ? 0 : coordinator ? 1 : 2;
    node.ParentID = root ? "" : "S000001";
    node.ProcedureName = "Proc_" + node.NodeID;
    node.OwnerFile = "20_Part.inc";
    node.NodeRole = root || coordinator ? "Coordinator" : "Leaf";
    node.Purpose = "Does one thing, well";
    node.AcceptanceChecks = "Returns 0 for valid input";
    node.Status = root || coordinator ? "SplitApproved" : "LeafApproved";
    node.SourceRendered = "No";
    node.CodeCompleted = "No";
    node.BoardStatus = "Pending";
    velmaris::AppendProgramGraphRow(graph, node);
    velmaris::StubRegistryRow row;
    row.StubID = node.NodeID;
    row.StubName = node.ProcedureName;
    row.NodeRole = node.NodeRole;
    row.LifecycleState = "Frozen";
    row.RoundAssigned = node.Level + 1;
    rows.push_back(row);
  }
  velmaris::bench::WriteBenchFile(velmaris::ProgramGraphCsvPath(), graph);
  velmaris::WriteStubRegistryRows(rows);
  std::string ledger = velmaris::AcceptanceLedgerHeader();
  for (int i = 1; i <= nodes / 10; ++i) {
    ledger += "\r\n" + velmaris::BuildAcceptanceLedgerRow(velmaris::RequirementIdText(i), "Functional", "x", i,
                                                          "Feature " + std::to_string(i), "The test returns 0.", "Unit",
                                                          velmaris::FormatStubId(i), velmaris::FormatStubId(i),
                                                          "Pending", "", "0");
  }
  velmaris::MakeFolderTree(workspace + "/30_Requirements");
  velmaris::bench::WriteBenchFile(velmaris::AcceptanceLedgerPath(), ledger);
}

double SecondsPerRun(const std::function<void()>& work, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void ReadLinesReference() {
  benchmark::DoNotOptimize(velmaris::SplitLines(velmaris::ReadTextFile(velmaris::ProgramGraphCsvPath())));
}

/// Runs `work` under the benchmark and reports the per-node figure and the ratio to the reference.
void Measure(benchmark::State& state, const std::function<void()>& work) {
  const int nodes = static_cast<int>(state.range(0));
  MakeProject(nodes);
  work();  // warm the page cache and the parsed-file caches before timing
  const double reference = SecondsPerRun(ReadLinesReference, 20);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) work();
  const double perRun =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  state.SetItemsProcessed(state.iterations() * nodes);
  state.counters["ns_per_node"] = perRun * 1e9 / nodes;
  state.counters["x_read_lines"] = perRun / reference;
}

void BM_ReadLinesReference(benchmark::State& state) { Measure(state, ReadLinesReference); }

void BM_LoadGraph(benchmark::State& state) {
  Measure(state, [] {
    int levels = 0;
    for (const std::string& line :
         velmaris::ProgramGraphDataLines(velmaris::ReadTextFile(velmaris::ProgramGraphCsvPath()))) {
      levels += velmaris::ParseProgramGraphRow(line).Level;
    }
    benchmark::DoNotOptimize(levels);
  });
}

void BM_StatusLines(benchmark::State& state) {
  Measure(state, [] { benchmark::DoNotOptimize(velmaris::ProgramGraphStatusText()); });
}

void BM_LevelReport(benchmark::State& state) {
  Measure(state, [] { benchmark::DoNotOptimize(velmaris::LevelReportText(2, "Pending", "")); });
}

void BM_SemanticGate(benchmark::State& state) {
  Measure(state, [] {
    std::string message;
    benchmark::DoNotOptimize(velmaris::WriteSemanticGraphReport(message));
  });
}

BENCHMARK(BM_ReadLinesReference)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGraph)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelReport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SemanticGate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
