/*
 * Turns a provider's answer into a change of the project's source tree. ApplyCompletionMutation
 * reads the answer's sections into a MutationTarget, which ResolveTarget and then CheckCode alter
 * in place before ApplyProcedureBody or ApplyWholeFile writes. That order matters, because the
 * resolved mode decides how the code is cleaned and which checks it must pass. The apply step
 * takes a SourceSnapshot just before it writes, and the entry point uses it to undo the change
 * when the C inventory cannot be refreshed. Procedures are found by searching upper-cased text,
 * not by parsing, so the shape of a header line matters throughout. Failures travel as a false
 * result plus a message.
 */
#include "completion/completion_mutation.h"

#include <vector>

#include "completion/coding_prompt.h"
#include "completion/completion_answer.h"
#include "completion/completion_text.h"
#include "completion/completion_workspace.h"
#include "completion/source_normalization.h"
#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "stubs/source_tree.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

using detail::ContainsAnyText;
using detail::ContainsText;

void LogMutation(std::string_view text) { AppendLogLine(CompletionLogPath(), text); }

// Callers here take the PowerBASIC path when this is false.
bool IsCProject() { return ActiveSourceFamily() == "C"; }

// Any other mode text, unknown words included, is handled as the replacement of one procedure
// body. Case and outer blanks do not count, so " replacefile " is a whole-file mode.
bool IsWholeFileMode(std::string_view mode) {
  const std::string m = UpperTrim(mode);
  return m == "REPLACEFILE" || m == "CREATEFILE";
}

// The size test comes first because the unsigned subtraction after it would wrap around for a text
// shorter than the suffix.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  const std::string upper = UpperTrim(text);
  const std::string end = UpperText(suffix);
  return upper.size() >= end.size() && upper.compare(upper.size() - end.size(), end.size(), end) == 0;
}

/// Rejected answers are provider text: kept with every known key redacted.
void KeepRejected(std::string_view attemptFolder, std::string_view fileName, std::string_view text) {
  // Without an attempt folder nothing is kept, but the caller's refusal stands all the same.
  if (Trim(attemptFolder).empty()) return;
  WriteRedactedResultFile(JoinPath(attemptFolder, fileName), text);
}

// Returns false so that a caller can set the message and fail in one return statement.
bool Refuse(std::string& message, std::string_view text) {
  message = std::string(text);
  return false;
}

// Leaves the message alone: the validator that turned the code down has already set it, and this
// only keeps the text and passes the failure on.
bool RefuseKeeping(std::string_view attemptFolder, std::string_view fileName, std::string_view code) {
  KeepRejected(attemptFolder, fileName, code);
  return false;
}

// The C test wants a header line with its opening brace, while the PowerBASIC test wants SUB or
// FUNCTION directly before the name. A family other than "C" gets the PowerBASIC test.
bool HoldsProcedure(std::string_view family, std::string_view file, std::string_view name) {
  return family == "C" ? CFileDefinesFunction(file, name) : PbFileDeclaresProcedure(file, name);
}

// Keeps the searches away from other files in the folder, such as notes or build products, which
// could mention a procedure name without holding its source.
bool HasSourceExtension(std::string_view family, std::string_view name) {
  if (family == "C") return EndsWithIgnoringCase(name, ".h") || EndsWithIgnoringCase(name, ".c");
  return EndsWithIgnoringCase(name, ".inc") || EndsWithIgnoringCase(name, ".bas");
}

// Listing order is kept, and it decides which file wins when several match in FirstFileWhere.
// Blank names are dropped, since joining one to the folder would give the folder itself.
std::vector<std::string> SourceFilePaths(std::string_view pattern) {
  std::vector<std::string> paths;
  for (const std::string& name : SplitLines(ListSourceFiles(pattern))) {
    if (!Trim(name).empty()) paths.push_back(JoinPath(SourceFolder(), name));
  }
  return paths;
}

// Returns the first path, in listing order, for which the predicate is true, or an empty string. A
// blank skip excludes nothing; otherwise the caller has already tested that file and it is passed
// over.
std::string FirstFileWhere(std::string_view family, std::string_view skip, auto holds) {
  for (const std::string& path : SourceFilePaths("*.*")) {
    if (!Trim(skip).empty() && SameTextIgnoringCase(path, skip)) continue;
    if (!HasSourceExtension(family, FileNameOf(path))) continue;
    if (holds(path)) return path;
  }
  return {};
}

std::string RebuildLines(const std::vector<std::string>& lines, size_t header, std::string_view body,
                         std::string_view closing, size_t after) {
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(header) + 1);
  // A blank body adds no line, so the closing line follows the header directly. Trailing newlines
  // are cut because JoinCrLf supplies the separator before the closing line.
  if (!Trim(body).empty()) out.push_back(StripTrailingNewlines(body));
  out.emplace_back(closing);
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(after), lines.end());
  return JoinCrLf(out);
}

/// The mutation's working values after the answer was read and its target defaulted and redirected.
struct MutationTarget {
  // Written with a backslash relative to the project, like 40_Source\x.c, and copied into the
  // result record. Whoever changes it must derive targetPath again, as the two are meant to name
  // the same file.
  std::string targetFile;
  std::string mode;
  // In body mode ResolveTarget overwrites the answer's symbol with the procedure name derived from
  // the registry row; in whole-file mode the answer's own symbol is kept when it has one.
  std::string symbol;
  std::string code;
  std::string notes;
  std::string targetPath;
  std::vector<std::string> headers;  // standard headers a C leaf's CODE named, placed at the top of its file
};

/// An owner file that names a place outside 40_Source however it is joined: absolute, or with a ".." part.
bool OwnerFileLeavesSourceFolder(std::string_view owner) {
  // One separator form lets the tests below cover both ways of writing a path.
  const std::string name = ReplaceAll(Trim(owner), "\\", "/");
  if (name.empty()) return false;
  // A colon as second character marks a drive prefix, as in "C:x.c", which would not be taken
  // relative to 40_Source.
  if (name.front() == '/' || (name.size() > 1 && name[1] == ':')) return true;
  // The added slashes make ".." match only as a whole path part, also at either end. "../x.c"
  // becomes "/../x.c/" and is caught, while "a..b.c" becomes "/a..b.c/" and is not.
  return ("/" + name + "/").find("/../") != std::string::npos;
}

// Points the target at the owner file named in the registry row. Both target fields are changed
// before the checks, so after a false result they hold the refused place and must not be used.
bool RedirectToOwnerFile(std::string_view row, MutationTarget& t, std::string& message) {
  const std::string owner = StubRegistryField(row, kOwnerFileColumn);
  t.targetFile = "40_Source\\" + owner;
  t.targetPath = ProjectPath(t.targetFile);
  // The owner file itself must name a place inside 40_Source too.
  if (IsProjectOpen() && (t.targetPath.empty() || OwnerFileLeavesSourceFolder(owner) ||
                          !LiesInsideSourceFolder(t.targetPath))) {
    return Refuse(message, "Owner file of the target does not lie inside 40_Source: " + owner);
  }
  // A FIFO, device or folder at the owner file would block or fail every later read and write.
  const PathKind kind = t.targetPath.empty() ? PathKind::Missing : GetPathKind(ToDiskPath(t.targetPath));
  // A missing owner file is accepted, because a whole-file mutation may create it.
  if (kind != PathKind::Missing && kind != PathKind::File) {
    return Refuse(message, "Owner file of the target is not a regular file: 40_Source\\" + owner);
  }
  return true;
}

// Fills blank sections from the registry row and then settles file, mode and symbol, in that
// order. Later steps read what earlier ones decided: the file may lower the mode, and the mode
// decides the symbol.
bool ResolveTarget(std::string_view row, MutationTarget& t, std::string& message) {
  const bool c = IsCProject();
  const bool root = IsRootCoordinatorRow(row);
  if (Trim(t.targetFile).empty()) t.targetFile = "40_Source\\" + StubRegistryField(row, kOwnerFileColumn);
  if (Trim(t.mode).empty()) t.mode = "ReplaceProcedureBody";
  if (Trim(t.symbol).empty()) t.symbol = StubRegistryField(row, kStubNameColumn);
  t.targetPath = ProjectPath(t.targetFile);
  // A target that does not exist or lies outside 40_Source is not refused but replaced by the
  // row's owner file, in CreateFile mode too. Only an unusable owner file ends the mutation here.
  if (t.targetPath.empty() || !FileExists(t.targetPath) || !LiesInsideSourceFolder(t.targetPath)) {
    if (!RedirectToOwnerFile(row, t, message)) return false;
  }
  // For the C root row the file is fixed whatever the answer named, so that a full replacement
  // cannot land on another file. CreateFile is not covered by this test.
  if (c && root && UpperTrim(t.mode) == "REPLACEFILE") {
    t.targetFile = "40_Source\\coordinator.c";
    t.targetPath = ProjectPath(t.targetFile);
  }
  const std::string stubId = StubRegistryField(row, kStubIdColumn);
  // Another stub may not overwrite infrastructure.c as a whole, since that would drop the other
  // functions in it. Its mode is lowered to a body replacement, which touches the stub's own
  // function.
  if (c && UpperTrim(t.mode) == "REPLACEFILE" && UpperTrim(FileNameOf(t.targetPath)) == "INFRASTRUCTURE.C" &&
      UpperTrim(stubId) != "S000001") {
    t.mode = "ReplaceProcedureBody";
  }
  // The mode is tested afresh so that an answer lowered just above gets the derived name too.
  // Taking the name from the row keeps an answer from steering the replacement to a different
  // procedure.
  if (!IsWholeFileMode(t.mode)) t.symbol = StubProcedureName(stubId, StubRegistryField(row, kStubNameColumn));
  if (Trim(t.targetPath).empty()) return Refuse(message, "Target path is empty.");
  return true;
}

// Cleans the code and then runs the checks that fit its mode and family. Cleaning comes first, so
// the validators and the kept rejected file both see the cleaned text, except where a refused
// directive line keeps the code as it was. It relies on mode and symbol being settled by
// ResolveTarget.
bool CheckCode(std::string_view row, MutationTarget& t, std::string_view attemptFolder, std::string& message) {
  const bool c = IsCProject();
  const bool whole = IsWholeFileMode(t.mode);
  if (c && whole) t.code = StripMarkdownFenceLines(t.code);
  if (c && !whole) {
    // A function body is placed inside an existing function, where include lines do not belong.
    // They are taken out here and handed over as header names for the top of the file.
    LeafDirectives directives = TakeLeafDirectives(StripMarkdownFenceLines(t.code));
    if (!directives.refusedLine.empty()) {
      message = LeafDirectiveRefusal(directives);
      return RefuseKeeping(attemptFolder, "mutation_rejected_code.txt", t.code);
    }
    t.headers = std::move(directives.headers);
    t.code = NormalizeCBody(directives.body);
  }
  // This is the first of two validations for a body: ApplyProcedureBody validates again after it
  // has taken off any function wrapper.
  if (!whole) {
    if (!ValidateProviderCode(t.code, message)) {
      return RefuseKeeping(attemptFolder, "mutation_rejected_code.txt", t.code);
    }
    return true;
  }
  if (!ValidateFileReplacement(t.code, message)) {
    return RefuseKeeping(attemptFolder, "mutation_rejected_file.txt", t.code);
  }
  // The row is passed along because the contract is measured against the registry's symbol and not
  // just against the one the answer declares.
  if (c && !CheckCReplacementContract(t.code, row, t.symbol, t.mode, message)) {
    return RefuseKeeping(attemptFolder, "mutation_rejected_c_contract.txt", t.code);
  }
  if (!c && !CheckPbRootReplacement(t.code, row, t.symbol, t.mode, message)) {
    return RefuseKeeping(attemptFolder, "mutation_rejected_pb_contract.txt", t.code);
  }
  // An additional check on top of the general C contract, for the mode that ResolveTarget sends to
  // coordinator.c. It must fail before anything is written, since main.c depends on the
  // coordinator's signature.
  if (c && IsRootCoordinatorRow(row) && UpperTrim(t.mode) == "REPLACEFILE" &&
      !CheckCCoordinatorContract(t.code, t.symbol, message)) {
    return RefuseKeeping(attemptFolder, "mutation_rejected_coordinator_contract.txt", t.code);
  }
  return true;
}

/// A source file's text before the mutation wrote it, so a mutation whose follow-up fails can be undone.
struct SourceSnapshot {
  std::string path;
  std::string text;
  // Decides how the undo works: true writes the saved text back, false deletes the file the
  // mutation created.
  bool existed = false;
};

// Must be called before the first write to the file, otherwise the undo would bring back the
// changed text.
SourceSnapshot TakeSnapshot(std::string_view path) {
  SourceSnapshot s;
  s.path = std::string(path);
  s.existed = ReadFileBytes(ToDiskPath(path), s.text);
  return s;
}

/// False when the file could not be put back.
bool RestoreSnapshot(const SourceSnapshot& s) {
  // An empty path means that no snapshot was taken, so there is nothing to undo and that counts as
  // success.
  if (s.path.empty()) return true;
  return s.existed ? WriteTextFileAtomic(s.path, s.text) : DeleteFileIfAny(s.path);
}

// Strips and validates the body, finds the file that really holds the procedure, and replaces the
// lines inside it. The file may differ from the target path, which is why resolved and touched are
// reported separately. The snapshot goes back to the caller, who decides whether a later step
// makes an undo necessary.
bool ApplyProcedureBody(const MutationTarget& t, std::string_view attemptFolder, SourceSnapshot& prior,
                        std::string& resolved, std::string& touched, std::string& message) {
  const bool c = IsCProject();
  std::string body;
  if (!c) {
    // The procedure wrapper comes off first, then the fence lines, then the rest is normalised;
    // the existing header and closing line stay in the source file, so a second pair must not be
    // inserted between them.
    body = NormalizePbBody(StripMarkdownFenceLines(StripPbProcedureWrapper(t.code, t.symbol)));
  } else {
    body = t.code;
    // The wrapper is stripped only when the text mentions the target followed by a parenthesis.
    // Without that the code is taken as plain statements, whose own braces must stay.
    if (ContainsText(UpperText(body), UpperText(t.symbol) + "(")) body = StripCFunctionWrapper(body);
    body = NormalizeCBody(StripMarkdownFenceLines(body));
  }
  // CheckCode saw the text before the wrapper was removed, so what is left needs its own
  // validation.
  if (!ValidateProviderCode(body, message)) {
    return RefuseKeeping(attemptFolder, "mutation_rejected_body.txt", body);
  }
  LogMutation("Completion mutation locating procedure file | preferred=" + t.targetPath + " | symbol=" + t.symbol);
  // The target path is only a preference: when another source file holds the procedure, that file
  // is edited instead.
  resolved = ResolveStubSourceFile(t.targetPath, t.symbol);
  if (resolved.empty()) {
    return Refuse(message, "Could not locate target symbol " + t.symbol + " in the current source tree.");
  }
  LogMutation("Completion mutation resolved procedure file | resolved=" + resolved);
  prior = TakeSnapshot(resolved);
  std::string replaceMessage;
  const bool replaced = c ? ReplaceCFunctionBody(resolved, t.symbol, body, replaceMessage)
                          : ReplacePbProcedureBody(resolved, t.symbol, body, replaceMessage);
  if (!replaced && !Trim(replaceMessage).empty()) return Refuse(message, replaceMessage);
  LogMutation("Completion mutation replaced procedure body | resolved=" + resolved);
  // CheckCode took these headers out of the body, so the function could lose the declarations it
  // uses unless they are added to its file here.
  if (c && !AddMissingCIncludes(resolved, t.headers)) return Refuse(message, "Could not write " + resolved + ".");
  touched = WorkspaceRelativeName(resolved);
  return true;
}

// Writes the code as the complete new content of the target path. The two entry files are guarded
// first, by file name, so a refusal leaves the old file untouched and no snapshot behind.
bool ApplyWholeFile(const MutationTarget& t, SourceSnapshot& prior, std::string& resolved, std::string& touched,
                    std::string& message) {
  const std::string name = UpperTrim(FileNameOf(t.targetPath));
  // Replacing main.c with text that has no main() would leave the program without its entry point.
  if (IsCProject() && name == "MAIN.C") {
    if (!HasCMainEntry(t.code)) return Refuse(message, "Refusing to replace main.c without a main entry point.");
  } else if (name == "00_PBMAIN.BAS" && !HasPbMainEntry(t.code)) {
    return Refuse(message, "Refusing to replace 00_PBMAIN.bas without a PBMAIN entry point.");
  }
  prior = TakeSnapshot(t.targetPath);
  // The added line break ends the last line of the file.
  if (!WriteTextFile(t.targetPath, t.code + "\r\n")) return Refuse(message, "Could not write " + t.targetPath + ".");
  resolved = t.targetPath;
  touched = t.targetFile;
  return true;
}

/// "Moved from CODE to the top of 40_Source\\x.c: #include <math.h>, #include <ctype.h>."
std::string MovedHeadersNote(const std::vector<std::string>& headers, std::string_view file) {
  std::string names;
  // The comma goes in front of each header but the first. The explicit std::string is needed
  // because two character pointers cannot be joined with a plus sign.
  for (const std::string& header : headers) names += (names.empty() ? "" : ", ") + std::string("#include <") + header + ">";
  return "Moved from CODE to the top of " + std::string(file) + ": " + names + ".";
}

// The "Original" lines show the target as ResolveTarget left it, so after a redirect they name the
// owner file and not what the answer asked for. The "Resolved" lines name the file that was
// written.
std::string MutationResultText(const MutationTarget& t, std::string_view touched, std::string_view resolved) {
  std::string text = "# Mutation Result\r\n\r\n";
  text += "- Original target file: " + t.targetFile + "\r\n";
  text += "- Resolved target file: " + std::string(touched) + "\r\n";
  text += "- Original target path: " + t.targetPath + "\r\n";
  text += "- Resolved target path: " + std::string(resolved) + "\r\n";
  text += "- Mode: " + t.mode + "\r\n";
  text += "- Symbol: " + t.symbol + "\r\n";
  text += "- Build notes: " + (Trim(t.notes).empty() ? std::string("(none)") : t.notes) + "\r\n";
  if (!t.headers.empty()) text += "- " + MovedHeadersNote(t.headers, touched) + "\r\n";
  return text;
}

}  // namespace

// Compares canonical paths, so a 40_Source that is a link is judged by where it leads. False also
// when either path cannot be determined.
bool SourceFolderLiesInsideProject() {
  const std::string workspace = CanonicalPath(ProjectPath(""));
  const std::string folder = CanonicalPath(SourceFolder());
  if (workspace.empty() || folder.empty()) return false;
  // Requiring the slash after the prefix keeps out a sibling with a longer name. For workspace
  // "/p/app" the folder "/p/app2/40_Source" fails, because its seventh character is "2" and not
  // "/". The workspace itself is not inside itself.
  return folder.size() > workspace.size() + 1 && folder.compare(0, workspace.size() + 1, workspace + "/") == 0;
}

// With no project open there is no workspace to compare against, and the check passes.
bool CheckSourceFolderInsideProject(std::string& message) {
  if (!IsProjectOpen() || SourceFolderLiesInsideProject()) return true;
  return Refuse(message, "The source folder " + SourceFolder() + " resolves outside the project (" +
                             CanonicalPath(SourceFolder()) + "); refusing to write provider code there.");
}

// The 40_Source folder itself does not count as inside, only something below it. The folder must
// also resolve inside the project, or a link leading elsewhere would make all the files behind it
// acceptable.
bool LiesInsideSourceFolder(std::string_view path) {
  const std::string folder = CanonicalPath(SourceFolder());
  const std::string full = CanonicalPath(ToDiskPath(path));
  if (folder.empty() || full.empty() || !SourceFolderLiesInsideProject()) return false;
  return full.size() > folder.size() + 1 && full.compare(0, folder.size() + 1, folder + "/") == 0;
}

std::string WorkspaceRelativeName(std::string_view path) {
  std::string workspace = ProjectPath("");
  const std::string full = ToDiskPath(path);
  // Searching backwards from position 0 is a starts-with test. It ignores case, but the result is
  // cut from the original text and keeps its spelling. If the workspace text is "/p/app/", then
  // "/p/app/40_Source/x.c" gives 40_Source\x.c.
  if (!workspace.empty() && UpperText(full).rfind(UpperText(workspace), 0) == 0 && full.size() > workspace.size()) {
    return ReplaceAll(full.substr(workspace.size()), "/", "\\");
  }
  return FileNameOf(full);
}

std::string ListSourceFiles(std::string_view pattern) {
  std::vector<std::string> names;
  const std::string folder = SourceFolder();
  if (folder.empty()) return {};
  for (const FolderEntry& entry : ListFolder(folder)) {
    // Entries that are folders or special files are dropped and folders are not entered, so the
    // searches built on this list see the top level of 40_Source.
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, pattern)) names.push_back(entry.name);
  }
  return JoinCrLf(names);
}

// Searches the whole file as upper-cased text. One blank must stand between the keyword and the
// name, and the parenthesis must follow the name directly, so that FOO does not match FOOBAR.
bool PbFileDeclaresProcedure(std::string_view file, std::string_view name) {
  if (Trim(file).empty() || !FileExists(file)) return false;
  const std::string text = UpperText(ReadTextFile(file));
  const std::string target = UpperTrim(name) + "(";
  return ContainsText(text, "SUB " + target) || ContainsText(text, "FUNCTION " + target);
}

// The name, its parenthesis and the opening brace must share one line, and that line may hold no
// semicolon. "void VL_X(void) {" passes, while the prototype "void VL_X(void);" does not.
// ReplaceCFunctionBody uses the same test, so a file accepted here has a header line that can be
// edited there.
bool CFileDefinesFunction(std::string_view file, std::string_view name) {
  if (Trim(file).empty() || Trim(name).empty() || !FileExists(file)) return false;
  const std::string target = UpperTrim(name) + "(";
  for (const std::string& line : SplitLines(ReadTextFile(file))) {
    const std::string key = UpperTrim(line);
    if (ContainsText(key, target) && ContainsText(key, "{") && !ContainsText(key, ";")) return true;
  }
  return false;
}

bool FileHasLineContaining(std::string_view file, std::string_view text) {
  // A blank search text must fail here, because an empty text is contained in any line.
  if (Trim(file).empty() || Trim(text).empty() || !FileExists(file)) return false;
  const std::string target = UpperText(text);
  for (const std::string& line : SplitLines(ReadTextFile(file))) {
    if (ContainsText(UpperText(line), target)) return true;
  }
  return false;
}

// Goes from the strictest test to looser ones and stops at the first hit, so the order of the
// stages decides which file gets edited. An empty result means that nothing matched, and
// ApplyProcedureBody then refuses.
std::string ResolveStubSourceFile(std::string_view preferredFile, std::string_view procedureName) {
  // The extension of the preferred file comes before the project's family, so a .c or .h file is
  // searched by the C rules whatever the active family is.
  const std::string family = EndsWithIgnoringCase(preferredFile, ".c") || EndsWithIgnoringCase(preferredFile, ".h")
                                 ? std::string("C")
                                 : ActiveSourceFamily();
  if (HoldsProcedure(family, preferredFile, procedureName)) return std::string(preferredFile);
  // The preferred file was tested just above and is left out here.
  std::string found = FirstFileWhere(family, preferredFile,
                                     [&](const std::string& path) { return HoldsProcedure(family, path, procedureName); });
  if (!found.empty()) return found;
  const std::string name = UpperTrim(procedureName);
  if (name.starts_with("VL_S")) {
    const std::string stubMark = "STUB ID: " + name.substr(3);
    // Nothing is skipped this time, because the preferred file has not yet been searched for the
    // stub comment.
    found = FirstFileWhere(family, {}, [&](const std::string& path) { return FileHasLineContaining(path, stubMark); });
    if (!found.empty()) return found;
  }
  if (family != "C") return {};
  // A looser C test that accepts a file when the three texts occur anywhere in it, for headers
  // that do not fit on one line with their brace. ReplaceCFunctionBody still demands the exact
  // header line before it writes.
  for (const std::string& path : SourceFilePaths("*.c")) {
    const std::string text = UpperText(ReadTextFile(path));
    if (ContainsText(text, "VOID ") && ContainsText(text, name) && ContainsText(text, "(VOID)")) return path;
  }
  for (std::string_view file : {"infrastructure.c", "main.c", "features.c", "commands.c", "flow.c", "subsystems.c"}) {
    const std::string path = JoinPath(SourceFolder(), file);
    if (CFileDefinesFunction(path, procedureName)) return path;
  }
  return {};
}

bool ReplacePbProcedureBody(std::string_view file, std::string_view symbol, std::string_view body,
                            std::string& message) {
  if (Trim(file).empty()) return Refuse(message, "File path is empty.");
  const std::vector<std::string> lines = SplitLines(ReadTextFile(file));
  const std::string target = UpperTrim(symbol) + "(";
  size_t header = std::string::npos;
  size_t end = std::string::npos;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string key = UpperTrim(lines[i]);
    if (ContainsAnyText(key, {"SUB ", "FUNCTION "}) && ContainsText(key, target)) {
      header = i;
    } else if (header != std::string::npos && (key == "END SUB" || key == "END FUNCTION")) {
      end = i;
      break;
    }
  }
  if (header == std::string::npos || end == std::string::npos) {
    return Refuse(message, "Could not locate target symbol " + std::string(symbol) + " in " + std::string(file));
  }
  // The original closing line is passed back in, so SUB or FUNCTION and its spelling stay as they
  // were.
  if (!WriteTextFile(file, RebuildLines(lines, header, body, lines[end], end + 1))) {
    return Refuse(message, "Could not write " + std::string(file) + ".");
  }
  return true;
}

// Finds the header line, then the closing brace by counting, and for VL_ functions also clears
// what trails behind. Everything is worked out on the lines in memory, and the file is written
// once at the end, so a refusal leaves it as it was.
bool ReplaceCFunctionBody(std::string_view file, std::string_view symbol, std::string_view body,
                          std::string& message) {
  if (Trim(file).empty()) return Refuse(message, "File path is empty.");
  const std::vector<std::string> lines = SplitLines(ReadTextFile(file));
  const std::string name = UpperTrim(symbol);
  const bool wrapper = name.starts_with("VL_");
  size_t header = std::string::npos;
  // The loop condition stops at the first matching line, so a later one cannot take its place.
  for (size_t i = 0; i < lines.size() && header == std::string::npos; ++i) {
    const std::string upper = UpperText(lines[i]);
    if (ContainsText(upper, name + "(") && ContainsText(upper, "{") && !ContainsText(upper, ";")) header = i;
  }
  size_t closing = std::string::npos;
  if (header != std::string::npos) {
    int depth = 0;
    bool opened = false;
    // The depth rises on an opening and falls on a closing brace; the function ends where it
    // returns to zero. For "void VL_X(void) {", "if (a) {", "}", "}" it runs 1, 2, 1, 0, and the
    // fourth line closes. The opened flag keeps a closing brace that comes before the first
    // opening one from ending the search.
    for (size_t i = header; i < lines.size() && closing == std::string::npos; ++i) {
      for (char ch : lines[i]) {
        if (ch == '{') {
          ++depth;
          opened = true;
        } else if (ch == '}') {
          --depth;
          if (opened && depth <= 0) closing = i;
        }
      }
    }
    // Reached when the braces never balance before the end of the file; then the first line that
    // is a lone closing brace is taken.
    for (size_t i = header + 1; i < lines.size() && closing == std::string::npos; ++i) {
      if (Trim(lines[i]) == "}") closing = i;
    }
  }
  // A function written entirely on its header line is refused too, because there are no lines
  // between header and closing line to replace.
  if (header == std::string::npos || closing == std::string::npos || closing == header) {
    return Refuse(message, "Could not locate C target symbol " + std::string(symbol) + " in " + std::string(file));
  }
  size_t rangeEnd = closing;
  // For a generated wrapper the replaced range also takes in leftovers after the closing brace, up
  // to a preprocessor line, a block comment or the next void function. Other text in between goes
  // with the old body, so code that must survive may not stand there.
  if (wrapper) {
    for (size_t i = closing + 1; i < lines.size(); ++i) {
      const std::string key = UpperTrim(lines[i]);
      if (key.starts_with("#") || key.starts_with("/*") ||
          (key.starts_with("VOID ") && ContainsText(key, "(") && ContainsText(key, "{"))) {
        break;
      }
      // Only non-blank lines extend the range, so blank lines before the next item stay. With the
      // closing brace at 20, a stray "}" at 21, a blank at 22 and a comment at 23, the range ends
      // at 21.
      if (!key.empty()) rangeEnd = i;
    }
  }
  // Other functions keep their own closing line, including indentation or a trailing comment.
  const std::string closingLine = wrapper ? std::string("}") : lines[closing];
  if (!WriteTextFile(file, RebuildLines(lines, header, body, closingLine, rangeEnd + 1))) {
    return Refuse(message, "Could not write " + std::string(file) + ".");
  }
  return true;
}

// Checks a whole C file by searching its upper-cased text, so phrases inside comments and strings
// count as well. A mode that replaces one body passes at once. The first failed test sets the
// message.
bool CheckCReplacementContract(std::string_view code, std::string_view row, std::string_view symbol,
                               std::string_view mode, std::string& message) {
  if (!IsWholeFileMode(mode)) return true;
  const std::string u = UpperText(code);
  // The name is derived from the registry row and not from the answer, so an answer cannot meet
  // the contract by declaring a different symbol.
  const std::string registrySymbol =
      StubProcedureName(StubRegistryField(row, kStubIdColumn), StubRegistryField(row, kStubNameColumn));
  if (Trim(registrySymbol).empty() || !ContainsText(u, UpperText(registrySymbol) + "(")) {
    return Refuse(message, "C replacement must define the exact registry target symbol " + registrySymbol + ".");
  }
  // The declared symbol may differ from the registry's, in which case both must appear in the
  // code.
  if (!Trim(symbol).empty() && !ContainsText(u, UpperTrim(symbol) + "(")) {
    return Refuse(message, "C replacement does not define its declared target symbol " + Trim(symbol) + ".");
  }
  if (ContainsAnyText(u, {"LEAF STUB", "NO IMPLEMENTATION CODE YET", "GENERATED CLI SKELETON",
                          "ROOT COORDINATOR IMPLEMENTATION IS PENDING", "STATUS-ONLY"})) {
    return Refuse(message, "C replacement is still a placeholder or status-only implementation.");
  }
  if (IsLinker32Target() && ContainsText(u, "OBJ_BUF[1024]") && ContainsText(u, "MACHINE = 0X14C")) {
    return Refuse(message,
                  "Linker32 replacement uses a synthetic in-memory COFF fixture instead of the requested input "
                  "objects.");
  }
  if (ContainsAnyText(u, {"THE PARENT EXPORTS ", "EXPOSES `"})) {
    return Refuse(message, "C replacement contains un-commented interface prose and is not compile-clean source.");
  }
  // Row S000001 is exempt here. For the other rows a second main() would clash with the program's
  // entry point when linking.
  if (UpperTrim(StubRegistryField(row, kStubIdColumn)) != "S000001" && ContainsAnyText(u, {"INT MAIN(", "VOID MAIN("})) {
    return Refuse(message,
                  "Only main.c may define main(); a C leaf replacement must not introduce a second executable entry "
                  "point.");
  }
  if (!ContainsText(u, "{") || !ContainsText(u, "}")) {
    return Refuse(message, "C replacement does not contain a complete function body.");
  }
  return true;
}

// The coordinator needs "int", one blank, its name and the parenthesis. For the symbol Run the
// code must contain "int Run(" in any case.
bool CheckCCoordinatorContract(std::string_view code, std::string_view symbol, std::string& message) {
  const std::string u = UpperText(code);
  const std::string name = UpperTrim(symbol);
  if (name.empty() || !ContainsText(u, "INT " + name + "(")) {
    return Refuse(message, "C coordinator must define int " + std::string(symbol) + "(int argc, char **argv).");
  }
  if (!ContainsText(u, "ARGC") || !ContainsText(u, "ARGV")) {
    return Refuse(message, "C coordinator must accept argc and argv so main.c can pass the command line.");
  }
  // This holds for S000001 as well, which CheckCReplacementContract lets through with a main().
  if (ContainsAnyText(u, {"INT MAIN(", "VOID MAIN("})) {
    return Refuse(message, "C coordinator must not define main(); main.c owns the executable entry point.");
  }
  if (ContainsAnyText(u, {"GENERATED CLI SKELETON", "NO IMPLEMENTATION CODE YET", "PLACEHOLDER"})) {
    return Refuse(message, "C coordinator source is still a skeleton or placeholder.");
  }
  if (!ContainsText(u, "{") || !ContainsText(u, "}")) {
    return Refuse(message, "C coordinator source does not contain a complete function body.");
  }
  return true;
}

// Applies to a whole-file answer for the PowerBASIC root row; anything else passes unchecked.
// Besides size and entry point it compares the new text with the current owner file, so that a
// rewrite of the root cannot lose existing procedures.
bool CheckPbRootReplacement(std::string_view code, std::string_view row, std::string_view symbol,
                            std::string_view mode, std::string& message) {
  if (ActiveSourceFamily() != "PB" || !IsWholeFileMode(mode) || !IsRootCoordinatorRow(row)) return true;
  const std::string u = UpperText(code);
  const int64_t limit = MaxSourceFileBytes();
  if (static_cast<int64_t>(code.size()) > limit) {
    return Refuse(message, "PB/QRZB64 root replacement exceeds configured source limit of " +
                               std::to_string(limit / 1024) + " KB.");
  }
  if (!ContainsText(u, "#COMPILE EXE")) return Refuse(message, "PB/QRZB64 root replacement must preserve #COMPILE EXE.");
  if (!HasPbMainEntry(code)) {
    return Refuse(message, "PB/QRZB64 root replacement must define FUNCTION PBMAIN or SUB PBMAIN.");
  }
  if (!Trim(symbol).empty() && !ContainsText(u, UpperTrim(symbol) + "(")) {
    return Refuse(message, "PB/QRZB64 root replacement does not define its declared target symbol " + Trim(symbol) + ".");
  }
  if (ContainsAnyText(u, {"NO IMPLEMENTATION CODE YET", "STUB-ONLY", "ROOT COORDINATOR IMPLEMENTATION IS PENDING",
                          "PLACEHOLDER", "MSGBOX"})) {
    return Refuse(message, "PB/QRZB64 root replacement is placeholder, status-only, or interactive UI scaffolding.");
  }
  // HasPbMainEntry accepts the words anywhere. Counting only lines that begin with them leaves out
  // comments and shows whether the entry point is defined once.
  int entries = 0;
  for (const std::string& line : SplitLines(code)) {
    const std::string key = UpperTrim(line);
    if (key.empty() || key.front() == '\'') continue;
    if (key.starts_with("FUNCTION PBMAIN(") || key.starts_with("SUB PBMAIN(")) ++entries;
  }
  if (entries != 1) return Refuse(message, "PB/QRZB64 root replacement must contain exactly one PBMAIN entry point.");
  const std::string owner = ProjectPath("40_Source\\" + StubRegistryField(row, kOwnerFileColumn));
  // Without an owner file there are no existing procedures that could be dropped.
  if (owner.empty() || !FileExists(owner)) return true;
  for (const std::string& line : SplitLines(ReadTextFile(owner))) {
    const std::string key = UpperTrim(line);
    if (key.empty() || key.front() == '\'') continue;
    std::string keyword = "FUNCTION ";
    size_t at = key.find(keyword);
    if (at == std::string::npos) {
      keyword = "SUB ";
      at = key.find(keyword);
    }
    // A trimmed END SUB or END FUNCTION has no blank after the keyword, so it does not match and
    // is passed over.
    if (at == std::string::npos) continue;
    const size_t paren = key.find('(', at);
    if (paren == std::string::npos) continue;
    // The name lies between the keyword and the parenthesis. In "FUNCTION FOO(A)" the keyword
    // takes 9 characters and the parenthesis is at 12, which leaves 3 characters, "FOO". The
    // keyword holds no parenthesis, so the length cannot become negative.
    const std::string name = Trim(key.substr(at + keyword.size(), paren - at - keyword.size()));
    if (name.empty() || ContainsText(u, name + "(")) continue;
    return Refuse(message, "PB/QRZB64 root replacement dropped existing " + keyword + name + ".");
  }
  return true;
}

// A setting of zero or below falls back to 60 KB, which is 61440 bytes. Widening to 64 bits before
// the multiplication keeps a large setting from overflowing.
int64_t MaxSourceFileBytes() {
  const int32_t kb = CurrentSettings().MaxSourceFileSizeKB;
  return static_cast<int64_t>(kb > 0 ? kb : 60) * 1024;
}

bool HasPbMainEntry(std::string_view text) {
  const std::string u = UpperText(text);
  return ContainsAnyText(u, {"FUNCTION PBMAIN(", "SUB PBMAIN("});
}

// A blank or line break must come before the name, so "int main(" matches but "domain(" does not.
bool HasCMainEntry(std::string_view text) {
  const std::string u = UpperText(text);
  return ContainsAnyText(u, {" MAIN(", "\nMAIN(", "\rMAIN("});
}

// Runs the steps in a fixed order and stops at the first failure with the reason in message.
// touchedFile is assigned only on success, so after a failure the caller still has its old value.
bool ApplyCompletionMutation(std::string_view row, std::string_view answer, std::string_view attemptFolder,
                             std::string& touchedFile, std::string& message) {
  if (Trim(row).empty()) return Refuse(message, "Active row is empty.");
  if (Trim(answer).empty()) return Refuse(message, "Response text is empty.");
  LogMutation("Completion mutation enter");
  // Comes before the answer is read, since no target can be acceptable when the source folder
  // itself leads out of the project.
  if (!CheckSourceFolderInsideProject(message)) return false;
  MutationTarget t;
  // The two arrays are paired by position, and the loop below counts to five; a new section needs
  // an entry in both and a new bound.
  std::string* fields[] = {&t.targetFile, &t.mode, &t.symbol, &t.code, &t.notes};
  const char* names[] = {"TARGETFILE", "MODE", "SYMBOL", "CODE", "BUILD_NOTES"};
  for (size_t i = 0; i < 5; ++i) {
    *fields[i] = ReadCompletionSection(answer, names[i]);
    LogMutation(std::string("Completion mutation extracted ") + names[i]);
  }
  if (!ValidateBuildNotes(t.notes, message)) {
    return RefuseKeeping(attemptFolder, "mutation_rejected_notes.txt", t.notes);
  }
  // Must come before CheckCode, which chooses its cleaning and checks by the resolved mode and
  // symbol.
  if (!ResolveTarget(row, t, message)) return false;
  if (!CheckCode(row, t, attemptFolder, message)) return false;
  // Existing carriage returns are removed first; otherwise a "\r\n" would turn into "\r\r\n".
  // Afterwards each line ends the same way however the provider mixed them.
  t.code = ReplaceAll(ReplaceAll(t.code, "\r", ""), "\n", "\r\n");
  LogMutation("Completion mutation start | mode=" + t.mode + " | symbol=" + t.symbol + " | target=" + t.targetFile);
  // Read after ResolveTarget, which may have lowered a whole-file answer to a body replacement.
  const bool whole = IsWholeFileMode(t.mode);
  SourceSnapshot prior;
  std::string resolved;
  std::string touched;
  const bool applied = whole ? ApplyWholeFile(t, prior, resolved, touched, message)
                             : ApplyProcedureBody(t, attemptFolder, prior, resolved, touched, message);
  if (!applied) return false;
  std::string problem;
  // The inventory step applies to C projects only. Its failure undoes the write and fails the
  // whole mutation.
  if (IsCProject() && !WriteGeneratedSourceInventory(&problem)) {
    // Put the source back as it was so the tree and its inventory never disagree.
    const std::string restored = RestoreSnapshot(prior) ? "" : " The source could not be put back: " + prior.path + ".";
    return Refuse(message, "Source mutation succeeded, but the generated-source inventory could not be refreshed. " +
                               problem + restored);
  }
  // The record holds the provider's build notes, so it goes through the redacting writer.
  WriteRedactedResultFile(JoinPath(attemptFolder, "mutation_result.md"), MutationResultText(t, touched, resolved));
  // Set after the inventory step, so a mutation that was undone is not reported as touching a
  // file.
  touchedFile = touched;
  // The attempt's record names what was moved out of CODE; nothing else is said on success.
  message = t.headers.empty() ? std::string() : MovedHeadersNote(t.headers, touched);
  if (!message.empty()) LogMutation("Completion mutation " + message);
  return true;
}

}  // namespace velmaris
