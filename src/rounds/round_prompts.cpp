/*
 * Builds the prompt texts of a stub round and reads the context they embed from project files. A
 * round uses the builders in sequence: split decision, split review, then a leaf or child contract
 * and its detail review, with the provider's earlier answer pasted whole into the next prompt. The
 * section names and the order of the '|' fields asked for here are shared with the round engine,
 * which looks replies up by the same names and positions. The builders keep no state between
 * calls.
 */
#include "rounds/round_prompts.h"

#include <initializer_list>

#include "definition/code_context.h"
#include "definition/preset_documents.h"
#include "definition/preset_store.h"
#include "definition/prompt_tiers.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

// The detail review prompt spells out the same four fields in its own rules. A change to the field
// order has to be made in both places, or the Inspector would judge the lines by another format.
constexpr std::string_view kUpstreamTodoAsk =
    "optional lines only when an upstream stub needs changes: TargetStubID|ChangeType|RequestedChange|Reason";

/// Each line followed by CR LF; an empty entry is a blank line.
void AddLines(std::string& prompt, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) {
    prompt.append(line);
    prompt.append("\r\n");
  }
}

/// A labelled block: the label line, the text, a blank line.
void AddBlock(std::string& prompt, std::string_view label, std::string_view text) {
  // The empty third entry makes the blank line: label "Stub row:" and text "x" give "Stub row:",
  // "x" and an empty line, each ended by CR LF. An empty text still leaves its label in the
  // prompt.
  AddLines(prompt, {label, text, ""});
}

/// The frame both contract prompts share after their sections and rules.
std::string ContractPromptTail(std::string_view row, std::string_view decisionAnswer, std::string_view priorIssues) {
  std::string prompt;
  AddLines(prompt, {BuildStubSyntaxContext(), ""});
  if (!Trim(priorIssues).empty()) AddBlock(prompt, "Fix these prior QA issues:", priorIssues);
  AddBlock(prompt, "Stub row:", row);
  prompt += "Split decision:\r\n";
  prompt.append(decisionAnswer);
  return prompt;
}

// Wraps a finished prompt in the stub template when BMAD is on and returns it unchanged otherwise.
// Name, purpose and interface come from the registry row, so they show the stub as it stood before
// the split decision.
std::string WithStubTemplate(std::string prompt, std::string_view row) {
  if (!IsBmadEnabled()) return prompt;
  return ApplyBmadStubTemplate(EffectiveBmadTier(), prompt, StubRegistryField(row, kStubNameColumn),
                               StubRegistryField(row, kPurposeSummaryColumn),
                               StubRegistryField(row, kInterfaceSummaryColumn));
}

std::string SnapshotStubSyntaxPath() {
  const std::string folder = PresetSnapshotFolder(ProjectPrimaryLanguage(), 1);
  return folder.empty() ? std::string() : JoinPath(folder, "45_Stub_Syntax_Context.md");
}

}  // namespace

std::string BuildStubSyntaxContext() {
  const std::string presetKey = ProjectPresetKey();
  std::string text = ReadTextFile(SnapshotStubSyntaxPath());
  // Each fallback is tried when the text so far is blank after trimming, so a file of spaces or
  // line ends counts as missing just like an empty one.
  if (Trim(text).empty()) text = ReadTextFile(PresetStubSyntaxPath(presetKey));
  if (Trim(text).empty()) text = DefaultStubSyntaxContext(presetKey);
  if (UpperTrim(presetKey) == "QRZB64") {
    // The reference is looked up apart from the text above, so the two may come from different
    // places, for example the text from the preset and the reference from the snapshot. If neither
    // folder yields one, the heading is left out too.
    std::string bundle = ReadAIHelpBundle(PresetSnapshotFolder(ProjectPrimaryLanguage(), 1));
    if (bundle.empty()) bundle = ReadAIHelpBundle(PresetFolder(presetKey));
    if (!bundle.empty()) text += "\r\n\r\nQRZB64 AI syntax reference:\r\n" + bundle;
  }
  return "Editable language syntax context for stub phase:\r\n" + text;
}

std::string BuildStructureCoverageContext() {
  return "[Features]\r\n" + FileBulletList(FeatureListPath()) + "\r\n\r\n[Flow]\r\n" +
         FileBulletList(ProcessFlowPath()) + "\r\n\r\n[Subsystems]\r\n" + FileBulletList(SubsystemsListPath()) +
         "\r\n\r\n[Commands]\r\n" + FileBulletList(CommandsListPath());
}

// The engine falls back on this test when a split decision gives no clear Yes or No. With a
// threshold of 500, a size of 500 stays whole and 501 calls for a split.
bool ExceedsSplitThreshold(int32_t size) { return size > EffectiveSplitThreshold(); }

// TakeUp reads NEEDS_SPLIT, PURPOSE and INTERFACE from the reply by these section names. The
// CHILDREN lines are not parsed there but reach the later prompts as part of the whole answer.
std::string BuildStubSplitDecisionPrompt(std::string_view row) {
  std::string prompt;
  AddLines(prompt, {"You are refining one Velmaris stub. Work in one strike.",
                    "Decide whether this stub stays a leaf or must split.",
                    "If it must split, define the immediate next-level child stubs only.",
                    "Return exactly these sections and nothing else:",
                    "===NODE_ROLE===",
                    "Coordinator or Leaf",
                    "===NEEDS_SPLIT===",
                    "Yes or No",
                    "===PURPOSE===",
                    "one concise paragraph",
                    "===INTERFACE===",
                    "one concise paragraph",
                    "===CHILDREN===",
                    "one line per child only when splitting: ChildName|EstimatedSize|Purpose|Interface",
                    "",
                    "Constraints:",
                    "- no recursion beyond the immediate next level",
                    "- no implementation code",
                    "- split large or mixed-purpose stubs",
                    "- Child names must follow ParentStubName_01_ResponsibilityName, preserving the parent lineage",
                    "- coordinator stubs must only delegate",
                    "- leaf stubs must be single-purpose",
                    "- keep the parent stub ID visible for possible upstream todo items in later rounds",
                    "- keep '|' out of field text",
                    ""});
  // The temporary string lasts until the end of this full statement, so the view in the list stays
  // valid while AddLines copies it.
  AddLines(prompt, {BuildStubSyntaxContext(), ""});
  AddBlock(prompt, "Stub row:", row);
  const std::string dossier = ReadTextFile(
      StubDossierPath(StubRegistryField(row, kStubIdColumn), StubRegistryField(row, kStubNameColumn)));
  AddBlock(prompt, "Companion dossier:", dossier);
  prompt += "Coverage and target context:\r\n" + BuildStructureCoverageContext();
  return prompt;
}

// ReadReview picks VERDICT, SUMMARY and ISSUES out of the reply, and a verdict other than Passed
// blocks the stub before a contract is asked for.
std::string BuildSplitReviewPrompt(std::string_view row, std::string_view decisionAnswer) {
  std::string prompt;
  AddLines(prompt, {"Review this stub split package for Velmaris. Judge only structural quality. Return exactly:",
                    "===VERDICT===", "PASS or FAIL", "===SUMMARY===", "one concise paragraph", "===ISSUES===",
                    "bullet list of missing or wrong items, or PASS", "", "Rules:", "- single-purpose leaves only",
                    "- coordinators must only delegate", "- no child may be missing a purpose or interface",
                    "- next round only; no deep recursive split in this package", ""});
  AddBlock(prompt, "Stub row:", row);
  prompt += "Split package:\r\n";
  prompt.append(decisionAnswer);
  return prompt;
}

// The engine copies PURPOSE and INTERFACE of an accepted reply into the registry row, and
// DEPENDENCIES, CALLERS, SPLITNOTES and GUIDANCE into the dossier. A section renamed here must be
// renamed there too.
std::string BuildLeafContractPrompt(std::string_view row, std::string_view decisionAnswer,
                                    std::string_view priorIssues) {
  std::string prompt;
  AddLines(prompt, {"Write a complete implementation-ready contract for this single leaf stub. Return exactly these "
                    "sections and nothing else:",
                    "===PURPOSE===", "one concise paragraph", "===INTERFACE===", "one concise paragraph",
                    "===DEPENDENCIES===", "short bullet-like prose", "===CALLERS===", "short bullet-like prose",
                    "===SPLITNOTES===", "state why this remains a leaf", "===GUIDANCE===",
                    "enough for a remote programmer to implement without callbacks", "===UPSTREAM_TODOS===",
                    kUpstreamTodoAsk, "", "Rules:", "- no code", "- one clear purpose only",
                    "- use stable parameter names",
                    "- if this leaf needs parent or upstream changes, emit an UPSTREAM_TODOS line",
                    "- keep '|' out of field text", ""});
  prompt += ContractPromptTail(row, decisionAnswer, priorIssues);
  return WithStubTemplate(std::move(prompt), row);
}

// SplitStub reads each CHILDDETAILS line by position, from ChildName as field 1 to Guidance as
// field 7. This is why '|' is banned from field text: one inside Purpose would push the rest of it
// into Interface and shift each later field by one.
std::string BuildRoundChildContractsPrompt(std::string_view row, std::string_view decisionAnswer,
                                           std::string_view priorIssues) {
  std::string prompt;
  AddLines(prompt, {"Write complete implementation-ready child contracts for the immediate next-level stubs of this "
                    "parent. Return exactly:",
                    "===PARENT_PURPOSE===", "one concise paragraph", "===PARENT_INTERFACE===",
                    "one concise paragraph", "===PARENT_SPLITNOTES===", "why parent is now a coordinator",
                    "===CHILDDETAILS===",
                    "one line per child: ChildName|EstimatedSize|Purpose|Interface|Dependencies|Callers|Guidance",
                    "===UPSTREAM_TODOS===", kUpstreamTodoAsk, "", "Rules:",
                    "- children must be implementation-ready",
                    "- Child names must follow ParentStubName_01_ResponsibilityName, preserving the parent lineage",
                    "- the parent becomes coordinator only", "- no implementation code",
                    "- if any child needs additional parent or upstream parameters, emit an UPSTREAM_TODOS line",
                    "- keep '|' out of field text", ""});
  prompt += ContractPromptTail(row, decisionAnswer, priorIssues);
  return WithStubTemplate(std::move(prompt), row);
}

std::string BuildDetailReviewPrompt(std::string_view row, std::string_view contractAnswer) {
  std::string prompt;
  AddLines(prompt, {"Review this Velmaris detail package. Standard: a remote programmer can implement each stub "
                    "without calling back. Return exactly:",
                    "===VERDICT===", "PASS or FAIL", "===SUMMARY===", "one concise paragraph", "===ISSUES===",
                    "bullet list of missing items, or PASS", "", "Rules:",
                    "- upstream todo lines, if present, must use TargetStubID|ChangeType|RequestedChange|Reason",
                    "- use upstream todos whenever additional upstream parameters or coordination changes are "
                    "required",
                    "- no implementation code", ""});
  AddBlock(prompt, "Stub row:", row);
  prompt += "Detail package:\r\n";
  prompt.append(contractAnswer);
  // The light tier gets the plain prompt here, although WithStubTemplate applies the stub template
  // to the contract prompts at that tier as well.
  if (IsBmadEnabled() && EffectiveBmadTier() > kBmadTierLight) {
    return ApplyBmadReviewTemplate(EffectiveBmadTier(), prompt);
  }
  return prompt;
}

}  // namespace velmaris
