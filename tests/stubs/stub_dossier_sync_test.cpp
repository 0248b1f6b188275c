/*
 * Writes a stub registry to disk, lets SyncStubDossiers turn it into one Markdown dossier per row,
 * and looks for the expected notes in the result. A second test runs the sync again, first with
 * the registry unchanged and then with a new QA state, to tell a skipped write from a real one.
 * The sync reads the registry from disk, so a changed row has to be written out before the next
 * call.
 */
#include "stubs/stub_dossier_sync.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

TEST(SyncStubDossiers, WritesADossierPerRowWithTheNotes) {
  StageProject project;
  StubRegistryRow root;
  root.StubID = "S000001";
  root.StubName = "MAIN_Program";
  root.QaState = "Pending";
  // Unlike the root, this row fills the optional columns, so their notes must appear in its
  // dossier.
  StubRegistryRow leaf;
  leaf.StubID = "S000002";
  leaf.StubName = "Parser";
  leaf.ParentID = "S000001";
  leaf.NodeRole = "Leaf";
  leaf.NeedsRevisit = "yes";
  leaf.BlockedReason = "waits for input";
  leaf.NeedsCleanup = "Yes";
  leaf.CoverageRefs = "REQ-000001;REQ-000002";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({root, leaf}));

  EXPECT_TRUE(SyncStubDossiers());
  EXPECT_TRUE(project.Exists("32_StubDossiers/S000001_MAIN_Program.md"));
  const std::string dossier = project.Read("32_StubDossiers/S000002_Parser.md");
  for (const char* note : {"- Parent: S000001", "- Node role: Leaf\r\n- Needs revisit: yes",
                           "- Blocked reason: waits for input", "- This stub was reopened by board rework"}) {
    EXPECT_NE(dossier.find(note), std::string::npos) << note;
  }
  // The root has no ParentID, and its dossier says (root) in place of an empty value.
  EXPECT_NE(project.Read("32_StubDossiers/S000001_MAIN_Program.md").find("- Parent: (root)"), std::string::npos);
  // The coverage refs stand once under Dependencies.
  EXPECT_NE(dossier.find("## Dependencies\r\n- Coverage refs: REQ-000001;REQ-000002\r\n\r\n## Caller And Callee Notes"),
            std::string::npos)
      << dossier;
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// Gives 0 when the file cannot be read, which is why the test checks the first result before
// comparing.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(SyncStubDossiers, RewritesOnlyDossiersThatChanged) {
  StageProject project;
  StubRegistryRow stub;
  stub.StubID = "S000002";
  stub.StubName = "Parser";
  stub.QaState = "Pending";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({stub}));
  ASSERT_TRUE(SyncStubDossiers());
  const std::string path = project.Workspace() + "/32_StubDossiers/S000002_Parser.md";
  const ino_t first = InodeOf(path);
  ASSERT_NE(first, 0u);
  SyncStubDossiers();
  // The comparison relies on a rewrite putting a new file in place, since writing into the
  // existing file would keep its inode.
  EXPECT_EQ(InodeOf(path), first);  // the same text: the file was left alone

  stub.QaState = "Passed";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({stub}));
  SyncStubDossiers();
  // Guards the other side: a sync that skipped every existing dossier would pass the inode check
  // but fail here.
  EXPECT_NE(project.Read("32_StubDossiers/S000002_Parser.md").find("- QA state: Passed"), std::string::npos);
}

}  // namespace
}  // namespace velmaris
