/*
 * Writes a registry of two rows, runs the dossier sync once and reads the Markdown files back, to
 * check that file names are formed from stub id and name and that row fields turn up as notes.
 */
#include "rounds/stub_dossier_sync.h"

#include <gtest/gtest.h>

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
  StubRegistryRow leaf;
  leaf.StubID = "S000002";
  leaf.StubName = "Parser";
  leaf.ParentID = "S000001";
  leaf.NodeRole = "Leaf";
  // The dossier must repeat this value as written: the note is matched in lower case.
  leaf.NeedsRevisit = "yes";
  leaf.BlockedReason = "waits for input";
  leaf.NeedsCleanup = "Yes";
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", BuildStubRegistryText({root, leaf}));

  EXPECT_TRUE(SyncStubDossiers());
  EXPECT_TRUE(project.Exists("32_StubDossiers/S000001_MAIN_Program.md"));
  const std::string dossier = project.Read("32_StubDossiers/S000002_Parser.md");
  for (const char* note : {"- Parent: S000001", "- Node role: Leaf\r\n- Needs revisit: yes",
                           "- Blocked reason: waits for input", "- This stub was reopened by board rework"}) {
    EXPECT_NE(dossier.find(note), std::string::npos) << note;
  }
  // The root row leaves ParentID empty, which must be shown as (root) and not as a blank.
  EXPECT_NE(project.Read("32_StubDossiers/S000001_MAIN_Program.md").find("- Parent: (root)"), std::string::npos);
}

}  // namespace
}  // namespace velmaris
