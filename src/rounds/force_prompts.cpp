/*
 * Assembles the prompts that ask for a parent or child contract and those that ask for a
 * correction after QA, and repairs contract texts in place. A prompt starts with a role header,
 * the reply template and the practical rules, then adds problems to fix, the shared project
 * context and the material for this one unit. Fixed wording is combined with the stub's registry
 * row, the project's preset and the description and structure files, which are read while the
 * prompt is built. The policy brief condenses the parent's four sections into text that the child
 * prompt takes as an argument, so the parent contract has to exist first. The two repair functions
 * at the end change their arguments and report whether they did.
 */
#include "rounds/force_prompts.h"

#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "rounds/contract_qa.h"
#include "rounds/force_package_parsing.h"
#include "rounds/force_text.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

using detail::Contains;
using detail::ContainsAny;

// Prompt text uses CR LF throughout; a doubled one closes a block with a blank line.
constexpr std::string_view kCrLf = "\r\n";

/// Appends the text and CR LF.
void Line(std::string& out, std::string_view text) {
  out += text;
  out += kCrLf;
}

// The views are read during the call and not kept, so literals, parameters and temporaries of the
// same expression can be passed.
void Lines(std::string& out, std::initializer_list<std::string_view> lines) {
  for (std::string_view text : lines) Line(out, text);
}

// The constants below fill the fields by position, so the order role, assignee, task, constraints
// has to stay in step with them.
struct RoleHeader {
  std::string_view role, assignee, task, constraints;
};

// The phrases are sentence fragments. PromptRoleHeader puts words such as "You are " before them
// and a period after them, so they start in lower case and carry no final period.
constexpr RoleHeader kParentContractRole = {
    "the tech lead owning the parent coordinator contract",
    "the assigned senior engineer writing the parent contract", "write the coordinator contract for the parent unit",
    "the approved child list, canonical type ownership, and exact output tags"};
// The constraints present the parent's model as settled, which matches the rule in the child
// prompt to follow the policy brief exactly.
constexpr RoleHeader kChildContractRole = {
    "the tech lead assigning a child contract task", "the assigned engineer responsible for this child unit",
    "write one complete implementation contract",
    "the signed-off parent ownership model, exact return tags, and no architecture renegotiation"};
// A correction asks for the full contract again rather than for a list of edits, because the reply
// uses the same complete template as the first question.
constexpr RoleHeader kParentCorrectionRole = {
    "the tech lead sending QA feedback back to the parent-contract owner",
    "the assigned senior engineer correcting the parent contract",
    "rewrite the full parent contract with the QA gaps fixed",
    "one signed-off architecture model, exact return tags, and no alternatives"};
constexpr RoleHeader kChildCorrectionRole = {
    "the tech lead sending QA feedback back to one child-contract owner",
    "the assigned engineer correcting this child contract", "rewrite this one child contract with the QA gaps fixed",
    "the parent-owned model, exact return tags, and no sibling orchestration"};

/// The role header followed by a blank line.
void Header(std::string& out, const RoleHeader& h) {
  out += PromptRoleHeader(h.role, h.assignee, h.task, h.constraints);
  out += kCrLf;
}

// The leading blank is needed because the block is appended straight after a sentence. Its status
// rule, 0 for success and negative for errors, agrees with the constants InjectStatusConstants
// appends, so the two should be changed together.
constexpr std::string_view kPowerBasicRules =
    " PowerBASIC contract rule: owner files must be .bas or .inc, exported APIs must be SUB/FUNCTION style, "
    "parameters and status values must use PowerBASIC terms, and output must not use C syntax, .c files, "
    "C typedefs, C pointers, size_t, int return conventions, or C standard-library dependencies. "
    "Use one explicit child signature family and copy it exactly for every child in the package. "
    "If the parent uses an opaque state handle, every child must use the same BYVAL StateRef AS LONG "
    "parameter and must not accept direct arrays or raw buffers instead. "
    "Use one status convention: 0 means success and negative values mean errors; "
    "do not use positive success metrics in status-return functions. "
    "Never emit C-only diagnostics names, public C type declarations, struct pointer syntax, "
    "or callback pointer syntax for PowerBASIC projects.";

// The counterpart of the PowerBASIC block with the same status rule: what one block demands as
// syntax and owner files, the other forbids. LanguageContractRules adds at most one of them, so a
// prompt does not carry both.
constexpr std::string_view kMinGwRules =
    " MinGW/C contract rule: owner files must be .c or .h, exported APIs must use C declaration syntax, "
    "and shared context, struct, pointer, const char *, size_t, and int status types must be defined explicitly "
    "before use. "
    "Do not emit PowerBASIC FUNCTION, SUB, BYVAL, or AS syntax, .bas/.inc implementation files, or "
    "PowerBASIC-only status conventions. "
    "Use one exact C child signature family copied by every child in the package. "
    "If the parent uses an opaque context pointer, every child must use that same pointer type and parameter name. "
    "Use one status convention: 0 means success and documented negative values mean errors; do not use positive "
    "success metrics in status-return functions.";

/// The blocks every contract prompt carries after its rules: language, target boundary and the two stub rules.
void ContractContext(std::string& out, std::string_view row) {
  // The first two blocks return without a final line break, so the blank line after them is added
  // here. The two rules end with a single CR LF, and the block that follows starts directly on the
  // next line.
  out += LanguageContractRules();
  out += "\r\n\r\n";
  out += TargetBoundaryBlock();
  out += "\r\n\r\n";
  Line(out, DiagnosticsCanonicalRule(row));
  Line(out, ContractAuthorityRule(row));
}

// All four prompts carry this block, the correction prompts through CorrectionContext; a change to
// it therefore reaches questions and corrections alike.
void ParentStubContext(std::string& out, std::string_view row) {
  Line(out, "Parent stub context:");
  out += ParentStubContextBlock(row);
  out += "\r\n\r\n";
}

/// The context of a correction prompt: the contract blocks, the parent stub, and the chosen children or the child
/// candidate under their label, followed by a blank line.
void CorrectionContext(std::string& out, std::string_view row, std::string_view label, std::string_view text) {
  // The order is general to specific: project rules, then the parent stub, then the children or
  // candidate under discussion. `text` is inserted as given, with neither flattening nor cutting,
  // so its size goes fully into the prompt.
  ContractContext(out, row);
  ParentStubContext(out, row);
  Line(out, label);
  out += text;
  out += "\r\n\r\n";
}

void IssuesBlock(std::string& out, std::string_view issues) {
  // A first question has no issues yet; returning here keeps an empty heading out of the prompt.
  // FollowUpBlock has no such test and writes its headings even for empty gaps.
  if (Trim(issues).empty()) return;
  Line(out, "Issues that still need fixing:");
  out += issues;
  out += "\r\n\r\n";
}

void FollowUpBlock(std::string& out, std::string_view gaps, int followUpNumber) {
  Line(out, "This is follow-up question #" + std::to_string(followUpNumber) + ".");
  Line(out, "QA gaps to fix:");
  out += gaps;
  out += "\r\n\r\n";
}

/// The parent reply template and a blank line; the hints of the last two sections differ between question and
/// correction.
void ParentTemplate(std::string& out, std::string_view splitNotesHint, std::string_view guidanceHint) {
  // The line under a tag tells the provider what to put there. Should a tag line be echoed into a
  // gap text, NormalizeOpenGaps skips it because it begins with "===".
  Lines(out, {"===PARENT_PURPOSE===", "one concise paragraph", "===PARENT_INTERFACE===", "one concise paragraph",
              "===PARENT_SPLITNOTES===", splitNotesHint, "===PARENT_GUIDANCE===", guidanceHint});
  out += kCrLf;
}

/// The child reply template; the NAME line and the UPSTREAM_TODOS hint differ between question and correction.
void ChildTemplate(std::string& out, std::string_view nameLine, std::string_view todoHint) {
  // The sections up to OWNERFILE follow the eight columns of a contract line, from Name to
  // OwnerFile. UPSTREAM_TODOS stands outside those columns and carries change requests for other
  // stubs. The line under NAME is the expected name itself, not a hint like the other lines.
  Line(out, "===NAME===");
  Line(out, nameLine);
  Lines(out, {"===ESTIMATEDSIZE===", "positive integer", "===PURPOSE===", "one concise paragraph", "===INTERFACE===",
              "one concise paragraph", "===DEPENDENCIES===", "short bullet-like prose", "===CALLERS===",
              "short bullet-like prose", "===GUIDANCE===", "implementation-ready guidance", "===OWNERFILE===",
              "required distinct child owner file for the active language preset", "===UPSTREAM_TODOS==="});
  Line(out, todoHint);
  out += kCrLf;
}

std::string FileText(const std::string& path) { return ReadTextFile(path); }

}  // namespace

// Gives four lines, each phrase closed with a period. The blank line that sets the header apart
// comes from the caller, so text appended directly would follow on the next line.
std::string PromptRoleHeader(std::string_view role, std::string_view assignee, std::string_view task,
                             std::string_view constraints) {
  std::string out;
  Line(out, "You are " + std::string(role) + ".");
  Line(out, "Your assignee is " + std::string(assignee) + ".");
  Line(out, "Your task: " + std::string(task) + ".");
  Line(out, "Constraints: " + std::string(constraints) + ".");
  return out;
}

std::string LanguageContractRules() {
  const std::string preset = ProjectPresetKey();
  // The preset is quoted in the prompt as the project spells it; the normalised key below serves
  // just to choose the rule block.
  std::string out = "Use the project's active language preset. Primary language: " + ProjectPrimaryLanguage() +
                    ". Primary preset: " + preset +
                    ". Follow its Do, Do-Not, and compiler/runtime notes exactly. Do not introduce patterns "
                    "outside the preset scope.";
  const std::string key = UpperTrim(preset);
  // A preset known to neither test gets the general sentences alone, so a new language preset has
  // no syntax or owner-file rules in its prompts until a block is added for it.
  if (IsPowerBasicPresetKey(key)) {
    out += kPowerBasicRules;
  } else if (IsMinGwPresetKey(key)) {
    out += kMinGwRules;
  }
  return out;
}

std::string TargetBoundaryBlock() {
  std::string description = Trim(FileText(ApprovedDescriptionPath()));
  // The user's own description stands in while the approved one is blank or holds only white
  // space. If both are blank, the heading stays with no text below it.
  if (description.empty()) description = Trim(FileText(UserDescriptionPath()));
  // Trailing line breaks are stripped from the first three lists because the next heading brings
  // its own. The command list comes last and is inserted as it was read.
  const std::string structure = "Features:\r\n" + StripTrailingNewlines(FileText(FeatureListPath())) +
                                "\r\nFlow:\r\n" + StripTrailingNewlines(FileText(ProcessFlowPath())) +
                                "\r\nSubsystems:\r\n" + StripTrailingNewlines(FileText(SubsystemsListPath())) +
                                "\r\nCommands:\r\n" + FileText(CommandsListPath());
  std::string out;
  Line(out, "Target boundary: stay inside this active project, not a previous test project.");
  Line(out, "Approved project description:");
  out += description;
  out += "\r\n\r\n";
  Line(out, "Approved project structure:");
  out += structure;
  // The structure text may end without a line break, so this one puts the rules on a line of their
  // own.
  out += kCrLf;
  out +=
      "Rules: preserve the active project's domain words, commands, flow, and primary language. "
      "Do not import responsibilities, product terms, file formats, APIs, or architecture from another project "
      "unless the approved description or structure says so. "
      "If a registry seed conflicts with the approved project description, repair it toward the approved project, "
      "not toward a hardcoded product.";
  return out;
}

// The whole registry row is quoted after "For ", not just the stub id, when ContractContext calls
// this. The text therefore names the stub with its registered data, and a long row lengthens the
// prompt here, in the authority rule and again in the stub context.
std::string DiagnosticsCanonicalRule(std::string_view stubRow) {
  return "For " + std::string(stubRow) +
         ": diagnostics and status handling must be canonical for the active language preset. "
         "One parent-owned diagnostics state, one parent-owned output policy, and one shared child status "
         "convention. Return raw child status codes unless the parent defines one explicit translation table; do "
         "not translate or swallow them silently.";
}

// Sets the precedence for the package: the parent fixes handle type, status convention and naming
// family, and children copy them. The generic entry point named in the text is an example of what
// a child must not invent.
std::string ContractAuthorityRule(std::string_view stubRow) {
  return "For " + std::string(stubRow) +
         ": contracts are authoritative. "
         "Parent-owned shared output and diagnostics policy must be settled exactly. No reinterpretation "
         "after SplitApplied or MaxRefined. "
         "Every child must copy the parent-owned handle type, status convention, and child API naming family "
         "exactly; never invent vl_child_main_forms or another generic entry point when the parent names a "
         "purpose-specific export. "
         "A child must not reproduce the parent's public API or become a second coordinator. "
         "Use concrete signatures and acceptance behavior; never write placeholder text such as all children copy "
         "verbatim.";
}

// The bullets refer to the registry instead of repeating values, because the quoted row above them
// already holds the stub's columns.
std::string ParentStubContextBlock(std::string_view stubRow) {
  std::string out;
  Line(out, "Stub: " + std::string(stubRow));
  Lines(out, {"- Purpose: (see registry)", "- Interface: (see registry)", "- Owner: (see registry)",
              "- Target: active approved project described in the target boundary guidance."});
  // The last line has no line break; ParentStubContext adds it together with the blank line.
  out += "- Diagnostics: only diagnostics that fit the active project.";
  return out;
}

std::string BuildParentPolicyBrief(std::string_view row, std::string_view purpose, std::string_view interfaceText,
                                   std::string_view splitNotes, std::string_view guidance) {
  std::string out;
  Line(out, "Parent policy brief for " + StubRegistryField(row, kStubIdColumn) + ":");
  // These defaults are printed whatever the parent's sections say, and the parent's own wording
  // follows them, so a child sees the general policy even when a section is empty.
  Lines(out, {"- Parent owns shared output, diagnostics, lifecycle, and error policy for this unit family.",
              "- Parent must define any shared status/result constants before children reference them.",
              "- Default child lifecycle: stateless child; no child Init; no child Done; no child static mutable "
              "state.",
              "- Child return conventions must match the active language preset and the parent contract.",
              "- Children must not invent alternate shared output or diagnostics ownership.",
              "- Children must not invent public shared types, helper callbacks, callback protocols, or error "
              "constants.",
              "- Children return status in the parent-approved convention; parent policy enforcement stays "
              "parent-owned.",
              "- Children never call siblings and never expose themselves to siblings as callers."});
  Line(out, "Parent purpose:");
  // The excerpts are flattened to one line, so a section cannot break up the headings of the
  // brief. A purpose of 500 characters is cut to 360 plus "...", while the interface and the
  // guidance may keep 720.
  Line(out, FlattenContractExcerpt(purpose, 360));
  Line(out, "Parent interface:");
  Line(out, FlattenContractExcerpt(interfaceText, 720));
  Line(out, "Parent split notes:");
  Line(out, FlattenContractExcerpt(splitNotes, 360));
  Line(out, "Parent guidance:");
  // No line break after the last excerpt: BuildChildContractPrompt closes the brief with a blank
  // line itself.
  out += FlattenContractExcerpt(guidance, 720);
  return out;
}

// The reply form and the rules come first and the material last, ending with the child list. Blank
// `issues` leave their block out, so the same function serves the first question and a repeated
// one.
std::string BuildParentContractPrompt(std::string_view row, std::string_view chosenChildren, std::string_view issues) {
  std::string out;
  Header(out, kParentContractRole);
  Lines(out, {"Now write the coordinator contract for the parent unit.",
              "A programmer new to the project must understand what the parent still owns after the split and what "
              "it delegates.",
              "Return exactly:"});
  // These hints describe a parent that has just become a coordinator; the correction prompt passes
  // its own wording for the same two sections.
  ParentTemplate(out, "why the parent is now a coordinator",
                 "how the coordinator delegates and what must stay out of children");
  // The rules make the parent settle status constants, return-code policy, naming family and
  // lifecycle before children are written. The child prompt refers to these decisions instead of
  // making them, so a rule dropped here leaves a child rule with nothing to refer to.
  Lines(out,
        {"Practical rules:",
         "- in PARENT_INTERFACE, list the exported procedures explicitly in compact signature form using names from "
         "this active stub and its children",
         "- do not copy sample API names; derive every procedure, type, and status name from the active project "
         "domain",
         "- do not use ellipses in any section",
         "- the parent is the only coordinator; children must not call each other directly",
         "- define parent-owned input, output, diagnostics, and resource ownership only when the active stub needs "
         "them",
         "- do not expose raw files, console streams, OS handles, callbacks, or global buffers to child contracts "
         "unless the approved target requires that responsibility",
         "- define ownership of shared state in active-language terms only",
         "- PARENT_INTERFACE must define parent-owned diagnostics and output policy in active-language terms when "
         "this parent emits diagnostics or output",
         "- PARENT_INTERFACE must define parent-owned status/result constants before children reference those names",
         "- define one return-code translation policy for all children",
         "- define one child API naming family and require every child export to use it",
         "- define one lifecycle policy: stateless children or parent-managed state",
         "- if children are stateless, forbid child Init/Done and static mutable state",
         "- define one lifecycle order using only phases that exist in this active project",
         "- print exact shared types, constants, and mappings instead of referring to them abstractly",
         "- diagnostics functions, if present, receive preformatted message text and never a format string",
         "- choose one concrete orchestration timing, not multiple alternatives",
         "- do not leave open design choices for the implementer"});
  out += kCrLf;
  IssuesBlock(out, issues);
  ContractContext(out, row);
  ParentStubContext(out, row);
  Line(out, "Chosen children:");
  // The list is inserted unchanged and ends the prompt; no line break is added after it.
  out += chosenChildren;
  return out;
}

// Asks for a single child, so a package of three takes three prompts. Children do not see each
// other's contracts here; what they share reaches them through the policy brief, which is why the
// brief is to be followed exactly.
std::string BuildChildContractPrompt(std::string_view row, std::string_view childName,
                                     std::string_view childCandidate, std::string_view issues, int childIndex,
                                     int childCount, std::string_view policyBrief) {
  std::string out;
  Header(out, kChildContractRole);
  Line(out, "Now write a complete technical contract for one child unit.");
  // Both numbers are printed as given, so the caller has to count from 1 to get "child 1 of 3".
  Line(out, "This is child " + std::to_string(childIndex) + " of " + std::to_string(childCount) + ".");
  Lines(out, {"You will receive one separate prompt per child. Write only THIS child's contract.",
              "A programmer new to the project must implement it without guessing.", "Return exactly:"});
  // The expected name stands in the template and is repeated as a rule below because contract
  // lines are later found by their name column. A reply that renames the child could not be
  // matched by FindChildContractLine.
  ChildTemplate(out, childName, "optional lines: TargetStubID|ChangeType|RequestedChange|Reason");
  // The rule against "|" protects the column layout of the stored contract line:
  // FlattenContractText would turn the character into "/" and so alter the text. The
  // UPSTREAM_TODOS lines are the exception, since they use "|" as their own separator.
  Lines(out,
        {"Practical rules:",
         "- hand this unit to a programmer who has not seen the project",
         "- be concrete about what the unit owns and must not own",
         "- list exported procedures in compact signature form",
         "- do not use ellipses in any section",
         "- child never calls sibling children; parent orchestrates",
         "- OWNERFILE must not equal the parent owner file",
         "- children do not own raw files, console streams, or OS handles unless the parent contract explicitly "
         "delegates them",
         "- children must not invent alternate parent-owned output or diagnostics contracts",
         "- child API names must match the parent-approved naming family and active language preset",
         "- NAME must be exactly the child candidate name; do not rename, renumber, or invent S000 ids",
         "- INTERFACE must expose only this child unit's functions and parameter model, aligned to the parent "
         "policy brief",
         "- do not replace array-based parent inputs with single-buffer inputs unless the child candidate "
         "explicitly says so",
         "- use the parent lifecycle policy exactly; no mixed Init/Done story",
         "- use the parent return-code convention exactly and do not invent an alternate status model",
         "- do not invent shared type names outside the parent contract or active language preset",
         "- no static mutable state when the parent requires stateless children",
         "- no direct file or console I/O unless the parent contract explicitly delegates it",
         "- depend on parent-exposed opaque state handles or shared types in active-language terms",
         "- choose concrete behavior; do not leave design choices open",
         "- avoid vague optional/maybe/could wording",
         "- PURPOSE must describe useful target-domain behavior, not readiness or completion status",
         "- INTERFACE must name the exact procedure or function this leaf will later implement",
         "- GUIDANCE must say what data is transformed, validated, computed, or written",
         "- if this child writes output, specify exact file name and required content shape",
         "- never use generic ready/completed/status text as the final behavior",
         "- keep '|' out of section text",
         "- no code"});
  out += kCrLf;
  IssuesBlock(out, issues);
  ContractContext(out, row);
  Line(out, "Parent policy brief. Follow this exactly:");
  // The brief is inserted as received; its sections were already shortened when
  // BuildParentPolicyBrief built it, so no second cut is made here.
  out += policyBrief;
  out += "\r\n\r\n";
  ParentStubContext(out, row);
  Line(out, "Child candidate:");
  out += childCandidate;
  return out;
}

// Sends the current sections along with the gaps so that the rewrite starts from the existing
// contract. The gaps stand before the project context, and the sections to be corrected come at
// the very end.
std::string BuildParentCorrectionPrompt(std::string_view row, std::string_view chosenChildren,
                                        std::string_view purpose, std::string_view interfaceText,
                                        std::string_view splitNotes, std::string_view guidance,
                                        std::string_view gaps, int followUpNumber) {
  std::string out;
  Header(out, kParentCorrectionRole);
  Lines(out, {"We are correcting only the parent coordinator contract after QA feedback.",
              "Rewrite the full parent contract so another programmer can implement it without guessing.",
              "Return exactly:"});
  ParentTemplate(out, "why the parent is the coordinator", "explicit orchestration and error-handling guidance");
  Lines(out, {"Practical rules:", "- fix the listed gaps directly; do not discuss alternatives",
              "- in PARENT_INTERFACE, list every exported procedure in compact signature form with explicit result "
              "contracts",
              "- use one concrete call sequence and keep it internally consistent", "- do not use ellipses",
              "- the parent is the only coordinator; children never call each other directly"});
  out += kCrLf;
  Lines(out,
        {"- define shared type ownership and return-code translation explicitly when the active stub needs shared "
         "types or status mapping",
         "- define the parent-owned output and diagnostics policy in active-language terms when this parent emits "
         "output or diagnostics",
         "- define parent-owned status/result constants before children reference those names",
         "- print the exact child-code mapping table",
         "- print the single child API naming family and single lifecycle policy",
         "- child names in the parent mapping must exactly match the chosen children; do not invent S000 ids or "
         "rename children",
         "- parent child-interface mapping must use one parameter model, and each child must later copy that same "
         "model",
         "- if the parent says stateless children, forbid child Init/Done and static mutable state"});
  // The gap text goes in unflattened, so its "- " lines stay separate, and the follow-up number is
  // printed as the caller counts it.
  FollowUpBlock(out, gaps, followUpNumber);
  CorrectionContext(out, row, "Chosen children:", chosenChildren);
  Line(out, "Current parent purpose:");
  // The current sections are flattened and shortened: 360 characters for purpose, interface and
  // split notes, 480 for guidance. An interface of 700 characters thus appears as its first 360
  // plus "...", although the policy brief would show it whole.
  out += FlattenContractExcerpt(purpose, 360) + "\r\n\r\n";
  Line(out, "Current parent interface:");
  out += FlattenContractExcerpt(interfaceText, 360) + "\r\n\r\n";
  Line(out, "Current parent split notes:");
  out += FlattenContractExcerpt(splitNotes, 360) + "\r\n\r\n";
  Line(out, "Current parent guidance:");
  out += FlattenContractExcerpt(guidance, 480);
  return out;
}

// Works on one child and leaves its siblings out of the prompt. The gaps should already be
// narrowed to this child, as GapsForChild does, because they are inserted without filtering.
std::string BuildChildCorrectionPrompt(std::string_view row, std::string_view childCandidate,
                                       std::string_view currentContractLine, std::string_view gaps,
                                       int followUpNumber) {
  std::string out;
  Header(out, kChildCorrectionRole);
  Lines(out, {"We are correcting one child contract after QA feedback.",
              "Rewrite the full contract for this one child so another programmer can implement it without guessing.",
              "Return exactly:"});
  // The name is read from the first "|" column of the candidate instead of arriving as its own
  // argument, so the candidate has to put the name in that column.
  ChildTemplate(out, ParseField(childCandidate, 1, '|'),
                "optional lines only when needed: TargetStubID|ChangeType|RequestedChange|Reason");
  Lines(out,
        {"Practical rules:",
         "- fix the listed QA gaps directly; do not describe options",
         "- in INTERFACE, list every exported procedure in compact signature form with explicit result contracts",
         "- keep the child self-contained and never orchestrate sibling calls",
         "- OWNERFILE must not equal the parent owner file",
         "- do not own raw files, console streams, or OS handles unless explicitly delegated",
         "- do not invent alternate parent-owned output or diagnostics contracts",
         "- use the parent-approved API naming family exactly; do not invent unrelated prefixes",
         "- NAME must be exactly the child candidate name; do not rename, renumber, or invent S000 ids",
         "- INTERFACE must align to the parent policy brief parameter model; do not change array inputs into "
         "single-buffer inputs or omit parent-mandated diagnostics parameters",
         "- use the parent lifecycle policy exactly; no mixed Init/Done story",
         "- use the parent return-code convention exactly and do not invent an alternate status model; no "
         "positive success convention",
         "- do not invent shared type names outside the parent contract or active language preset",
         "- no static mutable state when the parent requires stateless children",
         "- do not use direct file or console I/O in child guidance unless explicitly delegated",
         "- do not use ellipses",
         "- keep '|' out of section text",
         "- no code"});
  out += kCrLf;
  FollowUpBlock(out, gaps, followUpNumber);
  CorrectionContext(out, row, "Child candidate:", childCandidate);
  Line(out, "Current child contract line:");
  // Flattening turns the column separators into "/", so "Lexer|120|Splits text" is shown as
  // "Lexer/120/Splits text". It is meant for reading and cannot be split back into columns.
  out += FlattenContractExcerpt(currentContractLine, 600);
  return out;
}

// Adds named status constants to a contract that works with bare numbers. On false both texts are
// untouched; on true both were extended and have to be stored together, since the guidance refers
// to names the interface declares.
bool InjectStatusConstants(std::string& interfaceText, std::string& guidance) {
  // One VL_ERR_ name in either text is enough to stop, so a contract with its own constants is
  // left alone. The added sentences contain such names, which makes a second call return here
  // without adding them again.
  if (Contains(UpperText(interfaceText + " " + guidance), "VL_ERR_")) return false;
  if (!UsesRawStatusNumbers(interfaceText + "\r\n" + guidance)) return false;
  // The appended values are the system's own text: two names share -1 and two share -2.
  interfaceText = StripTrailingNewlines(interfaceText) +
                  " Parent-owned status constants: VL_STATUS_OK = 0; VL_ERR_GENERAL = -1; VL_ERR_INVALID_INPUT = -2; "
                  "VL_ERR_DIVISION_BY_ZERO = -1; VL_ERR_INVALID_FORMAT = -2.";
  guidance = StripTrailingNewlines(guidance) +
             " Implementation must use the named VL_STATUS_OK and VL_ERR_* constants in contracts, code, comments, "
             "and diagnostics instead of raw negative magic numbers.";
  return true;
}

bool NormalizeResultOutputPolicy(std::string& purpose, std::string& interfaceText, std::string& splitNotes,
                                 std::string& guidance) {
  // Joined anew for each test, so the second test sees the texts as the first block left them.
  auto joinedUpper = [&] { return UpperText(purpose + " " + interfaceText + " " + splitNotes + " " + guidance); };
  bool changed = false;
  if (Contains(joinedUpper(), "RESULT.TXT")) {
    // "Computes and writes result.txt" becomes "Computes and coordinates the designated writer
    // leaf for result.txt". The file name survives, but the writing moves from the parent to a
    // child.
    purpose = ReplaceAll(purpose, "and writes result.txt", "and coordinates the designated writer leaf for result.txt");
    purpose = ReplaceAll(purpose, "writes result.txt", "coordinates the designated writer leaf for result.txt");
    purpose = ReplaceAll(purpose, "delegates file I/O exclusively through its own output policy",
                         "delegates file I/O exclusively to the designated writer leaf");
    // The form ending in "; " has to go first: it removes the entry from the middle of a signature
    // list. The shorter form below then finds just an entry without that ending and replaces it,
    // so the list does not end in a separator. In reverse order the shorter form would catch both
    // cases.
    interfaceText =
        ReplaceAll(interfaceText, "ProjectCoordinatorSaveResult(StateRef AS LONG, OutputPath AS STRING) -> StatusCode; ",
                   "");
    interfaceText =
        ReplaceAll(interfaceText, "ProjectCoordinatorSaveResult(StateRef AS LONG, OutputPath AS STRING) -> StatusCode",
                   "ProjectCoordinatorVerifyResultContract(StateRef AS LONG) -> StatusCode");
    // Added whenever result.txt is mentioned, even if none of the phrases above was found, so the
    // policy is stated in the guidance regardless of how the contract was worded.
    guidance = StripTrailingNewlines(guidance) +
               " Coordinator output policy: ProjectCoordinator never OPENs, PRINT #s, CLOSEs, creates, overwrites, or "
               "directly writes result.txt; only the designated write-result/output/report leaf owns result.txt file "
               "I/O.";
    changed = true;
  }
  // "TRANSLAT" catches translate, translation and translating alike, including a sentence that
  // forbids translating. Whichever wording triggers it, the outcome is the same raw pass-through
  // policy.
  if (ContainsAny(joinedUpper(), {"RETURN RAW CHILD STATUS", "RAW CHILD STATUS", "TRANSLAT"})) {
    // The policy goes into the interface as a compact declaration and into the guidance as an
    // explanation, so that both sections name the same rule: the first nonzero child code is
    // returned as it is.
    interfaceText = StripTrailingNewlines(interfaceText) +
                    " StatusPolicy=RawChildStatus; no translation mapping is declared; ProjectCoordinator returns the "
                    "first nonzero child StatusCode unchanged.";
    guidance = StripTrailingNewlines(guidance) +
               " Status policy is raw pass-through: zero is success, negative values are errors, and the parent does "
               "not translate or suppress child status codes.";
    changed = true;
  }
  // True as soon as one of the two tests matched; it does not tell which policy was added.
  return changed;
}

}  // namespace velmaris
