#pragma once
// Applying a coding provider's answer to the project's 40_Source: reading and defaulting its sections, keeping
// the target inside 40_Source, cleaning and checking the code, replacing one procedure body (PowerBASIC or C) or
// a whole file, and recording the result (mutation_result.md) or the refusal (mutation_rejected_*.txt) in the
// attempt folder.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// On success `message` is empty, or names the standard headers moved from a C leaf's CODE to the top of its file.
bool ApplyCompletionMutation(std::string_view row, std::string_view answer, std::string_view attemptFolder,
                             std::string& touchedFile, std::string& message);
/// The file in 40_Source that holds the procedure: the preferred file, another source file, the file whose stub
/// comment carries the id, and for C the fixed fallback files; empty when none does.
std::string ResolveStubSourceFile(std::string_view preferredFile, std::string_view procedureName);
bool PbFileDeclaresProcedure(std::string_view file, std::string_view name);
bool CFileDefinesFunction(std::string_view file, std::string_view name);
bool FileHasLineContaining(std::string_view file, std::string_view text);
/// Names of the 40_Source files matching the wildcard pattern, CR LF separated, in listing order.
std::string ListSourceFiles(std::string_view pattern);
bool ReplacePbProcedureBody(std::string_view file, std::string_view symbol, std::string_view body,
                            std::string& message);
bool ReplaceCFunctionBody(std::string_view file, std::string_view symbol, std::string_view body,
                          std::string& message);
bool CheckCReplacementContract(std::string_view code, std::string_view row, std::string_view symbol,
                               std::string_view mode, std::string& message);
bool CheckCCoordinatorContract(std::string_view code, std::string_view symbol, std::string& message);
bool CheckPbRootReplacement(std::string_view code, std::string_view row, std::string_view symbol,
                            std::string_view mode, std::string& message);
int64_t MaxSourceFileBytes();
bool HasPbMainEntry(std::string_view text);
bool HasCMainEntry(std::string_view text);
/// True when the path, with ".." and symbolic links resolved, lies inside the open project's 40_Source, and
/// 40_Source itself resolves inside the project.
bool LiesInsideSourceFolder(std::string_view path);
/// True when the open project's 40_Source, with symbolic links resolved, lies inside the project's workspace.
bool SourceFolderLiesInsideProject();
/// False, with "The source folder <40_Source> resolves outside the project (<where it leads>); refusing to write
/// provider code there.", when an open project's 40_Source leads outside it.
bool CheckSourceFolderInsideProject(std::string& message);
/// The path relative to the workspace folder ("\" separated) when it lies under it, else its file name.
std::string WorkspaceRelativeName(std::string_view path);

}  // namespace velmaris
