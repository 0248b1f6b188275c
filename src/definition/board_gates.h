#pragma once
// The face of the board review towards the rest of the program: the two review entry points (the configured retry
// budget, or one retry), opening the latest review documents, the user's override of a pending escalation, the
// reliability rule for one board and the two reliability gates over the board stages.

#include <string>
#include <string_view>

namespace velmaris {

/// RunBoardReview with the BoardMaxRetryCycles setting (a negative value counts as 2).
bool RunBoardReviewWithRetries(std::string_view stage, std::string& message);
/// RunBoardReview with a budget of one retry (Retry Once More).
bool RunBoardReviewOnce(std::string_view stage, std::string& message);
/// Opens the latest aggregate, else the latest run folder, with the desktop's opener; in command-line mode or
/// without a display only reports the path.
bool OpenLatestBoardReview(std::string_view stage, std::string& message);
/// Turns a pending escalation into OverrideApproved (reliability mode off) or keeps it pending as Blocked.
bool ApproveBoardOverride(std::string_view stage, std::string& message);
/// At least three distinct reviewers, among them ARCHITECT, QA_REVIEWER and SECURITY_REVIEWER or
/// ADVERSARIAL_REVIEWER.
bool ValidateReliabilityBoard(std::string_view boardId, std::string& message);
/// Definition, Structure and Stubs each have a reliable, enabled board that approved.
bool CheckReliabilityStubGates(std::string& message);
/// The same over all four stages; in the offline target fixture, complete verified target evidence instead.
bool CheckReliabilityGates(std::string& message);

}  // namespace velmaris
