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

/// An argument as it stands in the recorded command: as it is when nothing in it needs quoting; otherwise in
/// double quotes with every double quote, backslash, dollar sign and backquote escaped by a backslash, so that
/// the command splits back into the same words (SplitCommandWords) and reads the same in a shell.
std::string QuotedArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\r\n\"'\\$`") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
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

}  // namespace velmaris
