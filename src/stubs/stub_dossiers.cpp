/*
 * Builds the Markdown dossier of a stub from its registry row, extra notes and open upstream
 * requests, and stores it under a path made from id and name. The text depends only on these
 * inputs and holds no time of writing. That is what lets the writer compare it with the file on
 * disk and skip a write when nothing has changed.
 */
#include "stubs/stub_dossiers.h"

#include <initializer_list>

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

// Limits only the name part; the id, the underscore and the extension come on top.
constexpr size_t kDossierNameLength = 80;

// Text of blanks alone counts as missing. Other text is returned as it is, with its outer blanks.
std::string Or(std::string_view value, std::string_view replacement) {
  return TrimView(value).empty() ? std::string(replacement) : std::string(value);
}

// The views may point at strings built within the call itself; those live until the call ends, so
// they are copied into the text here and not kept.
void AddLines(std::string& text, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    text.append(line);
    text.append("\r\n");
  }
}

}  // namespace

// A name whose identifier form has 95 characters keeps its first 80. Names that become equal this
// way still get different files, because the id stands in front.
std::string StubDossierPath(std::string_view stubId, std::string_view stubName) {
  std::string name = SafeIdentifier(stubName);
  if (name.size() > kDossierNameLength) name.resize(kDossierNameLength);
  return ProjectPath("32_StubDossiers/" + std::string(stubId) + "_" + name + ".md");
}

// Headings and their order are fixed, and sections without data show a placeholder or stay blank.
// Any change to the wording here makes every stored dossier differ, so each is written again the
// next time it is processed.
std::string StubDossierText(const StubRegistryRow& v, const StubDossierNotes& notes, std::string_view openTodos) {
  std::string t;
  AddLines(t, {"# Stub Dossier", ""});
  AddLines(t, {"## Stub Identity", "- Stub ID: " + v.StubID, "- Stub Name: " + v.StubName,
               "- Stub Type: " + v.StubType, "- Owner File: " + v.OwnerFile, "- Node Role: " + v.NodeRole,
               "- Lifecycle: " + v.LifecycleState, "- Completeness: " + v.CompletenessState,
               "- QA State: " + v.QaState, "- Implementation Ready: " + v.ImplementationReady, ""});
  AddLines(t, {"## Purpose", v.PurposeSummary, ""});
  AddLines(t, {"## Parent And Child Relations", "- Parent ID: " + (v.ParentID.empty() ? "(root)" : v.ParentID),
               "- Child IDs: " + Or(v.ChildIDs, "(none)"), ""});
  AddLines(t, {"## Interface", v.InterfaceSummary, ""});
  AddLines(t, {"## Parameters", "- Add parameter names and types here if not already covered above.", ""});
  AddLines(t, {"## Dependencies"});
  // Skipped when blank, so that no empty line stands between the heading and the coverage refs.
  if (!TrimView(notes.Dependencies).empty()) AddLines(t, {notes.Dependencies});
  AddLines(t, {"- Coverage refs: " + v.CoverageRefs, ""});
  // AddLines ends the notes with a line break of its own. Notes that already end in CR LF, such as
  // "- Parent: S000001\r\n", are therefore followed by two blank lines before the next heading.
  AddLines(t, {"## Caller And Callee Notes", notes.CallerCalleeNotes, ""});
  AddLines(t, {"## Size Estimate", "- Estimated size in bytes: " + std::to_string(v.EstimatedSize), ""});
  AddLines(t, {"## Split Notes", notes.SplitNotes, ""});
  AddLines(t, {"## QA Notes", notes.QaNotes, ""});
  AddLines(t, {"## Pending Upstream Todo Items", Or(openTodos, "- (none)"), ""});
  AddLines(t, {"## Completion Tracking",
               "- Completion Index: " + (v.CompletionIndex > 0 ? std::to_string(v.CompletionIndex) : "(unset)"),
               "- Completion State: " + Or(v.CompletionState, "(unset)"),
               "- Caller IDs: " + Or(v.CallerIDs, "(none)"), "- Callee IDs: " + Or(v.CalleeIDs, "(none)"),
               "- Completion Context Refs: " + Or(v.CompletionContextRefs, "(none)"),
               "- Needs Revisit: " + Or(v.NeedsRevisit, "No"),
               "- Completion Override Depth: " + std::to_string(v.CompletionOverrideDepth),
               "- Last Completed At: " + Or(v.LastCompletedAt, "(never)"),
               "- Needs Cleanup: " + Or(v.NeedsCleanup, "No"),
               "- Completion Blocked By: " + Or(v.CompletionBlockedBy, "(none)"), ""});
  AddLines(t, {"## Rules And Constraints", "- No implementation code until the stub loop is approved.", ""});
  AddLines(t, {"## Implementation Guidance", notes.ImplementationGuidance, ""});
  AddLines(t, {"## Blocked Reason", Or(v.BlockedReason, "(none)"), ""});
  AddLines(t, {"## Referenced Code Context Files", "- 25_00_Project_Code_Context.md"});
  return t;
}

// Reads the request ledger for this one stub; a loop over many stubs should build the ledger
// object once and use the other overload.
bool WriteStubDossier(const StubRegistryRow& row, const StubDossierNotes& notes) {
  return WriteStubDossier(row, notes, OpenUpstreamTodos());
}

bool WriteStubDossier(const StubRegistryRow& row, const StubDossierNotes& notes, const OpenUpstreamTodos& todos) {
  const std::string path = StubDossierPath(row.StubID, row.StubName);
  // Without an open project there is no path, and the function fails before any text is built.
  if (path.empty()) return false;
  const std::string text = StubDossierText(row, notes, todos.For(row.StubID, "- "));
  // Passes over the whole registry rewrite every dossier; one that already holds this text is left alone, so a
  // pass costs a read per unchanged stub instead of a synced write.
  std::string current;
  // The bytes must match exactly, so a file that differs only in its line endings is written
  // again. A file that cannot be read, such as one not yet there, goes on to the write.
  if (ReadFileBytes(path, current) && current == text) return true;
  return WriteTextFileAtomic(path, text);
}

}  // namespace velmaris
