#include "foundation/command_line.h"

#include <string_view>
#include <utility>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

/// An argument as it stands in the recorded command: plain when it holds no blank, tab or double quote and is not
/// empty; otherwise in double quotes with every double quote and backslash escaped by a backslash.
std::string QuotedArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

void SetProcessArguments(std::vector<std::string> arguments) { Arguments() = std::move(arguments); }

const std::vector<std::string>& ProcessArguments() { return Arguments(); }

std::string CommandLineText() {
  std::string text;
  for (const std::string& argument : Arguments()) {
    if (!text.empty()) text += ' ';
    text += QuotedArgument(argument);
  }
  return Trim(text);
}

std::vector<std::string> SplitCommandLineText(std::string_view text) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsBlankOrTab(text[i])) ++i;
    if (i == text.size()) return arguments;
    std::string argument;
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        argument += text[i];
      }
      if (i < text.size()) ++i;  // the closing quote
    } else {
      while (i < text.size() && !IsBlankOrTab(text[i])) argument += text[i++];
    }
    arguments.push_back(std::move(argument));
  }
}

}  // namespace velmaris
