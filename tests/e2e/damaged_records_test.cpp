// The real executable on damaged bookkeeping: a run folder that cannot be written and a stub registry cut inside
// a row. Each run says what is wrong with which file and does not end with success.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/path_kind_words.h"
#include "support/action_run_sandbox.h"
#include "support/unwritable_folder.h"
#include "support/velmaris_process.h"

namespace velmaris {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every case runs through both a single action and the supervised loop, so the two paths must
// report an unwritable run folder alike, on standard error and in the log.
TEST(DamagedRecords, ARunWhoseRecordsCannotBeWrittenSaysSoAndDoesNotSucceed) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  // Parent of both run folders used below: run id "blocked" meets a regular file in it, while
  // "fresh" would have to be created in it while it is read-only.
  const std::string runs = project.sandbox().File("Build/Tests/CliRuns");
  // Something that is not a folder stands where the run folder belongs, so nothing of the run can be written.
  const std::string blocked = project.sandbox().Write("Build/Tests/CliRuns/blocked", "not a folder");
  // The cause is the middle of the expected sentence. It stops at "so its" because the text built
  // in the loop carries on with " step reports and run manifest are out of date."
  const struct {
    std::string run_id;
    std::string cause;
    bool read_only;
  } cases[] = {
      {"blocked", blocked + " is a regular file, not a folder, so its", false},
      {"fresh", "the folder " + runs + " is read-only, so its", true},
  };
  for (const auto& c : cases) {
    const std::string expected = "Could not write the run record in " +
                                 project.sandbox().File("Build/Tests/CliRuns/" + c.run_id) + ": " + c.cause +
                                 " step reports and run manifest are out of date.";
    const std::vector<std::vector<std::string>> commands = {
        {"--run", "project:status"},
        {"--until", "definition:approved", "--max-iterations", "1"},
    };
    for (const std::vector<std::string>& arguments : commands) {
      // The lock is taken anew for each command and stays null for the "blocked" case. GTEST_SKIP
      // returns from the whole test, but by then the "blocked" case, which stands first, has been
      // checked.
      std::unique_ptr<UnwritableFolder> locked;
      if (c.read_only) {
        locked = std::make_unique<UnwritableFolder>(runs);
        if (!locked->locked()) GTEST_SKIP() << "this file system cannot make " << runs << " read-only";
      }
      // The shared options come first and the command is appended, so arguments[1] below is the
      // action or milestone that names a failing check.
      std::vector<std::string> argv = {"--use-test-providers", "--run-id", c.run_id, "--project-folder",
                                       project.Workspace()};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      const VelmarisRun run = project.sandbox().Run(argv);
      // The lock goes right after the run, before any check or the next command; on a null pointer
      // this does nothing.
      locked.reset();
      EXPECT_NE(run.exit_code, 0) << c.run_id << " " << arguments[1];
      EXPECT_TRUE(Contains(run.err, expected)) << arguments[1] << ": " << run.err;
      EXPECT_TRUE(Contains(project.sandbox().Log(), expected)) << arguments[1];
    }
  }
}

TEST(DamagedRecords, NoRunGoesOnWithADamagedRegistryAndItsBytesNeverReachTheRecords) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  const std::string registry = project.RelativeWorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv");
  const std::string header = project.sandbox().Read(registry);
  const std::string where = "Stub registry " + project.WorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv") +
                            " is damaged at ";
  const std::string repair = " Repair or restore the file before running again.";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {header + "S000001,Main,ExecutionGraph,,main.c,Coordinator,Fro",
       where + "line 2: the row has 7 fields instead of 30." + repair},
      {"\x01\x02GARBAGE-BYTES\xff\r\n\x03more", where + "line 1: it does not begin with the registry header." + repair},
  };
  for (const auto& c : cases) {
    project.sandbox().Write(registry, c.text);
    const RunStep until = project.Run({"--until", "workflow:project-completed", "--max-iterations", "5"});
    EXPECT_EQ(until.code, 3);
    EXPECT_EQ(until.status, c.message);
    EXPECT_FALSE(Contains(project.ReadRunFile("run_manifest.cfg"), "GARBAGE-BYTES"));
    // A single action must refuse with the same words as the loop did.
    const RunStep freeze = project.Action("graph:freeze");
    EXPECT_EQ(freeze.status, c.message);
    // Byte for byte what the test wrote: neither run may repair, complete or replace the damaged
    // file.
    EXPECT_EQ(project.sandbox().Read(registry), c.text);
  }
}

TEST(DamagedRecords, ARegistryThatIsNoRegularFileOrHoldsANulStopsEveryRunAndIsLeftAsItStands) {
  ActionRunProject project("Demo");
  ASSERT_EQ(project.Action("project:create", {"--test-project", "Demo"}).code, 0);
  // The sandbox's Read and Write take the relative path; the system calls and the expected
  // messages need the full one.
  const std::string relative = project.RelativeWorkspaceFile("31_StubRegistry/31_00_Stub_Registry.csv");
  const std::string registry = project.sandbox().File(relative);
  const std::string header = project.sandbox().Read(relative);
  // A complete row of 30 fields, empty ones counted, so a refusal below comes from the kind of
  // path or the NUL and not from the row.
  const std::string row =
      "S000001,Main,ExecutionGraph,,main.c,Coordinator,Frozen,Complete,Passed,No,1,1,1,Yes,ROOT,10,Runs it,"
      "int main(void),,,1,,,Completed,,0,,No,,";
  const std::string good = project.sandbox().Write("elsewhere/good.csv", header + row + "\r\n");
  const std::string coverage = project.ReadWorkspace("33_Coverage/33_00_Target_Coverage.csv");
  const std::string notRegular = "Stub registry " + registry + " is ";
  const std::string repair = " Repair or restore the file before running again.";
  // The makers return void because ASSERT_EQ needs that; a failed one leaves only its lambda. The
  // NUL goes in after ten characters, "S000001,Ma", and is built with std::string(1, '\0') because
  // a literal "\0" would append nothing.
  const struct {
    const char* name;
    std::function<void()> make;
    std::string message;  // empty: the registry is read
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(registry.c_str(), 0600), 0); },
       notRegular + "a named pipe (FIFO), not a regular file." + repair},
      {"a link to a good registry", [&] { ASSERT_EQ(::symlink(good.c_str(), registry.c_str()), 0); },
       notRegular + "a symbolic link, not a regular file." + repair},
      {"a dangling link", [&] { ASSERT_EQ(::symlink((good + ".gone").c_str(), registry.c_str()), 0); },
       notRegular + "a symbolic link, not a regular file." + repair},
      {"a folder", [&] { ASSERT_EQ(::mkdir(registry.c_str(), 0700), 0); },
       notRegular + "a folder, not a regular file." + repair},
      {"a NUL inside a row",
       [&] { project.sandbox().Write(relative, header + row.substr(0, 10) + std::string(1, '\0') + row.substr(10)); },
       "Stub registry " + registry + " is damaged at line 2: the line holds a NUL byte." + repair},
      {"a byte-order mark before the header",
       [&] { project.sandbox().Write(relative, "\xEF\xBB\xBF" + header + row + "\r\n"); }, ""},
  };
  for (const auto& c : cases) {
    // mkfifo, symlink and mkdir fail when the path exists, so the previous case has to go first.
    // remove_all deletes a link itself and not its target, which keeps good.csv for the check at
    // the end.
    std::filesystem::remove_all(registry);
    c.make();
    const std::string kindBefore = PathKindWords(registry);
    const RunStep status = project.Action("stubs:status");
    // Only the byte-order mark case comes here: the mark is tolerated and the same row loads, so
    // the checks for a refusal do not apply.
    if (c.message.empty()) {
      EXPECT_EQ(status.code, 0) << c.name << ": " << status.status;
      EXPECT_EQ(status.status, "Stub status loaded.") << c.name;
      continue;
    }
    EXPECT_EQ(status.code, 3) << c.name;
    EXPECT_EQ(status.status, c.message) << c.name;
    const RunStep until = project.Run({"--until", "workflow:project-completed", "--max-iterations", "5"});
    EXPECT_EQ(until.code, 3) << c.name;
    EXPECT_EQ(until.status, c.message) << c.name;
    // Nothing was made again: the registry path holds what it held, the linked file is untouched and no stubs
    // were created.
    EXPECT_EQ(PathKindWords(registry), kindBefore) << c.name;
    EXPECT_EQ(project.ReadWorkspace("33_Coverage/33_00_Target_Coverage.csv"), coverage) << c.name;
  }
  EXPECT_EQ(project.sandbox().Read("elsewhere/good.csv"), header + row + "\r\n");
  std::filesystem::remove_all(registry);
}

}  // namespace
}  // namespace velmaris
