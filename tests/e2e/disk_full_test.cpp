// The README's offline run on a disk that fills in the middle: the project and the run records (Build/Tests of the
// application root) lie on a small tmpfs, too small for the whole run. The run ends naming the disk and the path it
// could not write, with the precondition status and no empty step report; once the tmpfs is made larger, the same
// command goes on to the end.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/key_value_text.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifest = "fixtures/offline/TargetScope.manifest.cfg";

// Two disks: one that fills in the middle of the run (the whole run keeps about 3 MB on it; the steps before the
// fill keep their reports), and one so small that not even the first step's report can be written (the last line
// says so). Each time the last line names the disk and the path, with the precondition status, and once the disk is
// made larger the same command goes on to the end of the workflow.
TEST(DiskFull, TheReadmeRunNamesTheFullDiskAndGoesOnOnceThereIsRoom) {
  const fs::path repository = fs::path(RepositoryRoot());
  if (!fs::exists(repository / kManifest)) GTEST_SKIP() << "The offline target fixture " << kManifest << " is missing.";
  struct Case {
    const char* name;
    int kilobytes;
    bool reportsBefore;  // step reports of earlier steps stand; else no report could be written
  };
  const Case cases[] = {{"fills in the middle", 1024, true}, {"no room for the first report", 12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelmarisSandbox sandbox;
    const fs::path root(sandbox.folder());
    fs::create_directories(root / "fixtures" / "offline");
    fs::copy(repository / "fixtures" / "offline", root / "fixtures" / "offline", fs::copy_options::recursive);
    const std::string iterations = KeyValueIn(FileText(repository / kManifest), "OfflineMaxIterations");
    const fs::path tests = root / "Build" / "Tests";
    fs::create_directories(tests);
    const SmallDisk disk(tests.string(), c.kilobytes);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::vector<std::string> readme = {"--run", "acceptance:a2z", "--target-spec", kManifest,
                                             "--use-test-providers", "--max-iterations", iterations,
                                             "--run-id", "offline_a2z"};
    const fs::path runFolder = tests / "CliRuns" / "offline_a2z";

    const VelmarisRun full = sandbox.Run(readme, 900000);
    const std::string line = LastLine(full.err);
    std::cout << "[ last line ] " << line << "\n";
    EXPECT_EQ(full.exit_code, 3) << full.err;
    EXPECT_EQ(line.rfind("velmaris: PRECONDITION, exit code 3, step report: ", 0), 0u) << line;
    EXPECT_NE(line.find("The disk is full: no room on the file system mounted at " + tests.string()),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" to write " + tests.string() + "/"), std::string::npos) << line;
    EXPECT_EQ(line.find("PROVIDER"), std::string::npos) << line;
    // Every step report stands whole; the last line names the last one written, or says the last was not.
    std::vector<std::string> reports;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(runFolder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("step_", 0) != 0) continue;
      reports.push_back(name);
      EXPECT_NE(FileText(entry.path()).find("## Status"), std::string::npos) << name << " is not whole";
    }
    const bool lastUnwritten = line.find("step report: not written (" + runFolder.string() + "/step_") !=
                               std::string::npos;
    if (c.reportsBefore) {
      EXPECT_FALSE(reports.empty());
      if (!lastUnwritten) {
        EXPECT_NE(line.find("step report: " + runFolder.string() + "/step_"), std::string::npos) << line;
      }
    } else {
      EXPECT_TRUE(reports.empty()) << reports.front();
      EXPECT_TRUE(lastUnwritten) << line;
    }
    if (fs::exists(runFolder / "run_manifest.cfg")) {
      EXPECT_NE(FileText(runFolder / "run_manifest.cfg").find("LastUpdated="), std::string::npos) << "cut manifest";
    }

    // Room made: the same command goes on to the end of the workflow.
    ASSERT_TRUE(disk.Grow(64 * 1024)) << std::strerror(errno);
    const VelmarisRun resumed = sandbox.Run(readme, 900000);
    EXPECT_EQ(resumed.exit_code, 0) << resumed.err << "\n" << sandbox.Log().substr(0, 4000);
    EXPECT_EQ(LastLine(resumed.err).rfind("velmaris: OK, exit code 0, step report: ", 0), 0u) << resumed.err;
    EXPECT_NE(FileText(runFolder / "run_manifest.cfg").find("WorkflowState=Complete"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmaris
