#pragma once
// Stub dossiers 32_StubDossiers/<StubID>_<name>.md: a Markdown document per stub, always generated from
// registry data and rewritten whole.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// What a dossier shows. Free texts (purpose, interface, notes, guidance) are inserted unchanged and may span
/// several lines.
struct StubDossierValues {
  std::string StubID;
  std::string StubName;
  std::string StubType;
  std::string ParentID;
  std::string OwnerFile;
  std::string NodeRole;
  std::string LifecycleState;
  std::string CompletenessState;
  std::string QaState;
  std::string ImplementationReady;
  int32_t EstimatedSize = 0;
  std::string CoverageRefs;
  std::string Purpose;
  std::string Interface;
  std::string Dependencies;
  std::string CallerCalleeNotes;
  std::string SplitNotes;
  std::string QaNotes;
  std::string ImplementationGuidance;
  std::string ChildIDs;
  std::string BlockedReason;
  int32_t CompletionIndex = 0;
  std::string CallerIDs;
  std::string CalleeIDs;
  std::string CompletionState;
  std::string CompletionBlockedBy;
  int32_t CompletionOverrideDepth = 0;
  std::string CompletionContextRefs;
  std::string NeedsRevisit;
  std::string LastCompletedAt;
  std::string NeedsCleanup;
};

/// The open project's 32_StubDossiers/ + id + "_" + SafeIdentifier(name) cut to 80 characters + ".md"; empty
/// when no project is open.
std::string StubDossierPath(std::string_view stubId, std::string_view stubName);
/// The dossier document; `openTodos` is the stub's open upstream change-request listing ("- " lines).
std::string StubDossierText(const StubDossierValues& values, std::string_view openTodos);
/// Writes the dossier whole (atomically, folder created) with the stub's open requests from the ledger;
/// false when the write failed.
bool WriteStubDossier(const StubDossierValues& values);
class OpenUpstreamTodos;
/// WriteStubDossier with the open requests taken from a ledger read once, for writers of many dossiers.
bool WriteStubDossier(const StubDossierValues& values, const OpenUpstreamTodos& todos);

}  // namespace velmaris
