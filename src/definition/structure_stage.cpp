/*
 * Turns the approved description into the five structure lists and then asks for the expected runs
 * where the project needs them. When the description carries explicit labels, the lists are copied
 * from it; otherwise a provider is prompted, its answer is redacted, split into sections and
 * cleaned, and asked for once more if it is unusable. Lists are written only from an accepted
 * answer, and the brief is recorded only after all of them are written. Later steps work on the
 * written files, so their order matters. A failure at the expected runs fails the stage but leaves
 * the lists in place.
 */
#include "definition/structure_stage.h"

#include <algorithm>
#include <array>
#include <vector>

#include "definition/code_context.h"
#include "definition/expected_runs_stage.h"
#include "definition/pe32_template.h"
#include "definition/prompt_tiers.h"
#include "definition/stage_prompt.h"
#include "definition/structure_brief.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/answer_cleaning.h"
#include "providers/answer_refusal.h"
#include "providers/provider_dispatch.h"
#include "providers/tagged_sections.h"

namespace velmaris {
namespace {

// A labelled value of 80 bytes is still taken; at 81 the labels are given up and the provider is
// asked.
constexpr size_t kMaxLabelValueLength = 80;

// The five lists in the order they are written.
enum class StructureList { Features, Flow, Subsystems, Commands, Languages };

struct ListSpec {
  StructureList list;
  // The bare name, without the "===" marks; it is also the name reported when the section is
  // missing.
  std::string_view section;
  std::string_view fallback;  // the primary language for LANGUAGES
  std::string (*path)();
};

// Positions matter beyond the writing order: the content arrays are indexed by them, and
// WriteStructureFiles fills 0 to 3 from its labels and 4 with the language. Moving a row means
// changing that function too.
const std::array<ListSpec, 5> kLists = {{
    {StructureList::Features, "FEATURES", "Core command-line behavior", FeatureListPath},
    {StructureList::Flow, "FLOW", "Parse arguments\r\nValidate inputs\r\nRun requested operation", ProcessFlowPath},
    {StructureList::Subsystems, "SUBSYSTEMS", "CLI\r\nDiagnostics\r\nCore engine", SubsystemsListPath},
    {StructureList::Commands, "COMMANDS", "--help\r\n--version", CommandsListPath},
    {StructureList::Languages, "LANGUAGES", "", LanguagesListPath},
}};

struct Reinforcement {
  std::string (*path)();
  // Slots left unfilled are empty views, which ReinforcePe32Linker skips.
  std::array<std::string_view, 6> items;
};

const std::array<Reinforcement, 4> kPe32Reinforcement = {{
    {FeatureListPath, {"COFF object input handling scaffold", "COFF archive and .lib library handling scaffold"}},
    {ProcessFlowPath,
     {"Build symbol table from COFF objects and archives", "Plan layout, sections, relocations, imports, and exports"}},
    {SubsystemsListPath,
     {"COFF reader", "Archive reader", "Symbol table", "Layout and relocation planner", "Import export manager",
      "PE writer diagnostics"}},
    {CommandsListPath, {"link COFF objects into PE32 output", "link COFF archives and report diagnostics"}},
}};

// Upper case with the colon, because they are compared with the upper-cased start of an item;
// "Flow: read input" loses its label, "Flow control" keeps its first word.
constexpr std::array<std::string_view, 5> kItemLabels = {"FEATURES:", "FLOW:", "SUBSYSTEMS:", "COMMANDS:",
                                                         "LANGUAGES:"};


// Strips spaces only, not tabs. The npos test is needed because substr throws when its start lies
// past the end.
std::string_view WithoutLeadingSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view WithoutTrailingSpaces(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string StructureLogPath(std::string_view name) { return JoinPath(ProjectLogsFolder(), name); }

/// Where an answer the stage could not use is kept: beside the lists, never in place of them.
std::string RefusedAnswerPath() { return JoinPath(ParentFolder(FeatureListPath()), "structure_answer.refused.txt"); }

// Appended to the complete first prompt, hence the leading blank line and the reference to the
// contract above. The section names must stay the same as those in kLists.
constexpr std::string_view kSectionsAgain =
    "\r\n\r\nYour previous answer had none of the marked sections. Answer again with the five sections exactly as "
    "the output contract above shows them: ===FEATURES===, ===FLOW===, ===SUBSYSTEMS===, ===COMMANDS===, "
    "===LANGUAGES===, each followed by its items, one a line.";

/// The lists of an answer, cleaned, with the sections it left out or left blank.
struct StructureReply {
  // Indexed by position in kLists; each entry ends with a line break, ready to be written.
  std::array<std::string, 5> contents;
  std::vector<std::string> missing;
  /// None of the lists but the languages came from the answer: it cannot be read as a structure.
  bool Unreadable() const {
    size_t lists = 0;
    for (const std::string& name : missing) lists += name == "LANGUAGES" ? 0 : 1;
    // LANGUAGES is not counted, since its default comes from the project itself. With all four
    // others missing, 4 + 1 equals 5 and the answer is unreadable; with three missing, 3 + 1 is 4
    // and the answer is used, with defaults filling the gaps.
    return lists + 1 == kLists.size();
  }
};

/// The list file of the fallback items: for the commands, a first line saying that the definition names none of
/// them, so that no reader takes them for commands a run of the program must show.
std::string FallbackListText(const ListSpec& spec, std::string_view fallback) {
  // The empty section makes CleanStructureSection take the fallback.
  const std::string items = CleanStructureSection("", fallback);
  if (spec.list != StructureList::Commands) return items + "\r\n";
  // The first line becomes the note followed by "--help, --version", and the items follow one a
  // line. WithoutFallbackCommands splits that line at its commas to find the items again, so a
  // fallback command must not contain a comma.
  return std::string(kFallbackCommandsNote) + ReplaceAll(items, "\r\n", ", ") + "\r\n" + items + "\r\n";
}

StructureReply ReadStructureReply(std::string_view reply) {
  const std::string language = ProjectPrimaryLanguage();
  StructureReply read;
  for (size_t i = 0; i < kLists.size(); ++i) {
    // A section left out or left blank takes the fallback items; one that holds only comments is an empty list.
    const std::string section = ExtractMarkerSection(reply, kLists[i].section);
    if (TrimLine(section).empty()) {
      read.missing.emplace_back(kLists[i].section);
      const bool languages = kLists[i].list == StructureList::Languages;
      read.contents[i] = FallbackListText(kLists[i], languages ? std::string_view(language) : kLists[i].fallback);
      continue;
    }
    // No fallback is passed here, so a section of comments alone becomes a file with just a line
    // break, and CheckStructureFiles then reports that list as empty.
    read.contents[i] = CleanStructureSection(section, "") + "\r\n";
  }
  return read;
}

/// The names joined for a sentence: "FLOW", "FLOW and COMMANDS", "FLOW, SUBSYSTEMS and COMMANDS".
std::string NamesInWords(const std::vector<std::string>& names) {
  std::string words;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) words += i + 1 == names.size() ? " and " : ", ";
    words += names[i];
  }
  return words;
}

// Writes every list; on failure names the file that could not be written.
bool WriteLists(const std::array<std::string, 5>& contents, std::string& failedPath) {
  // Stops at the first failure, so the lists before the failed one already hold the new text.
  for (size_t i = 0; i < kLists.size(); ++i) {
    const std::string path = kLists[i].path();
    if (!WriteTextFile(path, contents[i])) {
      failedPath = path;
      return false;
    }
  }
  return true;
}

// Adds the linker items to a PE32_LINKER project whose lists do not name enough linker terms.
void ReinforcePe32Linker() {
  if (NormalizeTemplateKey(ProjectTemplateKey()) != "PE32_LINKER") return;
  std::string detail;
  // Enough linker terms means nothing is appended; otherwise the detail goes into the log as the
  // reason.
  if (CheckTemplateStructure(detail)) return;
  AppendLogLine(StructureLogPath("structure_normalization.log"),
                "Applied PE32_LINKER scaffold reinforcement: " + detail);
  for (const Reinforcement& file : kPe32Reinforcement) {
    const std::string path = file.path();
    for (std::string_view item : file.items) {
      if (!item.empty()) AppendText(path, item);
    }
  }
}

/// A MinGW C program's structure is followed by its expected runs (a target-scoped project has its manifest's
/// acceptance instead); the stage fails, its lists kept, when they cannot be obtained, and the message then starts
/// with the failure and ends with the way on. `message` holds the stage's message so far and gets the runs' own. A
/// board's rework guidance that concerns the runs reaches their request.
bool AddExpectedRuns(int index, std::string& message, std::string_view boardReworkGuidance) {
  // Other projects pass with the message unchanged.
  if (!detail::IsMinGWCProject() || IsTargetScopedProject()) return true;
  std::string runsMessage;
  const bool obtained = ObtainExpectedRuns(index, runsMessage, boardReworkGuidance);
  if (obtained) {
    message += " " + runsMessage;
    return true;
  }
  // The failure and the way on are put before the message so far, so that the reader does not meet
  // the success of the lists first.
  message = "The structure stage stopped at its expected runs. " + runsMessage + " " + ExpectedRunsWayOn() + " " +
            message;
  return false;
}

}  // namespace

namespace detail {

// Builds the request in a fixed order: output contract, language constraint, template and rework
// blocks, description. It asks for items under 80 characters, which leaves room below the 140 that
// CheckStructureFiles allows.
std::string BuildStructurePrompt(std::string_view approvedDescription, std::string_view boardReworkGuidance) {
  std::string prompt =
      "Based on the approved project description below, produce exactly these sections and nothing else.\r\n"
      "Use plain text only. Do not use Markdown fences, headings, commentary, or nested lists.\r\n"
      "Each item must be one single line with a concise component name, not a sentence. Keep each item under 80 "
      "characters.\r\n"
      "Prefer 4 to 8 short items per section unless the approved description specifies an exact item count.\r\n"
      "If the approved description says exactly one feature, command, flow, or subsystem, that section must "
      "contain exactly one item.\r\n"
      "Nonfunctional constraints such as headless execution, no message boxes, no input prompts, deterministic "
      "output, or automated-test support must not become separate structure items unless the approved "
      "description explicitly names them as items.\r\n"
      "Exact output contract:\r\n"
      "===FEATURES===\r\nFeature item line\r\n===FLOW===\r\nFlow step line\r\n===SUBSYSTEMS===\r\n"
      "Subsystem item line\r\n===COMMANDS===\r\nCommand or operation item line\r\n===LANGUAGES===\r\n"
      "Implementation language item line";
  const std::string language = ProjectPrimaryLanguage();
  if (!Trim(language).empty()) {
    detail::AppendPromptBlock(prompt, "Project constraints:",
                              "- The primary implementation language must be " + language +
                                  ".\r\n- The LANGUAGES section must include " + language + " as the first bullet.");
  }
  detail::AppendTemplateAndReworkBlocks(prompt, boardReworkGuidance);
  // The template receives the description itself, so this path returns before AppendDescription
  // would add it a second time.
  if (IsBmadEnabled()) return ApplyBmadStructureTemplate(EffectiveBmadTier(), prompt, approvedDescription);
  detail::AppendDescription(prompt, approvedDescription);
  return prompt;
}

}  // namespace detail

// Peels one line in a fixed order: bullet, number, section label. "- 3. FEATURES: Parser" becomes
// "3. FEATURES: Parser", then "FEATURES: Parser", then "Parser". Comments, code fences and blank
// lines give an empty string, which callers treat as no item.
std::string CleanStructureItem(std::string_view line) {
  const std::string trimmed = TrimLine(line);
  // A view into the local string above, so the result has to be copied out on return.
  std::string_view item = trimmed;
  if (item.empty()) return {};
  if (item.starts_with("#") || item.starts_with(";") || item.starts_with("```")) return {};
  if (item.starts_with("- ") || item.starts_with("* ")) item = WithoutLeadingSpaces(item.substr(2));
  size_t digits = 0;
  while (digits < item.size() && item[digits] >= '0' && item[digits] <= '9') ++digits;
  // Digits count as numbering only when "." or ")" follows, so "3D viewer" and a bare "42" stay
  // whole.
  if (digits > 0 && digits < item.size() && (item[digits] == '.' || item[digits] == ')')) {
    item = WithoutLeadingSpaces(item.substr(digits + 1));
  }
  for (std::string_view label : kItemLabels) {
    // A line that holds only a label ends up empty and is dropped by CleanStructureSection.
    if (UpperText(item.substr(0, label.size())) == label) item = WithoutLeadingSpaces(item.substr(label.size()));
  }
  return std::string(item);
}

// Returns the items joined by line breaks, with none at the end; callers add the last one. The
// fallback replaces only a blank section, so a section whose lines are all cleaned away gives an
// empty result.
std::string CleanStructureSection(std::string_view sectionText, std::string_view fallback) {
  const std::string_view source = TrimLine(sectionText).empty() ? fallback : sectionText;
  std::string items;
  for (const std::string& line : SplitLines(source)) {
    const std::string item = CleanStructureItem(line);
    // Lines starting with "===" are section markers, not items.
    if (item.empty() || item.starts_with("===")) continue;
    if (!items.empty()) items.append("\r\n");
    items.append(item);
  }
  return items;
}

// Uses the note written by FallbackListText to tell default commands from real ones. With a note
// naming "--help, --version" and the lines "--help", "--version" and "build", only "build" is
// kept. Without a note the text comes back unchanged, even if it lists "--help", because then
// nothing marks that command as a default.
std::string WithoutFallbackCommands(std::string_view commandsList) {
  const std::vector<std::string> lines = SplitLines(commandsList);
  std::vector<std::string> fallback;
  for (const std::string& line : lines) {
    const std::string trimmed = TrimLine(line);
    if (!trimmed.starts_with(kFallbackCommandsNote)) continue;
    for (std::string_view rest = std::string_view(trimmed).substr(kFallbackCommandsNote.size()); !rest.empty();) {
      const size_t comma = rest.find(',');
      // For the last item comma is npos, and substr then takes all that is left.
      fallback.emplace_back(TrimView(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  if (fallback.empty()) return std::string(commandsList);
  std::string kept;
  for (const std::string& line : lines) {
    const std::string item = CleanStructureItem(line);
    if (TrimLine(line).empty() || std::string_view(TrimLine(line)).starts_with(kFallbackCommandsNote)) continue;
    // The cleaned item is compared, so "- --help" is recognised as the default "--help"; the
    // comparison is case-sensitive.
    if (std::find(fallback.begin(), fallback.end(), item) != fallback.end()) continue;
    kept += line + "\r\n";
  }
  return kept;
}

// Takes the text after the first occurrence of the label, in any case, up to a backtick, comma,
// semicolon or line end. From Feature: "Parse file." the leading quote goes first, then the
// closing quote and the full stop, leaving Parse file. An absent label gives an empty string.
std::string ExtractLabelledValue(std::string_view text, std::string_view label) {
  // An empty label would be found at position 0 and return the start of the text as its value.
  if (label.empty()) return {};
  // The position found in the upper-cased copy is used on the original text, which relies on
  // UpperText keeping the length.
  const size_t at = UpperText(text).find(UpperText(label));
  if (at == std::string::npos) return {};
  std::string_view value = TrimView(text.substr(at + label.size()));
  while (!value.empty() && (value.front() == '`' || value.front() == '"' || value.front() == '\'')) {
    value = WithoutLeadingSpaces(value.substr(1));
  }
  value = value.substr(0, value.find_first_of("`,;\r\n"));
  // The named string must outlive the view that is set to it on the next line.
  const std::string cleaned = CleanStructureItem(value);
  value = cleaned;
  while (!value.empty() && (value.back() == '.' || value.back() == '`' || value.back() == '"')) {
    value = WithoutTrailingSpaces(value.substr(0, value.size() - 1));
  }
  return std::string(value);
}

// All or nothing on the labels: each of the four values must be present and short enough before
// any file is written. False also covers a failed write, and GenerateStructure then goes on to the
// provider.
bool WriteStructureFiles(std::string_view approvedText) {
  constexpr std::array<std::string_view, 4> kLabels = {"Feature:", "Flow:", "Subsystem:", "Command:"};
  std::array<std::string, 5> contents;
  for (size_t i = 0; i < kLabels.size(); ++i) {
    const std::string value = ExtractLabelledValue(approvedText, kLabels[i]);
    if (value.empty() || value.size() > kMaxLabelValueLength) return false;
    contents[i] = value + "\r\n";
  }
  // The language comes from the project, not from a label, and belongs at the last position of
  // kLists.
  contents[4] = ProjectPrimaryLanguage() + "\r\n";
  std::string failedPath;
  return WriteLists(contents, failedPath);
}

// Returns true only when the lists are written and, where the project needs them, the expected
// runs are obtained. In either case the message tells how far the stage got.
bool GenerateStructure(std::string& message, std::string_view boardReworkGuidance) {
  const std::string approved = ReadTextFile(ApprovedDescriptionPath());
  if (Trim(approved).empty()) {
    message = "Approve the description first.";
    return false;
  }

  // With explicit labels no provider is needed for the lists, so a project without expected runs
  // finishes here even when none is available.
  if (WriteStructureFiles(approved)) {
    RecordStructureBrief();
    EnsureProjectCodeContext();
    message = "Structure files generated from explicit approved labels.";
    AppendLogLine(StructureLogPath("structure.log"), message);
    // The same test as in AddExpectedRuns, made earlier so that a provider is looked up only when
    // runs will be asked for.
    if (!detail::IsMinGWCProject() || IsTargetScopedProject()) return true;
    std::string routing;
    const int index = CheckStageProvider("Structure", routing);
    // Index 0 means that no provider can be used. The lists are already written and recorded, so
    // the reason is added to their message.
    if (index == 0) {
      message += " " + routing;
      return false;
    }
    return AddExpectedRuns(index, message, boardReworkGuidance);
  }

  const int index = CheckStageProvider("Structure", message);
  if (index == 0) return false;

  const std::string prompt = detail::BuildStructurePrompt(approved, boardReworkGuidance);
  std::string answer;
  std::string error;
  RunProviderPrompt(index, Provider(index).WorkingDir.str(), prompt, answer, error);
  // A blank answer is what counts as failure here; the error text only explains it.
  if (TrimLine(answer).empty()) {
    message = "Structure generation failed. " + error;
    return false;
  }

  // A provider answer is outside text: a key it echoes back never reaches the workspace.
  std::string reply = RedactSecrets(answer);
  StructureReply read = ReadStructureReply(reply);
  // A refusal, or an answer with none of the lists, is never replaced by the default lists: it is asked once more,
  // and a second such answer stops the stage by name.
  std::string refusal = RefusalIn(reply);
  if (!refusal.empty() || read.Unreadable()) {
    // A refusal gets its own instruction, while an answer without sections is reminded of the
    // contract. Either is added to the whole first prompt, so the second request stands on its
    // own.
    const std::string again = refusal.empty() ? std::string(kSectionsAgain) : "\r\n\r\n" + AfterRefusalInstruction();
    RunProviderPrompt(index, Provider(index).WorkingDir.str(), prompt + again, answer, error);
    if (TrimLine(answer).empty()) {
      message = "Structure generation failed. " + error;
      return false;
    }
    reply = RedactSecrets(answer);
    // The second answer replaces the first entirely; sections are not merged from both.
    read = ReadStructureReply(reply);
    refusal = RefusalIn(reply);
  }
  if (!refusal.empty() || read.Unreadable()) {
    const std::string refusedPath = RefusedAnswerPath();
    // The redacted text is what is kept, and the lists already on disk remain as they were.
    WriteTextFile(refusedPath, reply + "\r\n");
    message = refusal.empty()
                  ? "Structure generation failed: the answer has none of the sections FEATURES, FLOW, SUBSYSTEMS and "
                    "COMMANDS, so no lists were written. First line: \"" + FirstAnswerLine(reply) +
                        "\". Raw answer: " + refusedPath + "."
                  : "Structure generation failed, so no lists were written. " +
                        RefusalStopMessage("The structure provider", refusal, refusedPath);
    return false;
  }
  std::string failedPath;
  if (!WriteLists(read.contents, failedPath)) {
    message = "Could not write " + failedPath + ".";
    return false;
  }
  // Recorded only after all five files are written; recorded earlier, a failed write would leave
  // old lists marked as belonging to the new brief.
  RecordStructureBrief();
  AppendLogLine(StructureLogPath("structure_normalization.log"), "Normalized structure output at " + TimeStampText());
  // Has to follow WriteLists, since it appends to the files that WriteLists replaces.
  ReinforcePe32Linker();
  EnsureProjectCodeContext();

  message = "Structure files generated with " + AnsweringProviderName(index) + ".";
  // Names the defaults, so that they are not taken for the provider's choice: with FLOW and
  // COMMANDS missing, the sentence reads "The answer left out FLOW and COMMANDS; their default
  // items were written."
  if (!read.missing.empty()) {
    message += " The answer left out " + NamesInWords(read.missing) + "; " +
               (read.missing.size() == 1 ? "its" : "their") + " default items were written.";
  }
  AppendLogLine(StructureLogPath("structure.log"), message);
  return AddExpectedRuns(index, message, boardReworkGuidance);
}

}  // namespace velmaris
