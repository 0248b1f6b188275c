#include "readiness/build_outputs.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "readiness/publication.h"
#include "readiness_fixture.h"

namespace velmaris {
namespace {

// What a build made is what it wrote or changed in the Build folder; what was there before and stayed as it was
// (files of programs that ran earlier) is not kept.
TEST(BuildOutputs, OnlyWhatTheBuildMadeOrChangedIsKept) {
  ReadinessProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("Build/left_by_a_program.dll", "MZ dll");
  project.Write("Build/rebuilt.map", "old map");
  const BuildFolderState before = ReadBuildFolderState();
  EXPECT_EQ(before.size(), 2u);

  project.Write("Build/main64.exe", "MZ64");
  project.Write("Build/rebuilt.map", "new map");
  project.Write("Build/parts/part.o", "object");
  std::string message;
  const std::string digest = KeepBuildOutputs(before, message);
  EXPECT_EQ(message, "");
  EXPECT_EQ(digest, Sha256Hex("MZ64"));
  EXPECT_EQ(KeptExecutablePath(), JoinPath(KeptBuildFolder(), "main64.exe"));
  EXPECT_EQ(ReadTextFile(KeptExecutablePath()), "MZ64");
  EXPECT_EQ(ReadTextFile(JoinPath(KeptBuildFolder(), "rebuilt.map")), "new map");
  EXPECT_EQ(ReadTextFile(JoinPath(KeptBuildFolder(), "parts/part.o")), "object");
  EXPECT_FALSE(FileExists(JoinPath(KeptBuildFolder(), "left_by_a_program.dll")));

  // The next build replaces what was kept; a build that made no executable keeps nothing to digest.
  RemoveFile(FinalExecutablePath());
  const BuildFolderState again = ReadBuildFolderState();
  EXPECT_EQ(KeepBuildOutputs(again, message), "");
  EXPECT_EQ(message, "");
  EXPECT_FALSE(FileExists(KeptExecutablePath()));
  EXPECT_FALSE(FileExists(JoinPath(KeptBuildFolder(), "rebuilt.map")));
}

// What is kept is what the build left as it ended: a file of the build that a process still running rewrote or
// replaced afterwards keeps nothing of the build, and the message names it; one left as it was is kept.
TEST(BuildOutputs, AFileChangedAfterTheBuildEndedKeepsNothing) {
  ReadinessProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  const BuildFolderState before = ReadBuildFolderState();
  project.Write("Build/main64.exe", "MZ64 as linked");
  project.Write("Build/main64.map", "map");
  const BuildFolderState built = ReadBuildFolderState();
  std::string message;
  EXPECT_EQ(KeepBuildOutputs(before, built, message), Sha256Hex("MZ64 as linked"));
  EXPECT_EQ(message, "");
  struct Case {
    const char* name;
    const char* file;
    bool replaced;  // renamed over instead of rewritten in place
  };
  const Case cases[] = {{"the executable rewritten", "main64.exe", false},
                        {"the executable replaced by a rename", "main64.exe", true},
                        {"another output rewritten", "main64.map", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project.Write("Build/main64.exe", "MZ64 as linked");
    project.Write("Build/main64.map", "map");
    const BuildFolderState linked = ReadBuildFolderState();
    const std::string path = JoinPath(BuildFolder(), c.file);
    if (c.replaced) {
      project.Write("Build/patched.tmp", "MZ64 patched!");
      ASSERT_TRUE(RenamePath(JoinPath(BuildFolder(), "patched.tmp"), path));
    } else {
      project.Write(std::string("Build/") + c.file, "MZ64 patched, longer");
    }
    message.clear();
    EXPECT_EQ(KeepBuildOutputs(before, linked, message), "");
    EXPECT_NE(message.find(c.file), std::string::npos) << message;
    EXPECT_NE(message.find("changed after the build made it"), std::string::npos) << message;
    EXPECT_FALSE(FileExists(KeptExecutablePath()));
  }
}

}  // namespace
}  // namespace velmaris
