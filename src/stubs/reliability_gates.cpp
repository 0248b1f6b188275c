/*
 * Decides whether the boards of three stages meet the reliability rule and have approved. The gate
 * walks the stages in order and stops at the first failure, whose text it leaves in the message;
 * on success the message is empty. For each stage it checks that the board exists and is enabled,
 * then its membership, then its verdict. Disabled reliability mode fails the gate instead of
 * passing it.
 */
#include "stubs/reliability_gates.h"

#include <set>

#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

// Members are separated by semicolons or line breaks. Each id is normalised before it enters the
// set, so a repeated id counts once and blank entries count for nothing.
int DistinctMembers(std::string_view members) {
  std::set<std::string> ids;
  for (const std::string& item : SplitLines(ReplaceAll(members, ";", "\n"))) {
    std::string id = UpperTrim(TrimLine(item));
    if (!id.empty()) ids.insert(std::move(id));
  }
  return static_cast<int>(ids.size());
}

bool BoardExistsAndIsEnabled(const std::string& boardId) {
  return !TrimView(boardId).empty() && IniHasSection(BoardsLibraryPath(), BoardSectionName(boardId)) &&
         IsBoardEnabled(boardId);
}

}  // namespace

bool ValidateReliabilityBoard(std::string_view boardId, std::string& message) {
  // The message also carries the result: it must start empty, because the return value is true
  // only if no branch below filled it.
  message.clear();
  const std::string members = BoardMemberIds(boardId);
  if (DistinctMembers(members) < 3) {
    message = "Reliability board requires at least three distinct reviewers.";
  } else if (!MemberListContains(members, "ARCHITECT")) {
    message = "Reliability board is missing the architecture reviewer.";
  } else if (!MemberListContains(members, "QA_REVIEWER")) {
    message = "Reliability board is missing the coverage reviewer.";
  } else if (!MemberListContains(members, "SECURITY_REVIEWER") && !MemberListContains(members, "ADVERSARIAL_REVIEWER")) {
    message = "Reliability board is missing the adversarial reviewer.";
  }
  return message.empty();
}

bool CheckReliabilityStubGates(std::string& message) {
  message.clear();
  if (!IsReliabilityEnabled()) {
    message = "Reliability mode is disabled.";
    return false;
  }
  const bool skipStubs = IsMiniBasicOrFormsTarget();
  for (std::string_view stage : {"DEFINITION", "STRUCTURE", "STUBS"}) {
    // Only the last stage can be skipped; the first two are checked for every target.
    if (stage == "STUBS" && skipStubs) continue;
    const std::string name = BoardStageDisplayName(stage);
    const std::string boardId = StageBoardId(stage);
    if (!BoardExistsAndIsEnabled(boardId)) {
      message = name + " stage has no enabled board.";
      return false;
    }
    std::string detail;
    if (!ValidateReliabilityBoard(boardId, detail)) {
      message = name + " stage: " + detail;
      return false;
    }
    if (!IsStageBoardApproved(stage)) {
      message = name + " stage has no approving board verdict.";
      return false;
    }
  }
  return true;
}

}  // namespace velmaris
