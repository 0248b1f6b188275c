#pragma once
// The C stub renderer of the MinGW presets: 40_Source/project_stubs.h with one declaration per stub, a fixed
// main.c, the root coordinator, the category files features.c, commands.c, flow.c and subsystems.c,
// infrastructure.c for every other stub, and the project's own owner files. Every stub is one C function whose
// body is the implementation already in the tree or a comment block describing the stub. A file above the
// size limit is written as parts <base>_01.c, <base>_02.c, ...; readers see a split file as one text.
//
// While RenderCStubSourceTree runs, a process-wide pass cache holds the registry, the approved description, the
// infrastructure.c text from before the pass, the productive-coordinator flag and the declaration of the stub
// being rendered; it is emptied before the pass returns.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// Renders the tree; true with "Rendered MinGW/C stub-only source tree." when ValidateGeneratedCSource passes,
/// else false with its message. Owner files that are not plain names inside 40_Source are rendered into
/// infrastructure.c and noted on further lines of the message.
bool RenderCStubSourceTree(std::string& message);

/// Text safe inside a block comment: "*/" and "/*" broken, fences removed, one line, at most 260 characters
/// (then "...").
std::string CommentSafeText(std::string_view text);
/// The C name of a row's procedure: a Linker32 child's ChildProcedureName, else "VL_" + id + "_" + name tokens.
std::string CStubProcedureName(std::string_view row);
/// CStubProcedureName of the first data row with that StubID; empty when none.
std::string CChildProcedureName(std::string_view registryText, std::string_view stubId);
/// The row's InterfaceSummary when it is a plain C declaration of `procedureName`, else "void name(void)".
std::string CStubDeclaration(std::string_view row, std::string_view procedureName);
/// The declaration of the registry row whose C name is `procedureName`, else "void name(void)".
std::string CDeclarationForName(std::string_view procedureName);
/// The comment block of a stub's function body (Stub ID, Role, Parent, Coverage, Purpose, Interface, children).
std::string CStubCommentBlock(std::string_view registryText, std::string_view row);
/// The body of the function in the file (with its split parts), without braces and trailing line breaks.
std::string ExtractCFunctionBody(std::string_view path, std::string_view procedureName);
/// True when a line of the body, comments removed, is more than a brace.
bool CBodyHasCode(std::string_view body);
/// True for the argument-checking guard a provider writes instead of an implementation.
bool IsGenericCliGuardBody(std::string_view text);
/// True when coordinator.c of a C project holds a root implementation.
bool IsCoordinatorProductive();
/// True when the owner file (or, for a stub-id file, infrastructure.c) implements the procedure.
bool OwnerImplementsStub(std::string_view ownerFile, std::string_view procedureName);
/// One definition: the existing body when it has code, else the comment block; followed by an empty line.
std::string RenderCStubDefinition(std::string_view ownerFile, std::string_view procedureName,
                                  std::string_view commentBlock);
/// CR removed, TABs as four blanks, trailing blanks removed, at most two blank lines in a row, CR LF line ends,
/// exactly one line break at the end (an empty text stays empty).
std::string NormalizeCSourceText(std::string_view text);
/// Writes 40_Source/<name> normalised, or as parts when it exceeds `limit` characters (0: the setting).
bool WriteCSourceFile(std::string_view fileName, std::string_view text, int64_t limit);
/// Writes the file when it holds a definition, else removes it with its parts.
bool WriteOwnerSourceOrRemove(std::string_view fileName, std::string_view text);
/// Removes 40_Source/<name> and its parts <base>_NN.c (digits only); false when the name has no base.
bool RemoveSourceFileAndParts(std::string_view fileName);
/// The C file at `path` when it exists, else the parts <base>_01.c, <base>_02.c, ... that a split left beside it,
/// in order; empty when neither exists.
std::vector<std::string> CSourceFileOrParts(std::string_view path);
/// The text of 40_Source/<name> followed by its parts (the parts' repeated preamble left out); empty when none.
std::string ReadCSourceText(std::string_view fileName);
/// Every prototype of project_stubs.h defined exactly once and as many definitions as prototypes.
bool ValidateGeneratedCSource(std::string& message);
/// The name of a "void vl_..." or "int vl_..." line (any case), else empty.
std::string CProcedureNameOfLine(std::string_view line);
/// "s" + six digits + "_" + at least one more character (lower-cased, trimmed name).
bool HasStubIdFilePrefix(std::string_view fileName);
/// Two digits + "_" + ... + ".c", at least seven characters.
bool IsNumberedCFileName(std::string_view fileName);

}  // namespace velmaris
