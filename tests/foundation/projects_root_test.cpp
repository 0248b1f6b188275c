/*
 * Checks that a relative or blank projects root is resolved against the application root, not the
 * process's current folder. Each case starts a fresh sandbox, moves the current folder to an
 * unrelated temporary one and sets the root. It then follows the result from the computed path
 * through project creation to the state file on disk.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/new_project.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

/// Makes `folder` the current folder for the lifetime of the object.
class ScopedCurrentFolder {
 public:
  // The old folder is read in the initializer list, before the body changes it; read afterwards,
  // it would be the new one.
  explicit ScopedCurrentFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(old_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path old_;
};

TEST(ProjectsRootTest, ARelativeOrBlankRootIsTakenFromTheApplicationRootEverywhere) {
  struct Case {
    const char* root;
    const char* folder;  // below the application root
  };
  // The second case also pins the clean-up of the text: "./Rel\Other" loses its leading "./" and
  // its backslash becomes a slash.
  const Case cases[] = {
      {"Rel/Projects", "Rel/Projects"},
      {"./Rel\\Other", "Rel/Other"},
      {"", "TargetProjects/Testing"},
      {"   ", "TargetProjects/Testing"},
  };
  for (const Case& c : cases) {
    WorkspaceSandbox sandbox;
    TempFolder elsewhere;
    // Declared after `elsewhere`, so it is destroyed first and the process has left that folder
    // before its object goes away.
    ScopedCurrentFolder cwd(elsewhere.path());
    CurrentSettings().ProjectsRoot = c.root;
    const std::string expected = sandbox.folder.File(c.folder);
    EXPECT_EQ(ProjectsRootFolder(), expected) << c.root;

    std::string message;
    ASSERT_TRUE(CreateNewProject("Rooted", message, nullptr, "", "", "")) << c.root << ": " << message;
    EXPECT_EQ(message, "Created project at " + expected + "/Rooted_001") << c.root;
    EXPECT_EQ(CurrentProject().ProjectFolder, expected + "/Rooted_001/.Velmaris") << c.root;
    EXPECT_EQ(GetPathKind(expected + "/Rooted_001/.Velmaris/00_Project_State.cfg"), PathKind::File) << c.root;
    EXPECT_TRUE(ListFolder(elsewhere.path()).empty()) << c.root << ": nothing lands in the current folder";
  }
}

}  // namespace
}  // namespace velmaris
