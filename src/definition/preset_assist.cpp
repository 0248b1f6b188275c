/*
 * Completes a language preset through a provider in two steps, with stored files as the link
 * between them. RunPresetAssist builds a prompt from the preset's present files, sends it, and
 * stores the raw answer, the user's comment and a readable preview. AcceptPresetProposal later
 * reads the raw answer back, not the preview, and writes the config and documents from it. Both
 * steps cut sections out of the answer with PresetAssistValue, so the marker names requested in
 * the prompt and the names read later must agree. An accept can succeed only after a run has
 * stored an answer.
 */
#include "definition/preset_assist.h"

#include <vector>

#include "definition/builtin_presets.h"
#include "definition/preset_store.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

// The order here is the order in which the prompt lists the sections. Keep the names in upper
// case: HasAnyPresetSection searches an upper-cased answer and does not fold the names themselves.
// A new name also needs a reader in AcceptPresetProposal, or its text is requested and then
// dropped.
constexpr std::string_view kMarkers[] = {
    "DISPLAYNAME",     "ALIASES",        "COMPILEREXETOKEN", "COMPILEREXEFALLBACK", "WORKINGDIRTOKEN",
    "WORKINGDIRFALLBACK", "COMPILECOMMAND", "REBUILDCOMMAND",  "CLEANCOMMAND",        "TESTCOMMAND",
    "OUTPUTPATTERN",   "DORULES",        "DONOTRULES",       "COMPILERNOTES",       "CODECONTEXT",
    "PROMPTNOTES",     "STUBSYNTAX",     "COMPLETIONSYNTAX"};

// Values that become one line of preset.cfg; a line break in one of them would start another key.
constexpr std::string_view kSingleLineMarkers[] = {
    "DISPLAYNAME",     "COMPILEREXETOKEN", "COMPILEREXEFALLBACK", "WORKINGDIRTOKEN", "WORKINGDIRFALLBACK",
    "COMPILECOMMAND",  "REBUILDCOMMAND",   "CLEANCOMMAND",        "TESTCOMMAND",     "OUTPUTPATTERN"};

void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += "\r\n";
}

/// A blank line, the heading, then the file's text on its own line (nothing when the file is missing).
void AppendFileBlock(std::string& text, std::string_view heading, const std::string& path) {
  AppendLine(text, "");
  AppendLine(text, heading);
  if (FileExists(path)) AppendLine(text, ReadTextFile(path));
}

/// True when at least one of the eighteen section markers occurs in the answer (in any case).
bool HasAnyPresetSection(std::string_view answer) {
  const std::string upper = UpperText(answer);
  for (std::string_view marker : kMarkers) {
    if (upper.find("===" + std::string(marker) + "===") != std::string::npos) return true;
  }
  return false;
}

/// A value that becomes one line of preset.cfg, without the blank lines a provider may put before or after it.
std::string SingleLineValue(std::string_view answer, std::string_view marker) {
  const std::string value = PresetAssistValue(answer, marker);
  std::vector<std::string_view> lines;
  // Splits at each newline and records the rest as a last piece, so an empty value yields one
  // empty line rather than none. The views point into value, which must stay alive and unchanged
  // until the kept lines are copied.
  for (size_t start = 0;;) {
    const size_t end = value.find('\n', start);
    lines.push_back(std::string_view(value).substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  size_t first = 0;
  size_t last = lines.size();
  while (first < last && Trim(lines[first]).empty()) ++first;
  while (last > first && Trim(lines[last - 1]).empty()) --last;
  // Only outer blank lines go: an empty line, "make all" and a line of spaces become "make all". A
  // break between two filled lines stays in the result, which is how AcceptPresetProposal detects
  // a value that is not a single line.
  if (first == 0 && last == lines.size()) return value;
  std::string kept;
  for (size_t i = first; i < last; ++i) {
    if (i > first) kept += '\n';
    kept += lines[i];
  }
  return kept;
}

std::string DisplayNameOf(std::string_view key, std::string_view answer) {
  // A blank or absent name falls back to GetPresetDisplayName, in the preview as well as on
  // acceptance, so both show the same name.
  const std::string name = SingleLineValue(answer, "DISPLAYNAME");
  return Trim(name).empty() ? GetPresetDisplayName(key) : name;
}

}  // namespace

std::string PresetAssistValue(std::string_view answer, std::string_view name) {
  const std::string text = ReplaceAll(answer, "\r", "");
  // Positions found in the upper-cased copy are used to cut the original text, so both strings
  // must have the same length, byte for byte. That is also why carriage returns are removed before
  // the copy is made.
  const std::string upper = UpperText(text);
  const std::string marker = "===" + UpperText(name) + "===";
  const size_t found = upper.find(marker);
  if (found == std::string::npos) return {};
  size_t start = found + marker.size();
  // Skips just the break that ends the marker's own line; further blank lines belong to the value.
  if (start < text.size() && text[start] == '\n') ++start;
  size_t end = start;
  while (true) {
    // The section runs to the next "===" of any kind, even one inside its text, or to the end of
    // the answer. A repeat of the same marker does not end it: DORULES, "A", DORULES, "B", ALIASES
    // gives "A", the second DORULES marker and "B" as one value.
    end = upper.find("===", end);
    if (end == std::string::npos) {
      end = text.size();
      break;
    }
    if (upper.compare(end, marker.size(), marker) != 0) break;
    end += marker.size();
  }
  return StripTrailingNewlines(std::string_view(text).substr(start, end - start));
}

std::string BuildPresetAssistPrompt(std::string_view key, std::string_view comment) {
  std::string prompt;
  AppendLine(prompt, "You are completing a reusable language/toolchain preset for Velmaris.");
  AppendLine(prompt, "Return exactly these marker sections and nothing else:");
  for (std::string_view marker : kMarkers) AppendLine(prompt, "===" + std::string(marker) + "===");
  AppendFileBlock(prompt, "[Current Preset Config]", PresetConfigPath(key));
  AppendFileBlock(prompt, "[Current Do Rules]", PresetDoPath(key));
  AppendFileBlock(prompt, "[Current Do Not Rules]", PresetDoNotPath(key));
  AppendFileBlock(prompt, "[Current Compiler Notes]", PresetCompilerNotesPath(key));
  AppendFileBlock(prompt, "[Current Code Context]", PresetCodeContextBasePath(key));
  AppendFileBlock(prompt, "[Current Prompt Notes]", PresetPromptNotesPath(key));
  AppendFileBlock(prompt, "[Current Stub Syntax Context]", PresetStubSyntaxPath(key));
  AppendFileBlock(prompt, "[Current Completion Syntax Context]", PresetCompletionSyntaxPath(key));
  // RunPresetAssist stores its new answer only after this prompt is built, so this is the answer
  // of an earlier run, the one the correction comment below refers to.
  const std::string previous = ReadTextFile(PresetProposalRawPath(key));
  if (!Trim(previous).empty()) {
    AppendLine(prompt, "");
    AppendLine(prompt, "[Previous Proposal]");
    AppendLine(prompt, previous);
  }
  if (!Trim(comment).empty()) {
    AppendLine(prompt, "");
    AppendLine(prompt, "[User Correction Comment]");
    AppendLine(prompt, comment);
  }
  return prompt;
}

bool WritePresetProposalPreview(std::string_view key, std::string_view answer) {
  // Shows the sections as PresetAssistValue cuts them, without the outer blank-line removal that
  // acceptance applies, so a command spread over several lines is visible here before it is
  // refused there.
  auto value = [&](std::string_view marker) { return PresetAssistValue(answer, marker); };
  std::string text;
  AppendLine(text, "# Language Preset Proposal");
  AppendLine(text, "");
  AppendLine(text, "- Preset: " + DisplayNameOf(key, answer));
  AppendLine(text, "- Generated: " + TimeStampText());
  AppendLine(text, "");
  AppendLine(text, "## Compiler Paths");
  AppendLine(text, "- Compiler token: " + value("COMPILEREXETOKEN"));
  AppendLine(text, "- Compiler fallback: " + value("COMPILEREXEFALLBACK"));
  AppendLine(text, "- Work token: " + value("WORKINGDIRTOKEN"));
  AppendLine(text, "- Work fallback: " + value("WORKINGDIRFALLBACK"));
  AppendLine(text, "");
  AppendLine(text, "## Commands");
  AppendLine(text, "- Compile: " + value("COMPILECOMMAND"));
  AppendLine(text, "- Rebuild: " + value("REBUILDCOMMAND"));
  AppendLine(text, "- Clean: " + value("CLEANCOMMAND"));
  AppendLine(text, "- Test: " + value("TESTCOMMAND"));
  AppendLine(text, "- Output: " + value("OUTPUTPATTERN"));
  AppendLine(text, "");
  const std::pair<std::string_view, std::string_view> documents[] = {
      {"## Do Rules", "DORULES"},       {"## Do Not Rules", "DONOTRULES"}, {"## Compiler Notes", "COMPILERNOTES"},
      {"## Code Context", "CODECONTEXT"}, {"## Prompt Notes", "PROMPTNOTES"},
      {"## Part I - Stub Syntax Context", "STUBSYNTAX"}};
  for (const auto& [heading, marker] : documents) {
    AppendLine(text, heading);
    AppendLine(text, value(marker));
    AppendLine(text, "");
  }
  AppendLine(text, "## Part II - Completion Syntax Context");
  text += value("COMPLETIONSYNTAX");
  return WriteTextFile(PresetProposalPreviewPath(key), text);
}

bool RunPresetAssist(std::string_view key, std::string_view comment, std::string& message) {
  const int index = CheckStageProvider("PresetAssist", message);
  if (index == 0) return false;
  const ProviderSettings& provider = Provider(index);
  std::string answer;
  std::string error;
  const int exitCode =
      RunProviderPrompt(index, provider.WorkingDir.str(), BuildPresetAssistPrompt(key, comment), answer, error);
  // Success is judged by the text alone: an answer with a non-zero exit code is still stored, and
  // the code is reported only when the answer is blank.
  if (Trim(answer).empty()) {
    message = "Preset assist failed. " + error + " ExitCode=" + std::to_string(exitCode);
    return false;
  }
  // The writes stop at the first failure, with the raw answer first because AcceptPresetProposal
  // depends on it. A failure at a later file leaves the earlier ones stored.
  if (!WriteTextFile(PresetProposalRawPath(key), answer + "\r\n") ||
      !WriteTextFile(PresetRejectCommentPath(key), std::string(comment) + "\r\n") ||
      !WritePresetProposalPreview(key, answer)) {
    message = "Could not store the preset proposal in " + PresetFolder(key) + ".";
    return false;
  }
  message = "Preset proposal generated with " + AnsweringProviderName(index) + ".";
  return true;
}

bool AcceptPresetProposal(std::string_view key, std::string& message) {
  const std::string answer = ReadTextFile(PresetProposalRawPath(key));
  if (Trim(answer).empty()) {
    message = "No preset proposal exists yet.";
    return false;
  }
  // An answer without any section would blank every command and document of the preset.
  if (!HasAnyPresetSection(answer)) {
    message = "Preset proposal refused: no preset sections were found.";
    return false;
  }
  auto value = [&](std::string_view marker) { return PresetAssistValue(answer, marker); };
  auto line = [&](std::string_view marker) { return SingleLineValue(answer, marker); };
  // Checks all the single-line values before the first write, so a refusal leaves the config and
  // the documents as they were.
  for (std::string_view marker : kSingleLineMarkers) {
    if (line(marker).find('\n') != std::string::npos) {
      message = "Preset proposal refused: " + std::string(marker) + " must be a single line.";
      return false;
    }
  }
  // Aliases may come one per line and are joined for the config: "gcc" and "mingw" on two lines
  // become "gcc|mingw". Apart from the display name, a section absent from the answer is passed on
  // as an empty value.
  WritePresetConfig(key, DisplayNameOf(key, answer), ReplaceAll(value("ALIASES"), "\n", "|"),
                    line("COMPILEREXETOKEN"), line("COMPILEREXEFALLBACK"), line("WORKINGDIRTOKEN"),
                    line("WORKINGDIRFALLBACK"), line("COMPILECOMMAND"), line("REBUILDCOMMAND"),
                    line("CLEANCOMMAND"), line("TESTCOMMAND"), line("OUTPUTPATTERN"), TimeStampText(), "");
  const std::pair<std::string, std::string_view> documents[] = {
      {PresetDoPath(key), "DORULES"},           {PresetDoNotPath(key), "DONOTRULES"},
      {PresetCompilerNotesPath(key), "COMPILERNOTES"}, {PresetCodeContextBasePath(key), "CODECONTEXT"},
      {PresetPromptNotesPath(key), "PROMPTNOTES"}};
  bool written = true;
  // The &= form still attempts the remaining documents after one fails. An absent section leaves
  // its document with just a line break.
  for (const auto& [path, marker] : documents) written &= WriteTextFileAtomic(path, value(marker) + "\r\n");
  const std::pair<std::string, std::string_view> syntax[] = {{PresetStubSyntaxPath(key), "STUBSYNTAX"},
                                                             {PresetCompletionSyntaxPath(key), "COMPLETIONSYNTAX"}};
  // Unlike the five documents above, the syntax contexts are overwritten only by non-blank text,
  // so an answer without these sections keeps the existing files.
  for (const auto& [path, marker] : syntax) {
    const std::string text = value(marker);
    if (!Trim(text).empty()) written &= WriteTextFileAtomic(path, text + "\r\n");
  }
  if (!written) {
    message = "Could not write the preset documents of " + PresetFolder(key) + ".";
    return false;
  }
  message = "Preset proposal accepted.";
  return true;
}

}  // namespace velmaris
