#include "foundation/command_line.h"

#include <utility>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

void SetProcessArguments(std::vector<std::string> arguments) { Arguments() = std::move(arguments); }

const std::vector<std::string>& ProcessArguments() { return Arguments(); }

std::string CommandLineText() {
  std::string text;
  for (const std::string& argument : Arguments()) {
    if (!text.empty()) text += ' ';
    if (argument.find_first_of(" \t") != std::string::npos) {
      text += QuoteText(argument);
    } else {
      text += argument;
    }
  }
  return Trim(text);
}

}  // namespace velmaris
