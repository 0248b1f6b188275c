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

}  // namespace
}  // namespace velmaris
