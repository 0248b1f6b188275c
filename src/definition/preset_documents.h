#pragma once

#include <string>
#include <string_view>

// Default documents of a language preset, chosen by the preset's folder key; a key outside the named groups gets
// the "other" texts. Every document is Markdown with CR LF line ends.

namespace velmaris {

/// The variants of `20_Code_Context_Base.md`.
enum class CodeContextVariant {
  PowerBasic,
  PowerBasicInlineAsm,
  MinGW,
  MinGWInlineAsm,
  PureBasic,
  FreeBasic,
  Lazarus,
  O2Basic,
  Generic,
};

std::string DefaultDoRules(std::string_view key);
std::string DefaultDoNotRules(std::string_view key);
std::string DefaultCompilerNotes(std::string_view key);
std::string DefaultPromptNotes(std::string_view key);
std::string DefaultCodeContextBase(CodeContextVariant variant, std::string_view parameter);
/// The default of a project's `25_CodeContext/25_00_Project_Code_Context.md`.
std::string DefaultProjectCodeContext();
std::string DefaultStubSyntaxContext(std::string_view key);
std::string DefaultCompletionSyntaxContext(std::string_view key);

}  // namespace velmaris
