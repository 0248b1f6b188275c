#pragma once
// Stub dossiers 32_StubDossiers/<StubID>_<name>.md: a Markdown document per stub, always generated from
// registry data and rewritten whole.

#include <string>
#include <string_view>

#include "stubs/stub_registry.h"

namespace velmaris {

/// What a dossier shows beside the stub's registry columns: free texts inserted unchanged, which may span
/// several lines.
struct StubDossierNotes {
  std::string Dependencies;
  std::string CallerCalleeNotes;
  std::string SplitNotes;
  std::string QaNotes;
  std::string ImplementationGuidance;
};

/// The open project's 32_StubDossiers/ + id + "_" + SafeIdentifier(name) cut to 80 characters + ".md"; empty
/// when no project is open.
std::string StubDossierPath(std::string_view stubId, std::string_view stubName);
/// The dossier document of a registry row (purpose and interface are its PurposeSummary and InterfaceSummary);
/// `openTodos` is the stub's open upstream change-request listing ("- " lines).
std::string StubDossierText(const StubRegistryRow& row, const StubDossierNotes& notes, std::string_view openTodos);
/// Writes the dossier whole (atomically, folder created) with the stub's open requests from the ledger;
/// false when the write failed.
bool WriteStubDossier(const StubRegistryRow& row, const StubDossierNotes& notes);
class OpenUpstreamTodos;
/// WriteStubDossier with the open requests taken from a ledger read once, for writers of many dossiers.
bool WriteStubDossier(const StubRegistryRow& row, const StubDossierNotes& notes, const OpenUpstreamTodos& todos);

}  // namespace velmaris
