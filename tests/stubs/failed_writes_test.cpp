// Every writer of the stub subsystem reports a write that did not happen (here: a disk that takes no more than a
// few bytes) and leaves what was on disk before.

#include <gtest/gtest.h>

#include <functional>

#include "stubs/acceptance_ledger.h"
#include "stubs/coverage_matrix.h"
#include "stubs/file_size_limit.h"
#include "stubs/requirement_reports.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

StubRegistryRow Row(std::string id) {
  StubRegistryRow row;
  row.StubID = std::move(id);
  row.StubName = "A rather long stub name that does not fit";
  row.CoverageRefs = "GRAPH";
  row.PurposeSummary = std::string(100, 'p');
  return row;
}

TEST(StubWriters, ReportAFailedWriteAndKeepTheOldFile) {
  struct Case {
    const char* title;
    const char* file;  // holds "old" before the write
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"registry", "31_StubRegistry/31_00_Stub_Registry.csv",
       [] { return WriteStubRegistryRows({Row("S000001"), Row("S000002")}); }},
      {"coverage matrix", "33_Coverage/33_00_Target_Coverage.csv", [] { return RebuildCoverageMatrix(); }},
      {"dossier", "32_StubDossiers/S000002_A_rather_long_stub_name_that_does_not_fit.md",
       [] { return WriteStubDossier(Row("S000002"), StubDossierNotes{}); }},
      {"requirement reports", "30_Requirements/RequirementCoverageReport.md", [] { return WriteRequirementReports(); }},
      {"upstream ledger", "34_UpstreamTodo/34_00_Upstream_Todo.csv",
       [] {
         return AppendUpstreamTodoRow("T000001", "S000002", "S000001", 1, "Interface", std::string(100, 'c'), "",
                                      "Open");
       }},
  };
  for (const Case& c : cases) {
    StageProject project;
    project.Write(c.file, "old");
    bool written = true;
    {
      const FileSizeLimit full(8);
      written = c.write();
    }
    EXPECT_FALSE(written) << c.title;
    // An append may leave the bytes that did fit; every whole-file rewrite leaves the old file as it was.
    if (std::string_view(c.title) != "upstream ledger") {
      EXPECT_EQ(project.Read(c.file), "old") << c.title;
    }
  }
}

TEST(StubWriters, ProposalThatCannotBeRecordedSaysSo) {
  StageProject project;
  std::string reason;
  bool approved = true;
  {
    const FileSizeLimit full(8);
    approved = RecordRequirementProposal("x", "missing.txt", 1, "x", "Approved", reason);
  }
  EXPECT_FALSE(approved);
  EXPECT_EQ(reason, "Could not record the requirement proposal.");
}

}  // namespace
}  // namespace velmaris
