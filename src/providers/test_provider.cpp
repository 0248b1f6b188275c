/*
 * Answers provider prompts with deterministic text instead of asking a model. The prompt is
 * upper-cased once and compared with known phrases in a fixed order, and the first rule that
 * matches builds the reply, usually as marked sections. Some replies reuse the user's description,
 * names, requirement ids or target file, so they fit the prompt. Hooks in one shared services
 * object can supply the answer for offline fixtures and for the PB source family; when a hook is
 * unset or declines, the built-in rules go on.
 */
#include "providers/test_provider.h"

#include <initializer_list>
#include <utility>

#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "providers/tagged_sections.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// The search is case-sensitive, so phrases have to be written in upper case to match the
// upper-cased prompt; a phrase with one small letter would not be found in it.
bool Has(std::string_view upperPrompt, std::string_view phrase) {
  return upperPrompt.find(phrase) != std::string_view::npos;
}

// ---- general rules ----

std::string DefinitionAnswer() {
  // Blankness is tested on a trimmed copy, but the description goes back untrimmed, with its own
  // line breaks and outer spaces.
  const std::string description = ReadTextFile(UserDescriptionPath());
  if (Trim(description).empty()) return "Deterministic Velmaris test project.";
  return description;
}

/// The Quick Start's brief refinement: the user's brief as it was sent, so the refined text is still the user's.
std::string BriefRefinementAnswer(std::string_view prompt, std::string_view upper) {
  // The label has to be present, which the caller checks first. Its position is found in the
  // upper-cased text but used to cut the original prompt, so both must have the same length and
  // offsets; the brief thereby keeps the user's own capitals.
  constexpr std::string_view kLabel = "USER PROJECT BRIEF:";
  const std::string_view rest = prompt.substr(upper.find(kLabel) + kLabel.size());
  const std::size_t first = rest.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "Deterministic Velmaris test project.";
  return std::string(rest.substr(first, rest.find_last_not_of(" \t\r\n") - first + 1));
}

// Sections with several entries hold one entry per line inside a single value. The language comes
// from the active project, so this answer can differ between projects while the rest stays fixed.
std::string StructureAnswer() {
  return SectionAnswer({{"===FEATURES===", "Core productive behavior"},
                        {"===FLOW===", "Parse input\r\nValidate state\r\nExecute operation"},
                        {"===SUBSYSTEMS===", "Core engine\r\nDiagnostics"},
                        {"===COMMANDS===", "--self-test\r\n--help"},
                        {"===LANGUAGES===", ProjectPrimaryLanguage()}});
}

/// One run of the test argument that exits 0, prints "PASS" and shows every requirement row the prompt lists.
std::string ExpectedRunsAnswer(std::string_view prompt) {
  constexpr std::string_view kRows = "Requirement rows (";
  // Without the heading, find gives npos and the minimum turns it into the prompt's length, so the
  // rows are empty and no exception is thrown. Without the closing label the length is huge, and
  // substr cuts it at the prompt's end.
  const size_t from = std::min(prompt.size(), prompt.find(kRows));
  const std::string_view rows = prompt.substr(from, prompt.find("Approved definition:", from) - from);
  std::string ids;
  // An id is ten characters, "REQ-" and six more. Rows naming REQ-000002, REQ-000002 and
  // REQ-000003 give "REQ-000002, REQ-000003": repeats are dropped, order of first appearance is
  // kept, and an id cut short by the end of the rows is ignored.
  for (size_t at = rows.find("REQ-"); at != std::string_view::npos; at = rows.find("REQ-", at + 1)) {
    const std::string_view id = rows.substr(at, 10);
    if (id.size() == 10 && ids.find(id) == std::string::npos) ids += (ids.empty() ? "" : ", ") + std::string(id);
  }
  // With no id found the run still shows REQ-000001, so the SHOWS line is not left blank.
  return JoinLines({"RUN 1: the self-test passes", "SHOWS: " + (ids.empty() ? std::string("REQ-000001") : ids),
                    "ARGS: --self-test", "INPUT: none", "EXIT: 0", "STDOUT EXACTLY:", "| PASS", "END RUN"});
}

// The count agrees with the four rows of ChildListAnswer; change both together, or the two replies
// contradict each other.
std::string ChildCountAnswer() {
  return SectionAnswer({{"===CHILD_COUNT===", "4"},
                        {"===RATIONALE===",
                         "Separate command parsing, COFF processing, image writing, and diagnostics into bounded "
                         "implementation units."}});
}

// Each row is a name, a bar and a purpose. The rows form one CR LF joined value under a single
// heading.
std::string ChildListAnswer() {
  return SectionAnswer(
      {{"===CHILDREN===",
        JoinLines({"CommandLine | Parse options and validate linker inputs.",
                   "CoffReader | Read COFF headers, sections, symbols, and relocations.",
                   "PEWriter | Plan and write a valid PE32 image and map output.",
                   "Diagnostics | Report duplicate, unresolved, invalid, and missing-input errors."})}});
}

// The function named in the interface is also the caller in ChildContractAnswer and the
// coordinator symbol in Linker32CodeAnswer, so a rename has to reach all three.
std::string ParentContractAnswer() {
  return SectionAnswer(
      {{"===PARENT_PURPOSE===",
        "Coordinate the approved linker stages, preserve one deterministic status policy, and return one validated "
        "PE32 result."},
       {"===PARENT_INTERFACE===",
        "int VL_S000001_MAIN_Linker32(int argc, char **argv); parent owns input validation, child call order, "
        "result status, and diagnostics."},
       {"===PARENT_SPLITNOTES===",
        "The parent delegates bounded parsing, COFF processing, image writing, and diagnostics to children and "
        "remains the only coordinator."},
       {"===PARENT_GUIDANCE===",
        "Validate arguments first, call children in dependency order, translate failures to the documented exit "
        "codes, and keep children independent of siblings."}});
}

// The name is read from the upper-cased prompt, so it comes out in capitals: "Coff Reader" under
// ===NAME=== gives the name COFF READER, the function vl_coff_reader_process and the owner file
// 20_COFF_READER.c. A blank section falls back to ChildUnit, giving vl_childunit_process and
// 20_ChildUnit.c.
std::string ChildContractAnswer(std::string_view upperPrompt) {
  std::string name = ReplySection(upperPrompt, "NAME");
  if (Trim(name).empty()) name = "ChildUnit";
  const std::string fileWord = ReplaceAll(name, " ", "_");
  const std::string purpose = "Own the bounded " + name + " behavior required by the approved Linker32 target.";
  const std::string interface = "int vl_" + LowerText(fileWord) +
                                "_process(VlLinkContext *context); returns zero on success and a documented "
                                "negative error on failure.";
  const std::string ownerFile = "20_" + fileWord + ".c";
  return SectionAnswer({{"===NAME===", name},
                        {"===ESTIMATEDSIZE===", "1024"},
                        {"===PURPOSE===", purpose},
                        {"===INTERFACE===", interface},
                        {"===DEPENDENCIES===", "Uses the parent-owned VlLinkContext and approved input records."},
                        {"===CALLERS===", "Called only by VL_S000001_MAIN_Linker32 in dependency order."},
                        {"===GUIDANCE===",
                         "Validate all inputs, perform the concrete target-domain operation, preserve "
                         "deterministic diagnostics, and do not call sibling units."},
                        {"===OWNERFILE===", ownerFile},
                        {"===UPSTREAM_TODOS===", ""}});
}

// Leaf, No and an empty CHILDREN section have to agree, since together they say that the stub is
// not divided further.
std::string LeafDecisionAnswer() {
  return SectionAnswer({{"===NODE_ROLE===", "Leaf"},
                        {"===NEEDS_SPLIT===", "No"},
                        {"===PURPOSE===", "Own one bounded implementation responsibility."},
                        {"===INTERFACE===", "Consumes its declared inputs and returns its declared output."},
                        {"===CHILDREN===", ""}});
}

std::string LeafContractAnswer() {
  return SectionAnswer({{"===PURPOSE===", "Implement the single assigned responsibility deterministically."},
                        {"===INTERFACE===", "Use the generated callable contract without hidden state."},
                        {"===DEPENDENCIES===", "Only the approved project inputs and shared interfaces."},
                        {"===CALLERS===", "The approved parent coordinator."},
                        {"===SPLITNOTES===", "This is a bounded leaf."},
                        {"===GUIDANCE===", "Implement the contract and return explicit errors."},
                        {"===UPSTREAM_TODOS===", ""}});
}

// The two review forms differ in both verdict word and last heading: a board prompt gets Approve
// with IMPROVEMENTS, and other reviews get PASS with ISSUES.
std::string BoardReviewAnswer(std::string_view upperPrompt) {
  if (Has(upperPrompt, "BOARD OF EXPERTS")) {
    return SectionAnswer({{"===VERDICT===", "Approve"},
                          {"===SUMMARY===", "Deterministic test review passed."},
                          {"===IMPROVEMENTS===", "PASS"}});
  }
  return SectionAnswer({{"===VERDICT===", "PASS"},
                        {"===SUMMARY===", "Deterministic test review passed."},
                        {"===ISSUES===", "PASS"}});
}

std::string DetailReviewAnswer() {
  return SectionAnswer({{"===VERDICT===", "PASS"},
                        {"===SUMMARY===", "Contract is implementation-ready."},
                        {"===ISSUES===", "PASS"}});
}

std::string InspectionAnswer() {
  return SectionAnswer({{"===VERDICT===", "APPROVE"},
                        {"===SUMMARY===",
                         "The generated source builds successfully and the bounded implementation evidence is "
                         "consistent with the active target contract."},
                        {"===IMPROVEMENTS===", "PASS"}});
}

// The value after `label` and `skip` further characters, up to the line end, trimmed; empty when the
// label is absent.
std::string LabelValue(std::string_view prompt, std::string_view label, size_t skip) {
  const size_t at = prompt.find(label);
  if (at == std::string_view::npos) return {};
  // The minimum matters when the label ends the prompt: adding the skip would then pass the end,
  // and substr would throw. For "Target symbol: vl_x" the label takes 14 characters and the skip
  // one more, so the value starts at offset 15 and is "vl_x".
  const size_t start = std::min(prompt.size(), at + label.size() + skip);
  std::string_view rest = prompt.substr(start);
  size_t end = rest.find("\r\n");
  if (end == std::string_view::npos) end = rest.find('\n');
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return Trim(rest);
}

// The first of two labels that occurs in the prompt gives the value.
std::string FirstLabelValue(std::string_view prompt, std::string_view first, std::string_view second, size_t skip) {
  // Presence decides, not content: when the first label is there with an empty value, the second
  // is not tried.
  if (prompt.find(first) != std::string_view::npos) return LabelValue(prompt, first, skip);
  return LabelValue(prompt, second, skip);
}

// Builds a small C unit around the given symbol; its check starts at argument 1, past the program
// name, and rejects null or empty arguments. None of the fixed lines reads as a section marker to
// ExtractMarkerSection, so the source stays in one piece inside the CODE section. Keep that true
// when editing it.
std::string Linker32CommandLineSource(std::string_view symbol) {
  return JoinLines({"#include <stdio.h>", "#include <string.h>", "#include \"project_stubs.h\"", "",
                    "extern int g_vl_argc;", "extern char **g_vl_argv;", "",
                    "static int vl_commandline_valid(void) {", "    int i;",
                    "    if (g_vl_argc < 1 || g_vl_argv == NULL) return 0;",
                    "    for (i = 1; i < g_vl_argc; ++i) {",
                    "        if (g_vl_argv[i] == NULL || g_vl_argv[i][0] == 0) return 0;", "    }",
                    "    return 1;", "}", "", "void " + std::string(symbol) + "(void) {",
                    "    int valid = vl_commandline_valid();",
                    "    if (!valid) fputs(\"linker: invalid command line\\n\", stderr);", "}"});
}

std::string Linker32CodeAnswer(std::string_view prompt, std::string_view upperPrompt) {
  const bool coordinator = Has(upperPrompt, "COORDINATOR.C");

  std::string symbol = "vl_child_main_linker32";
  const std::string symbolRead = FirstLabelValue(prompt, "Target symbol:", "SYMBOL must be exactly:", 1);
  if (!symbolRead.empty()) symbol = symbolRead;
  // This comes after the label lookup on purpose, so a coordinator prompt gets the fixed entry
  // symbol even when it names another one.
  if (coordinator) symbol = "VL_S000001_MAIN_Linker32";

  std::string targetFile = FirstLabelValue(prompt, "Target file:", "TARGETFILE must be exactly:", 0);
  // The fallback path follows the same coordinator choice as the code below, so file name and
  // source belong together.
  if (targetFile.empty()) targetFile = coordinator ? "40_Source\\coordinator.c" : "40_Source\\commandline.c";

  const std::string code =
      coordinator ? ReadTextFile(JoinPath(AppRoot(), "Presets/Languages/MINGW32/Certification_Link32_main.c"))
                  : Linker32CommandLineSource(symbol);

  // The single "=" headings are a form NormalizeMarkerLine accepts as well, so "=CODE" opens the
  // same section as "===CODE===".
  return SectionAnswer({{"=TARGETFILE", targetFile},
                        {"=MODE", "ReplaceFile"},
                        {"=SYMBOL", symbol},
                        {"=CODE", code},
                        {"=BUILD_NOTES",
                         "Deterministic GCC-compatible Linker32 implementation source with native validation and "
                         "diagnostics."}});
}

std::string DefaultAnswer() {
  return SectionAnswer({{"===VERDICT===", "Approve"},
                        {"===SUMMARY===", "Deterministic test provider response."},
                        {"===IMPROVEMENTS===", "PASS"}});
}

// The general rules in their order; stub-round prompts also hold "RETURN EXACTLY THESE SECTIONS", so the
// leaf rules come before the review rule.
std::string GeneralAnswer(std::string_view prompt, std::string_view upper) {
  // The two Quick Start requests come first: they carry the user's own text, which may hold any phrase below.
  if (Has(upper, "REQUIREMENTS EDITOR FOR VELMARIS QUICK START") && Has(upper, "USER PROJECT BRIEF:")) {
    return BriefRefinementAnswer(prompt, upper);
  }
  if (Has(upper, "SUGGEST THE SINGLE MOST USEFUL NEXT IMPROVEMENT")) {
    return "Add a --self-test command that runs the main behaviour once and prints PASS when it works.";
  }
  if (Has(upper, "REWRITE THE FOLLOWING PROJECT DESCRIPTION")) return DefinitionAnswer();
  if (Has(upper, "WRITE THE EXPECTED RUNS OF THE PROGRAM")) return ExpectedRunsAnswer(prompt);
  if (Has(upper, "===FEATURES===") && Has(upper, "===LANGUAGES===")) return StructureAnswer();
  if (Has(upper, "HOW MANY CHILD UNITS SHOULD") || Has(upper, "===CHILD_COUNT===")) return ChildCountAnswer();
  // Both phrases are needed: a prompt that merely lists the CHILDREN heading goes on to the later
  // rules, such as the leaf decision, whose answer also has that section.
  if (Has(upper, "===CHILDREN===") && Has(upper, "CHILDPROCEDURENAME")) return ChildListAnswer();
  if (Has(upper, "===PARENT_PURPOSE===") && Has(upper, "===PARENT_INTERFACE===")) return ParentContractAnswer();
  if (Has(upper, "===NAME===") && Has(upper, "===ESTIMATEDSIZE===") && Has(upper, "COMPLETE TECHNICAL CONTRACT")) {
    return ChildContractAnswer(upper);
  }
  if (Has(upper, "DECIDE WHETHER THIS STUB STAYS A LEAF")) return LeafDecisionAnswer();
  if (Has(upper, "WRITE A COMPLETE IMPLEMENTATION-READY CONTRACT")) return LeafContractAnswer();
  if (Has(upper, "RETURN EXACTLY THESE SECTIONS") && Has(upper, "===VERDICT===")) return BoardReviewAnswer(upper);
  if (Has(upper, "REVIEW THIS VELMARIS DETAIL PACKAGE")) return DetailReviewAnswer();
  if (Has(upper, "REVIEW THIS VELMARIS IMPLEMENTATION ATTEMPT") && Has(upper, "RETURN MARKED SECTIONS VERDICT")) {
    return InspectionAnswer();
  }
  // An unset hook or a blank patch does not end the search; the prompt then goes on to the
  // Linker32 rule and, failing that, to the default answer.
  if (ActiveSourceFamily() == "PB" && Has(upper, "TARGETFILE MUST BE EXACTLY")) {
    const auto& basicPatch = TestProviderAnswers().basicCodePatch;
    std::string patch = basicPatch ? basicPatch() : std::string();
    if (!Trim(patch).empty()) return patch;
  }
  // The first phrase matches inside "===TARGETFILE===" too, so both heading styles lead here.
  if (Has(upper, "=TARGETFILE") || Has(upper, "CODING ATTEMPT")) return Linker32CodeAnswer(prompt, upper);
  return DefaultAnswer();
}

}  // namespace

// Each heading is followed by a line break even when its text is empty: A with "1" and B with ""
// give "A", "1" and "B" on separate lines, with a final CR LF after B.
std::string SectionAnswer(std::initializer_list<AnswerSection> sections) {
  std::string answer;
  for (const AnswerSection& section : sections) {
    if (!answer.empty()) answer.append(kCrLf);
    answer.append(section.first);
    answer.append(kCrLf);
    answer.append(section.second);
  }
  return answer;
}

std::string JoinLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    // The separator depends on the text so far, so empty lines at the start vanish while later
    // ones stay: "a", "", "b" keeps its blank line, but "", "a" gives just "a".
    if (!text.empty()) text.append(kCrLf);
    text.append(line);
  }
  return text;
}

// The object is created on the first call and shared by all later ones. Callers get a reference,
// so a hook assigned through it is seen by the next answer.
TestProviderServices& TestProviderAnswers() {
  static TestProviderServices services;
  return services;
}

std::string FixtureProviderAnswer(std::string_view prompt) {
  const std::string upper = UpperText(prompt);
  if (IsOfflineTargetFixture()) {
    std::string answer;
    const auto& fixtureAnswer = TestProviderAnswers().offlineFixtureAnswer;
    // Both conditions count: an unset hook is skipped, and one that returns false hands the prompt
    // to the general rules, with whatever it wrote to the answer discarded.
    if (fixtureAnswer && fixtureAnswer(prompt, upper, answer)) return answer;
  }
  return GeneralAnswer(prompt, upper);
}

}  // namespace velmaris
