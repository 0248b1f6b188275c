#pragma once
// Rendering a project's stub-only source tree in 40_Source from the stub registry (the PowerBASIC renderer or
// the C renderer by the source family) and the generated-source inventory 70_Readiness/
// GeneratedSourceInventory.cfg written after it.

#include <string>
#include <string_view>

namespace velmaris {

/// Renders the tree of the project's source family, then writes the inventory. True when both were written;
/// the message is the renderer's sentence, followed by one line per owner file that was not used.
bool RenderStubSourceTree(std::string& message);
/// Lists every file directly in 40_Source except README.TXT (any case) with size, line count and digest, and
/// writes the inventory atomically. False, with a sentence naming the file in `problem`, when an entry is not a
/// regular file (a pipe, device or symbolic link; folders are passed over), a listed file reads as empty or the
/// write failed.
bool WriteGeneratedSourceInventory(std::string* problem = nullptr);

/// True for an owner file name that stays inside 40_Source: letters, digits, "_", "-" and "." only, no "..".
bool IsBareSourceFileName(std::string_view name);
/// The line a renderer adds to its message for an owner file it replaced by `fallback`.
std::string UnsafeOwnerFileNote(std::string_view stubId, std::string_view ownerFile, std::string_view fallback);

}  // namespace velmaris
