#pragma once
// The face of the board review towards the rest of the program: the two review entry points (the configured retry
// budget, or one retry), opening the latest review documents and the user's override of a pending escalation. The
// reliability rule and the gate over the first three stages are in stubs/reliability_gates.h, the gate over all
// four board stages in readiness/requirement_evidence.h.

#include <string>
#include <string_view>

#include "boards/board_review.h"
#include "stubs/reliability_gates.h"

namespace velmaris {

/// RunBoardReview with the BoardMaxRetryCycles setting (a negative value counts as 2).
bool RunBoardReviewWithRetries(std::string_view stage, std::string& message, const BoardReviewWatch& watch = {});
/// Retry Once More: the stage's escalated review goes on with a budget of one retry, its attempts counted on from
/// the escalated one (`ContinueBoardReview`); a new run with that budget when no escalated run is there.
bool RunBoardReviewOnce(std::string_view stage, std::string& message, const BoardReviewWatch& watch = {});
/// Opens the latest aggregate, else the latest run folder, with the desktop's opener; in command-line mode or
/// without a display only reports the path.
bool OpenLatestBoardReview(std::string_view stage, std::string& message);
/// Turns a pending escalation into OverrideApproved (reliability mode off) or keeps it pending as Blocked.
bool ApproveBoardOverride(std::string_view stage, std::string& message);

}  // namespace velmaris
