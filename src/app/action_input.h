#pragma once
// The options a command-line action receives, and the shared input-text reader of the actions that work on a
// text from --input-file or --input-text.

#include <string>

namespace velmaris {

/// Every option of a `--run` action; an absent option is an empty text.
struct CliActionInput {
  std::string stage;
  std::string action;
  std::string testProject;
  std::string primaryLanguage;
  std::string preset;
  std::string templateKey;
  std::string inputFile;
  std::string inputText;
  std::string stubId;
};

/// The text from exactly one of the input file and the input text. False with the reason in `message`.
bool ReadCliInputText(const std::string& inputFile, const std::string& inputText, std::string& text,
                      std::string& message);

}  // namespace velmaris
