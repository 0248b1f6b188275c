/*
 * Leads one stub through a question-and-answer dialog with a provider and ends it as a split into
 * children, as a final MaxRefined unit, or as blocked. Run picks the route from depth, role and
 * size; the split route asks for a child count, a child list, a parent contract and one contract
 * per child, in that order, because each prompt builds on earlier answers. Rule checks then drive
 * correction rounds until the package passes, stops improving or reaches the question limit. The
 * ForceDialog object carries the answers and open gaps between steps, while registry text, stub
 * counter, message and outcome belong to the caller and are changed in place.
 */
#include "rounds/force_dialog.h"

#include <algorithm>
#include <vector>

#include "foundation/number_text.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "providers/tagged_sections.h"
#include "rounds/contract_qa.h"
#include "rounds/force_dialog_records.h"
#include "rounds/force_outcome.h"
#include "rounds/force_package_parsing.h"
#include "rounds/force_prompts.h"
#include "rounds/force_questions.h"
#include "rounds/force_round_heartbeat.h"
#include "rounds/force_text.h"
#include "rounds/interface_canonicalisation.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

using detail::IsBlankText;

// From this depth on a stub is no longer split: Run sends it straight to the MaxRefined question.
constexpr int kNoSplitDepth = 6;
// Compared with questions_ before a correction round starts, not inside it. A round over four
// children that begins at 19 can ask five more and end at 24.
constexpr int kFollowUpQuestionLimit = 20;
// Counts repeats after the first sight of a gap list, so the same list has to come back from three
// correction rounds in a row before the loop gives up.
constexpr int kRepeatsWithoutProgress = 3;
constexpr int kDepthRepairs = 3;
// The range in which a retried child list is accepted although its length differs from the
// requested count.
constexpr int kMinRetriedChildren = 2;
constexpr int kMaxRetriedChildren = 8;

// Section names that an answer is required to hold, one per line, handed to the exchange through
// Question::required.
constexpr std::string_view kParentSections = "PARENT_PURPOSE\r\nPARENT_INTERFACE\r\nPARENT_SPLITNOTES\r\nPARENT_GUIDANCE";
constexpr std::string_view kChildSections =
    "NAME\r\nESTIMATEDSIZE\r\nPURPOSE\r\nINTERFACE\r\nDEPENDENCIES\r\nCALLERS\r\nGUIDANCE\r\nOWNERFILE";
constexpr std::string_view kMaxRefinedSections =
    "MAXREFINED\r\nPURPOSE\r\nINTERFACE\r\nDEPENDENCIES\r\nCALLERS\r\nSPLITNOTES\r\nGUIDANCE\r\nMAXREFINED_REASON";

// Stands in when the parent answer leaves its interface blank, so that the policy brief and the
// child questions still have a status and output policy to build on.
constexpr std::string_view kDefaultParentInterface =
    "ProjectCoordinator() AS SUB; parent calls child leaf procedures in dependency order. "
    "Parent status convention is STATUS_OK = 0 and negative values for errors. "
    "Parent owns diagnostics and result.txt policy; only the designated writer leaf may write result.txt.";
constexpr std::string_view kDefaultParentGuidance =
    "Parent orchestrates children in dependency order; children never call siblings. "
    "Only the designated write-result/output/report child may open or print result.txt; non-output children must "
    "be compute/validate only and must not perform file I/O. "
    "Parent owns status convention, diagnostics policy, and final result contract enforcement.";
constexpr std::string_view kDepthRepairContext =
    "The previous MaxRefined package was rejected. Repair the same active stub; do not change its parent or invent "
    "a new graph branch. Return a complete contract with MAXREFINED=Yes only when the unit is implementable at this "
    "depth.";

// Keeps numbered file names in order when sorted as text: 3 gives "03", 12 gives "12".
std::string TwoDigits(int n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

/// One question of the dialog: what is asked, where it is kept and which sections the answer needs.
struct Question {
  std::string phase;
  std::string prompt;
  std::string promptFile;  // empty: the prompt is not kept
  // Added to the stub id to form the tag of the exchange. Follow-ups put the question number in
  // it, so repeated corrections stay distinct.
  std::string tagSuffix;
  std::string resultFile;
  std::string errorFile;
  // A view, not a copy: it has to point at text that outlives the question, such as the constants
  // above or a literal. The child list questions leave it empty and judge the answer by its lines
  // instead.
  std::string_view required;
  std::string detail;
};

/// The MaxRefined question kinds that answer a stub directly, before any split question.
enum class MaxRefinedKind { Depth, Leaf, TargetGraph };

// Serves a single Run. The steps return bool, but with two meanings: after some failures the
// caller still has to take the blocked ending, after others the step has already taken it. Since
// Blocked adds a registry row, it must be reached once at most per dialog.
class ForceDialog {
 public:
  ForceDialog(std::string_view row, int provider, int32_t round, int32_t frontier, int depth,
              int32_t& nextStubNumber, std::string& registryText, std::string& message, std::string& outcome)
      : row_(row),
        provider_(provider),
        round_(round),
        frontier_(frontier),
        depth_(depth),
        nextStubNumber_(nextStubNumber),
        registryText_(registryText),
        message_(message),
        outcome_(outcome) {}

  bool Run();

 private:
  bool SplitPath();
  bool AskSplitCount();
  /// False after the blocked ending of a rejected list.
  bool AskChildList();
  // False leaves the blocked ending to SplitPath; the same goes for AskSplitCount and
  // AskChildContracts.
  bool AskParentContract();
  bool AskChildContracts();
  /// True when the QA gaps are blank; `followUp` tells which summary and which gap-key rule apply.
  bool CheckPackage(bool followUp);
  /// False when a correction's exchange failed (the blocked ending has then been taken).
  bool FollowUpLoop();
  // False means that a correction failed and the blocked ending was taken inside.
  bool FollowUpRound();
  bool Decide();
  bool SplitApplied();
  bool MaxRefinedQuestion(MaxRefinedKind kind);
  bool OneShotMaxRefined();
  // Returns false in every case, so that a failing step can end with "return Blocked()".
  bool Blocked();

  bool Ask(const Question& question, bool opensStep, std::string& answer);
  void Runtime(std::string_view phase, int questionCount, int expected, int completed, std::string_view gaps,
               std::string_view summary) const {
    WriteForceDialogRuntime(id_, phase, questionCount, expected, completed, gaps, summary);
  }
  // Reports the dialog's present counts and gaps; only the phase and the question number vary.
  // Callers about to ask pass questions_ + 1, because the counter moves on only after the answer.
  void RuntimeNow(std::string_view phase, int questionCount) const {
    Runtime(phase, questionCount, actualCount_, completed_, openGaps_, qaSummary_);
  }
  void Heartbeat(std::string_view phase, int completed, std::string_view detail, int exitCode) const {
    ReportForceRoundHeartbeat(phase, round_, frontier_, completed, id_, name_, detail, exitCode);
  }
  std::string ContractLine(std::string_view childName, std::string_view answer) const;
  void CollectUpstreamTodos(std::string_view answer);
  void TakeParentSections(std::string_view answer, bool keepWhenBlank);

  // An own copy: the caller's view may point into the registry text, which grows when a row is
  // appended.
  const std::string row_;
  const int provider_;
  const int32_t round_;
  const int32_t frontier_;
  const int depth_;
  int32_t& nextStubNumber_;
  std::string& registryText_;
  std::string& message_;
  std::string& outcome_;

  std::string id_, name_;
  // Also numbers the result files of the follow-up corrections, so it must grow before each of
  // them.
  int questions_ = 0;
  int requested_ = 0;
  // Lines in the accepted child list. Stays 0 when the answer asked for no children.
  int actualCount_ = 0;
  // The number of children the checks demand: the requested count, or the length of a retried list
  // that was accepted with another count.
  int expected_ = 0;
  // Children whose first contract has arrived; later corrections do not change it.
  int completed_ = 0;
  std::string countAnswer_;
  std::string childList_;
  std::string purpose_, interface_, splitNotes_, guidance_;
  // Built once from the first parent contract and given to each child question. Parent corrections
  // do not rebuild it.
  std::string policyBrief_;
  // One line per child with "|" between the columns, each closed by CR LF.
  std::string childContracts_;
  std::string upstreamTodos_;
  // The working gap list: it feeds the correction prompts and, when the dialog fails, the reason
  // stored in the registry row.
  std::string openGaps_;
  std::string packageGaps_;
  std::string qaGaps_;
  std::string verdict_;
  std::string qaSummary_;
  // Key of the gaps found by the latest failed check, compared with the next one to notice a round
  // that changed nothing.
  std::string gapKey_;
  int repeats_ = 0;
};

// Chooses the route, and the order of the tests matters. Depth comes first, so even a leaf at
// depth 6 gets the variant with repair attempts. A leaf without a split request is closed directly
// unless its estimated size exceeds the threshold; an oversized leaf goes on to the split
// questions.
bool ForceDialog::Run() {
  message_.clear();  // a dialog never starts from another stub's sentence
  id_ = StubRegistryField(row_, kStubIdColumn);
  name_ = StubRegistryField(row_, kStubNameColumn);
  const std::string folder = ForceDialogFolder(id_);
  if (!folder.empty()) MakeFolderTree(folder);

  const std::string role = UpperTrim(StubRegistryField(row_, kNodeRoleColumn));
  const bool oversized = NumberValue(StubRegistryField(row_, kEstimatedSizeColumn)) > EffectiveSplitThreshold();
  if (depth_ >= kNoSplitDepth) return MaxRefinedQuestion(MaxRefinedKind::Depth);
  if (NormalizeYesNo(StubRegistryField(row_, kNeedsSplitColumn), "No") == "No" && role == "LEAF" && !oversized) {
    return MaxRefinedQuestion(MaxRefinedKind::Leaf);
  }
  if (IsOfflineTargetFixture() && role == "COORDINATOR") return MaxRefinedQuestion(MaxRefinedKind::TargetGraph);
  return SplitPath();
}

bool ForceDialog::Ask(const Question& q, bool opensStep, std::string& answer) {
  // Written before the exchange, so the prompt is on disk even when no answer arrives.
  if (!q.promptFile.empty()) WriteForceDialogFile(id_, q.promptFile, q.prompt);
  // Corrections and depth repairs pass false, because the step they belong to has already sent its
  // heartbeat.
  if (opensStep) Heartbeat(q.phase, completed_, q.detail, 0);
  return ForceDialogExchange(provider_, q.prompt, id_ + q.tagSuffix, id_, q.resultFile, q.errorFile, q.required,
                             false, q.phase, round_, frontier_, completed_, name_, q.detail, answer, message_);
}

/// True when the answer's CHILD_COUNT section starts with a number.
bool ChildCountReadable(std::string_view answer) {
  const std::string section = Trim(ReplySection(answer, "CHILD_COUNT"));
  // "4 children" and "0" can be read; "four", "-2" and a missing section cannot.
  return !section.empty() && section[0] >= '0' && section[0] <= '9';
}

// The two kinds of failure show here: AskChildList and FollowUpLoop end the dialog as blocked
// themselves, so their false is passed on, while the other steps need the call to Blocked. Mixing
// them up would leave no blocked row or write two.
bool ForceDialog::SplitPath() {
  if (!AskSplitCount()) return Blocked();
  if (requested_ > 0) {
    if (!AskChildList()) return false;
  } else {
    // A count of 0 is a valid answer. The parent contract is still asked for, no child question
    // follows, and Decide finds no contract lines, so the stub goes to the final MaxRefined
    // question, or is blocked if it is oversized.
    expected_ = requested_;
  }
  if (!AskParentContract() || !AskChildContracts()) return Blocked();
  if (!CheckPackage(false) && !FollowUpLoop()) return false;
  return Decide();
}

bool ForceDialog::AskSplitCount() {
  const std::string detail = "Asking split count for " + id_ + " " + name_ + ".";
  Runtime("Split count question", 1, 0, 0, "", "");
  if (!Ask({"Split count question", BuildSplitCountPrompt(row_), "01_split_count_prompt.md", "_force_split_count",
            "02_split_count_result.md", "02_split_count_error.txt", "CHILD_COUNT", detail},
           true, countAnswer_)) {
    return false;
  }
  if (!ChildCountReadable(countAnswer_)) {
    // An answer that names no count is no decision to stop splitting: the stub stays blocked with the reason
    // rather than being closed as a leaf (for the root, that would leave the whole program uncoded).
    openGaps_ = "- The split count answer could not be read: it holds no CHILD_COUNT section with a number. See " +
                ForceDialogFilePath(id_, "02_split_count_result.md");
    return false;
  }
  // Parsed only after the readability test, so a 0 from here on is the answer's own number and not
  // a failed reading.
  requested_ = ParseChildCount(countAnswer_);
  questions_ = 1;
  if (!SplitCountNeedsRetry(row_, requested_)) return true;

  Runtime("Split count question", 2, requested_, 0, "- Initial split count was too coarse and is being re-checked.",
          "");
  std::string retry;
  if (!Ask({"Split count question", BuildSplitCountRetryPrompt(row_), "02b_split_count_retry_prompt.md",
            "_force_split_count_retry", "02c_split_count_retry_result.md", "02c_split_count_retry_error.txt",
            "CHILD_COUNT", "Re-checking split count for oversized frontier stub " + id_ + "."},
           true, retry)) {
    return false;
  }
  // A second answer replaces the first only when it names at least one child: 2 then 5 gives 5,
  // while 2 then 0 stays at 2. countAnswer_ moves along with the number, because the child list
  // question quotes the RATIONALE from it.
  if (const int recount = ParseChildCount(retry); recount > 0) {
    countAnswer_ = retry;
    requested_ = recount;
  }
  questions_ = 2;
  return true;
}

// Asks for the child names, once more if their number is off, and stores the list only when its
// length and its names have been accepted. Each refusal here takes the blocked ending itself.
bool ForceDialog::AskChildList() {
  const std::string rationale = ReplySection(countAnswer_, "RATIONALE");
  const std::string n = std::to_string(requested_);
  Runtime("Child list question", 2, requested_, 0, "", "");
  std::string answer;
  if (!Ask({"Child list question", BuildChildListPrompt(row_, requested_, rationale), "03_child_list_prompt.md",
            "_force_child_list", "04_child_list_result.md", "04_child_list_error.txt", "", "Asking for " + n +
            " child names."},
           true, answer)) {
    return Blocked();
  }
  std::string list = ChildListOf(answer);
  // Counts by the same rule as the contract check, so blank lines in the answer do not matter.
  int count = CountNonEmptyLines(list);
  expected_ = requested_;
  if (count == requested_) {
    questions_ = std::max(questions_, 2);
  } else {
    const std::string m = std::to_string(count);
    Runtime("Child list retry", 3, requested_, count, "- Child list count mismatch: expected " + n + ", got " + m + ".",
            "");
    // The retry prompt carries the refused list, and its answer overwrites the first one.
    if (!Ask({"Child list retry", BuildChildListRetryPrompt(row_, requested_, rationale, list),
              "04b_child_list_retry_prompt.md", "_force_child_list_retry", "04c_child_list_retry_result.md",
              "04c_child_list_retry_error.txt", "",
              "Retrying child list because expected " + n + " children but got " + m + "."},
             true, answer)) {
      return Blocked();
    }
    list = ChildListOf(answer);
    count = CountNonEmptyLines(list);
    const std::string retried = std::to_string(count);
    // The range applies only to a mismatch. With 5 requested, a retried list of 4 is taken, while
    // 1 or 9 blocks the stub; 12 requested and 12 delivered passes without this test.
    if (count != requested_ && (count < kMinRetriedChildren || count > kMaxRetriedChildren)) {
      message_ = "Child list count mismatch after retry.";
      // An answer with no list at all lacks its CHILDREN section; either way the raw answer is named.
      openGaps_ = "- Expected " + n + " children but got " + retried +
                  (count == 0 ? ": the answer names no child (its CHILDREN section is missing or empty)" : "") +
                  "; raw answer: " + ForceDialogFilePath(id_, "04c_child_list_retry_result.md") + ".";
      return Blocked();
    }
    if (count != requested_) {
      // The note stays in openGaps_ and so reaches the parent and child prompts. The first check
      // of the package replaces or clears it.
      openGaps_ += "- Accepted retried child list with " + retried + " coherent children after the requested count was " +
                   n + ".\r\n";
      // Without this the checks would go on demanding the old number and could not pass.
      expected_ = count;
    }
    questions_ = 3;
  }
  // Runs on whichever list was accepted, first or retried, since the names become the first column
  // of the contract lines.
  if (const std::string unnamed = FirstLineWithoutChildName(list); !unnamed.empty()) {
    message_ = "Child list answer refused: the line \"" + unnamed +
               "\" names no child procedure (a child name is made of letters, digits and \"_\"); raw answer: " +
               ForceDialogFilePath(id_, questions_ >= 3 ? "04c_child_list_retry_result.md" : "04_child_list_result.md") +
               ".";
    openGaps_ = "- " + message_;
    return Blocked();
  }
  // Set last, so the members never hold a refused list.
  childList_ = list;
  actualCount_ = count;
  return true;
}

void ForceDialog::TakeParentSections(std::string_view answer, bool keepWhenBlank) {
  const std::pair<std::string_view, std::string*> sections[] = {{"PARENT_PURPOSE", &purpose_},
                                                                {"PARENT_INTERFACE", &interface_},
                                                                {"PARENT_SPLITNOTES", &splitNotes_},
                                                                {"PARENT_GUIDANCE", &guidance_}};
  for (const auto& [name, target] : sections) {
    std::string value = ReplySection(answer, name);
    // A correction may return only the sections it changed; with keepWhenBlank a blank one leaves
    // the earlier text standing.
    if (!keepWhenBlank || !IsBlankText(value)) *target = std::move(value);
  }
  // Replaced texts have not been through these two steps yet, so both run again after each
  // correction, in the same order as for the first contract.
  InjectStatusConstants(interface_, guidance_);
  NormalizeResultOutputPolicy(purpose_, interface_, splitNotes_, guidance_);
}

void ForceDialog::CollectUpstreamTodos(std::string_view answer) {
  const std::string todos = ReplySection(answer, "UPSTREAM_TODOS");
  // Gathers the notes of first child answers and of corrections alike, without removing
  // duplicates; they are handed over when the split is applied. The section is not a required one,
  // so a blank is normal.
  if (!IsBlankText(todos)) upstreamTodos_ += todos + "\r\n";
}

// Collects the parent's four texts before any child is asked, because the child prompts quote the
// policy brief made from them.
bool ForceDialog::AskParentContract() {
  RuntimeNow("Parent contract question", questions_ + 1);
  std::string answer;
  if (!Ask({"Parent contract question", BuildParentContractPrompt(row_, childList_, openGaps_),
            "parent_contract_prompt_01.md", "_force_parent", "parent_contract_result_01.md",
            "parent_contract_error_01.txt", kParentSections, "Collecting coordinator contract for " + id_ + "."},
           true, answer)) {
    return false;
  }
  purpose_ = ReplySection(answer, "PARENT_PURPOSE");
  interface_ = ReplySection(answer, "PARENT_INTERFACE");
  splitNotes_ = ReplySection(answer, "PARENT_SPLITNOTES");
  guidance_ = ReplySection(answer, "PARENT_GUIDANCE");
  // Only interface and guidance have a fallback. A blank purpose stays blank, and Decide then
  // refuses to apply the split.
  if (IsBlankText(interface_)) interface_ = kDefaultParentInterface;
  if (IsBlankText(guidance_)) guidance_ = kDefaultParentGuidance;
  // Comes after the fallbacks, so the default texts go through the same steps as an answered
  // contract.
  InjectStatusConstants(interface_, guidance_);
  NormalizeResultOutputPolicy(purpose_, interface_, splitNotes_, guidance_);
  // Built after the steps above, so the children are told the policy in its final wording.
  policyBrief_ = BuildParentPolicyBrief(row_, purpose_, interface_, splitNotes_, guidance_);
  WriteForceDialogFile(id_, "parent_policy_brief.md", policyBrief_);
  ++questions_;
  return true;
}

// Puts an answer into the eight-column form: name, size, purpose, interface, dependencies,
// callers, guidance, owner file. The order is fixed, because the contract check reads columns 4
// and 7 by number. Each value is flattened first, since a line break inside it would split one
// child into two lines.
std::string ForceDialog::ContractLine(std::string_view childName, std::string_view answer) const {
  std::string line = FlattenContractText(childName);
  for (std::string_view section : {"ESTIMATEDSIZE", "PURPOSE", "INTERFACE", "DEPENDENCIES", "CALLERS", "GUIDANCE"}) {
    line.push_back('|');
    line.append(FlattenContractText(ReplySection(answer, section)));
  }
  line.push_back('|');
  line.append(FlattenContractText(ResolveChildOwnerFile(row_, ReplySection(answer, "OWNERFILE"), childName)));
  return line;
}

bool ForceDialog::AskChildContracts() {
  const std::vector<std::string> lines = SplitLines(childList_);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = TrimLine(lines[i]);
    if (line.empty()) continue;
    // The position in the list, blank lines included: with a blank second line the children are 1
    // and 3. FollowUpRound numbers them the same way, so the files of one child share its number.
    const int n = static_cast<int>(i) + 1;
    const std::string nn = TwoDigits(n);
    const std::string childName = ChildCandidateName(line);
    RuntimeNow("Child contract question", questions_ + 1);
    std::string answer;
    if (!Ask({"Child contract question",
              BuildChildContractPrompt(row_, childName, line, openGaps_, n, actualCount_, policyBrief_),
              "child_" + nn + "_contract_prompt_01.md", "_force_child_" + nn, "child_" + nn + "_contract_result_01.md",
              "child_" + nn + "_contract_error_01.txt", kChildSections,
              "Collecting parent-aligned contract for child " + childName + "."},
             true, answer)) {
      // Contracts gathered so far stay unused: a package is applied as a whole or not at all.
      return false;
    }
    childContracts_ += ContractLine(childName, answer) + "\r\n";
    CollectUpstreamTodos(answer);
    // Moves only once the contract is stored, so a heartbeat during the question shows the
    // finished children.
    ++completed_;
    ++questions_;
  }
  return true;
}

// Checks the package as it stands and records the result in verdict, gaps and summary. The
// contract rules alone decide here; the package gaps are kept aside for FollowUpLoop and Decide.
bool ForceDialog::CheckPackage(bool followUp) {
  // Has to come before both checks, so that they judge the wording that would be applied.
  CanonicalizeChildContracts(childContracts_, interface_, guidance_, row_);
  packageGaps_ = ChildPackageGaps(expected_, childContracts_, purpose_, interface_, splitNotes_, guidance_);
  qaGaps_ = DeterministicContractQa(expected_, childContracts_, purpose_, interface_, splitNotes_, guidance_);
  const bool passed = IsBlankText(qaGaps_);
  if (!followUp) WriteForceDialogFile(id_, "deterministic_qa_result_01.md", passed ? "PASSED\r\n" : "FAILED\r\n" + qaGaps_);
  if (passed) {
    verdict_ = "Passed";
    openGaps_.clear();
    qaSummary_ = followUp ? "Deterministic follow-up QA passed." : "Deterministic QA passed.";
    return true;
  }
  openGaps_ = NormalizeOpenGaps(qaGaps_);
  const std::string key = GapKey(openGaps_);
  // The first failure sets the key and starts the count at 0. Each follow-up with the same key
  // adds one, and a different or blank key starts over, so gap lists A, A, B, B give counts 0, 1,
  // 0, 1.
  if (!followUp) {
    verdict_ = "Failed";
    qaSummary_ = "Deterministic QA failed.";
    gapKey_ = key;
    repeats_ = 0;
  } else if (!IsBlankText(key) && key == gapKey_) {
    ++repeats_;
  } else {
    repeats_ = 0;
    gapKey_ = key;
  }
  return false;
}

// True means "go on to Decide", not "passed": it is also the answer at the question limit and
// after rounds without progress.
bool ForceDialog::FollowUpLoop() {
  for (;;) {
    // Example: one count question, one list, one parent contract and four children make 7
    // questions, which leaves 13 before the limit stops further rounds.
    if (verdict_ == "Passed" || questions_ >= kFollowUpQuestionLimit) return true;
    if (IsBlankText(openGaps_)) {
      // Falls back to the package gaps when normalising left nothing to work on. With neither
      // there is nothing to correct, and Decide takes over.
      openGaps_ = packageGaps_;
      if (IsBlankText(openGaps_)) return true;
    }
    if (!FollowUpRound()) return false;
    if (CheckPackage(true)) return true;
    // Also ends the loop when no gap can be matched to the parent or a child: such a round asks
    // nothing, and the unchanged list counts as a repeat.
    if (repeats_ >= kRepeatsWithoutProgress) {
      message_ = "No-progress follow-up loop.";
      RuntimeNow("No-progress follow-up", questions_);
      Heartbeat("No-progress follow-up", completed_, message_ + "\r\n" + openGaps_, 4);
      return true;
    }
  }
}

// One round of corrections: the parent first if it has gaps, then each child with gaps of its own.
// openGaps_ is not touched while answers come in, so the whole round works from the same list;
// CheckPackage renews it afterwards.
bool ForceDialog::FollowUpRound() {
  WriteForceDialogFile(id_, "dialog_reconstructed_oneshot.md",
                       PriorDialogTranscript(id_) + "\r\n\r\nOpen gaps:\r\n" + openGaps_);
  RuntimeNow("Follow-up question", questions_ + 1);
  Heartbeat("Follow-up question", completed_, "Closing open gaps for " + id_ + ".", 0);

  const std::vector<std::string> lines = SplitLines(childList_);
  // The names are needed to tell gaps that belong to the parent from those about a child.
  std::string childNames;
  for (const std::string& line : lines) {
    const std::string name = ChildLineName(line);
    if (IsBlankText(name)) continue;
    if (!childNames.empty()) childNames += "\r\n";
    childNames += name;
  }
  const std::string parentGaps = ParentLevelGaps(openGaps_, childNames);
  if (!IsBlankText(parentGaps)) {
    // Raised before asking, because the number goes into the prompt and the file names: after 7
    // questions the first correction is written as 08.
    ++questions_;
    const std::string qq = TwoDigits(questions_);
    std::string answer;
    if (!Ask({"Follow-up question",
              BuildParentCorrectionPrompt(row_, childList_, purpose_, interface_, splitNotes_, guidance_, parentGaps,
                                          questions_),
              "", "_force_parent_followup_" + qq, "followup_parent_result_" + qq + ".md",
              "followup_parent_error_" + qq + ".txt", kParentSections, "Correcting parent contract for " + id_ + "."},
             false, answer)) {
      return Blocked();
    }
    TakeParentSections(answer, true);
    CollectUpstreamTodos(answer);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = TrimLine(lines[i]);
    const int n = static_cast<int>(i) + 1;
    if (line.empty()) continue;
    const std::string word = ChildLineFirstWord(line);
    const std::string name = ChildLineName(line);
    if (IsBlankText(word) || IsBlankText(name)) continue;
    const std::string childGaps = GapsForChild(openGaps_, word, n);
    const std::string current = FindChildContractLine(childContracts_, name);
    // A child without gaps is not asked again, and one without a contract line has nothing that
    // could be replaced.
    if (IsBlankText(childGaps) || IsBlankText(current)) continue;
    ++questions_;
    const std::string nn = TwoDigits(n);
    const std::string qq = TwoDigits(questions_);
    std::string answer;
    if (!Ask({"Follow-up question", BuildChildCorrectionPrompt(row_, line, current, childGaps, questions_), "",
              "_force_child_" + nn + "_followup_" + qq, "followup_child_" + nn + "_result_" + qq + ".md",
              "followup_child_" + nn + "_error_" + qq + ".txt", kChildSections,
              "Correcting contract for child " + name + "."},
             false, answer)) {
      return Blocked();
    }
    // The new line is built from the answer alone. Unlike the parent's texts, nothing is carried
    // over from the old line, so the correction has to be a complete contract.
    childContracts_ = ReplaceChildContractLine(childContracts_, name, ContractLine(name, answer));
    CollectUpstreamTodos(answer);
  }
  return true;
}

// Makes the final choice between applying the split, one last MaxRefined question and the blocked
// ending.
bool ForceDialog::Decide() {
  // Checked again because the loop may have ended without a pass, and because a passed verdict
  // does not cover the package gaps.
  packageGaps_ = ChildPackageGaps(expected_, childContracts_, purpose_, interface_, splitNotes_, guidance_);
  // Without a contract line or a parent purpose there is no split to apply, even if the checks
  // found nothing to complain about.
  if (CountNonEmptyLines(childContracts_) > 0 && !IsBlankText(purpose_)) {
    qaGaps_ = DeterministicContractQa(expected_, childContracts_, purpose_, interface_, splitNotes_, guidance_);
    if (IsBlankText(packageGaps_) && IsBlankText(qaGaps_)) {
      verdict_ = "Passed";
      qaSummary_ = "Deterministic split package QA passed.";
      openGaps_.clear();
      return SplitApplied();
    }
    WriteForceDialogFile(id_, "deterministic_apply_reject.md",
                         "OPEN_GAPS:\r\n" + packageGaps_ + "\r\n\r\nDETERMINISTIC_QA:\r\n" + qaGaps_);
    if (!IsBlankText(packageGaps_)) openGaps_ += "\r\n" + packageGaps_;
    if (!IsBlankText(qaGaps_)) openGaps_ += "\r\n" + qaGaps_;
  }
  const bool oversized = NumberValue(StubRegistryField(row_, kEstimatedSizeColumn)) > EffectiveSplitThreshold();
  // A stub above the size threshold must not become a final unit while it could still be split, so
  // it is blocked and can be tried again.
  if (oversized && depth_ < kNoSplitDepth) {
    std::string gaps =
        "Split package has open gaps, and oversized stubs cannot be accepted as MaxRefined before branch depth "
        "limit. Retry the split with smaller coherent children.";
    if (!IsBlankText(openGaps_)) gaps += "\r\n" + openGaps_;
    openGaps_ = gaps;
    return Blocked();
  }
  return OneShotMaxRefined();
}

bool ForceDialog::SplitApplied() {
  // Written ahead of the attempt; if the split cannot be applied, Blocked replaces it. openGaps_
  // is empty by now, so a message left by ApplyForceSplit becomes the stored reason.
  outcome_ = "Dialogic split package completed.\r\n- Parent: " + id_ + " " + name_ + "\r\n- Expected children: " +
             std::to_string(expected_) + "\r\n- Completed children: " + std::to_string(completed_);
  if (ApplyForceSplit(row_, expected_, childContracts_, purpose_, interface_, splitNotes_, guidance_, upstreamTodos_,
                      round_, nextStubNumber_, registryText_, message_, "No")) {
    return true;
  }
  return Blocked();
}

// Asks for a final contract without trying a split. The three kinds differ in their texts and file
// names, and only Depth gets repair attempts, since a stub at the depth limit has no split left to
// fall back on.
bool ForceDialog::MaxRefinedQuestion(MaxRefinedKind kind) {
  struct Texts {
    const char* phase;
    std::string context;
    const char* tag;
    const char* result;
    const char* error;
    const char* rejected;
  };
  const Texts texts =
      kind == MaxRefinedKind::Depth
          ? Texts{"Depth MaxRefined question",
                  "Branch depth " + std::to_string(depth_) + " reached; more child expansion is blocked.",
                  "_force_depth_maxrefined", "depth_maxrefined_result_01.md", "depth_maxrefined_error_01.txt",
                  "Depth MaxRefined response was incomplete or unsafe after three bounded repair attempts."}
      : kind == MaxRefinedKind::Leaf
          ? Texts{"Leaf MaxRefined question",
                  "Registry contract marks this leaf as final; request contract refinement without creating "
                  "children.",
                  "_force_leaf_maxrefined", "leaf_maxrefined_result_01.md", "leaf_maxrefined_error_01.txt",
                  "Leaf MaxRefined response was incomplete or unsafe."}
          : Texts{"Target graph MaxRefined question",
                  "The target manifest graph is already expanded; close the coordinator at MaxRefined and retain "
                  "the existing graph children.",
                  "_force_target_maxrefined", "target_maxrefined_result.md", "target_maxrefined_error.txt",
                  "Target graph MaxRefined response was incomplete or unsafe."};
  // The context is shown in the place of the gaps, which tells a reader of the runtime why no
  // split was asked.
  Runtime(texts.phase, 1, 0, 0, texts.context, "");
  std::string answer;
  if (!Ask({texts.phase, BuildMaxRefinedDecisionPrompt(row_, PriorDialogTranscript(id_), texts.context), "",
            texts.tag, texts.result, texts.error, kMaxRefinedSections, texts.context},
           true, answer)) {
    return Blocked();
  }
  if (ApplyMaxRefined(row_, answer, round_, registryText_, outcome_, depth_)) return true;
  if (kind == MaxRefinedKind::Depth) {
    for (int k = 1; k <= kDepthRepairs; ++k) {
      const std::string number = std::to_string(k);
      const std::string prompt =
          BuildMaxRefinedDecisionPrompt(row_, PriorDialogTranscript(id_), kDepthRepairContext) +
          "\r\n\r\nThe previous response was rejected because it did not provide an acceptable final MaxRefined "
          "contract.\r\nReturn MAXREFINED=Yes only with complete PURPOSE, INTERFACE, DEPENDENCIES, CALLERS, "
          "SPLITNOTES, GUIDANCE, and MAXREFINED_REASON sections. Do not return MAXREFINED=No.";
      std::string repair;
      if (!Ask({"Depth MaxRefined repair", prompt, "", "_force_depth_maxrefined_repair_" + number,
                "depth_maxrefined_repair_" + number + "_result.md", "depth_maxrefined_repair_" + number + "_error.txt",
                kMaxRefinedSections, std::string(kDepthRepairContext)},
               false, repair)) {
        // A failed exchange uses up one of the three attempts but does not end the dialog.
        continue;
      }
      // Only a clear Yes is applied; No or a missing section goes on to the next attempt.
      if (NormalizeYesNo(ReplySection(repair, "MAXREFINED"), "No") != "Yes") continue;
      if (ApplyMaxRefined(row_, repair, round_, registryText_, outcome_, depth_)) return true;
    }
  }
  // Set before the blocked ending so that the row gives this reason and not the message of an
  // earlier exchange.
  openGaps_ = texts.rejected;
  return Blocked();
}

// Last resort for a stub that is not oversized and has no split that can be applied. The open gaps
// serve as context, so the provider knows why the split failed.
bool ForceDialog::OneShotMaxRefined() {
  const std::string prior = PriorDialogTranscript(id_);
  RuntimeNow("Reconstructed one-shot question", questions_ + 1);
  std::string answer;
  if (!Ask({"Reconstructed one-shot question", BuildMaxRefinedDecisionPrompt(row_, prior, openGaps_), "",
            "_force_maxrefined", "max_refined_result.md", "max_refined_error.txt", kMaxRefinedSections,
            "Attempting a final MaxRefined contract for " + id_ + "."},
           true, answer)) {
    return Blocked();
  }
  // A No leaves openGaps_ as it is, and the failed split's gaps become the blocked reason.
  if (NormalizeYesNo(ReplySection(answer, "MAXREFINED"), "No") != "Yes") return Blocked();
  outcome_ = "Dialogic force path ended at MaxRefined.\r\n- Parent: " + id_ + " " + name_ +
             "\r\n- Follow-up questions: " + std::to_string(questions_);
  if (!ApplyMaxRefined(row_, answer, round_, registryText_, message_, depth_)) return Blocked();
  RuntimeNow("Max-refined accepted", questions_ + 1);
  return true;
}

// Adds a registry row that marks the stub as blocked and incomplete, then sets message and outcome
// for the caller. The row starts from the stub's own values, so columns not named here keep what
// they held.
bool ForceDialog::Blocked() {
  // Has to happen before message_ is overwritten below. A failed exchange often leaves only a
  // message, and this turns it into the reason.
  if (IsBlankText(openGaps_) && !IsBlankText(message_)) openGaps_ = "- " + message_;
  StubRegistryRow row = ParseStubRegistryRow(row_);
  row.LifecycleState = "Blocked";
  row.CompletenessState = "Incomplete";
  row.QaState = "Blocked";
  row.NeedsSplit = "Yes";
  row.RoundAssigned = round_;
  row.RoundFinalized = 0;
  row.ImplementationReady = "No";
  row.BlockedReason = "Dialogic force split did not reach a complete contract package. " + openGaps_;
  // Filled in only when blank, so an earlier state survives the blocked ending.
  if (Trim(row.CompletionState).empty()) row.CompletionState = "NotStarted";
  if (Trim(row.NeedsRevisit).empty()) row.NeedsRevisit = "No";
  row.NeedsCleanup = "No";
  AppendStubRegistryRow(registryText_, row);
  RuntimeNow("Blocked", questions_);
  message_ = "Dialogic force split blocked for " + id_ + ".";
  outcome_ = "Dialogic force path blocked.\r\n- Parent: " + id_ + " " + name_ + "\r\n- Open gaps: " + openGaps_;
  return false;
}

}  // namespace

// Runs the dialog with a frontier count and depth supplied by the caller. A blank row is refused
// at once: only message is set, and registry text, stub counter and outcome stay as they were.
bool RunForceDialogForStub(std::string_view stubRow, int stubProvider, int32_t round, int32_t& nextStubNumber,
                           std::string& registryText, std::string& message, std::string& outcome,
                           int32_t frontierCount, int branchDepth) {
  if (Trim(stubRow).empty()) {
    message = "Stub row text is empty.";
    return false;
  }
  ForceDialog dialog(stubRow, stubProvider, round, frontierCount, branchDepth, nextStubNumber, registryText, message,
                     outcome);
  return dialog.Run();
}

// Works out the frontier count and the depth itself. The depth is read from the registry file on
// disk, not from registryText, and the file is read again on each call.
bool RunForceDialogForStub(std::string_view stubRow, int stubProvider, int32_t round, int32_t& nextStubNumber,
                           std::string& registryText, std::string& message, std::string& outcome) {
  return RunForceDialogForStub(stubRow, stubProvider, round, nextStubNumber, registryText, message, outcome,
                               CountFrontierForRound(round), StubBranchDepth(stubRow));
}

}  // namespace velmaris
