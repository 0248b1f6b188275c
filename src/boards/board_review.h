#pragma once
// One board review run of a stage (Definition, Structure, Stubs or Todos): the stage's result is packed into a
// review package, every member of the routed board (played by the "Inspector" provider) answers with a verdict,
// one Reject rejects, and a rejected stage is reworked with the board's feedback and reviewed again. Each attempt
// leaves its package, the members' answers and an aggregate in the run folder under 90_Logs/BoardReviews, each
// event a line in board.log, and the outcome in the stage's board runtime section. Every review file passes the
// providers' redacting writer.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

/// The most attempts one run makes, whatever its retry budget.
inline constexpr int32_t kBoardReviewMaxAttempts = 10000;

/// Where a run stands before one of its attempts.
struct BoardReviewProgress {
  int32_t attempt = 0;        // the attempt's number from 0, as in its files (attempt_00) and board.log
  int32_t attempts = 0;       // the most attempts of this run (`BoardReviewAttemptLimit`)
  std::string lastRejection;  // the feedback of the run's last rejection on one line; empty before the first
  int32_t first = 0;          // the run's first attempt: above 0 for a run that goes on after an escalation
};

/// Asked before each attempt of a run, and again after a rejection before its rework is written (then with
/// `lastRejection` set and `attempt` still the rejected one); false stops the run there. A caller that waits on the
/// screen shows the attempt and lets the user stop.
using BoardReviewWatch = std::function<bool(const BoardReviewProgress& progress)>;

/// The most attempts of a run with this retry budget: the first review, one per retry and one after the AI
/// self-correction that follows the last retry, at most `kBoardReviewMaxAttempts`.
int32_t BoardReviewAttemptLimit(int32_t maxRetries);
/// "Board review attempt N of M for <Stage>", N counted from 1 (" (one more retry after attempt K)" added for a run
/// that went on from an escalation at attempt K), then ". Last rejection: " and the feedback once the run has one.
/// A command-line run shows it in its run manifest (`HeartbeatProgress`) while the review runs.
std::string BoardReviewProgressText(std::string_view stage, const BoardReviewProgress& progress);

/// One review run; true when the board approved. A negative `maxRetries` counts as 0. A rejection of the last
/// attempt, or a rejection without a reason of the same stage result the attempt before was rejected for, ends the
/// run with a pending escalation instead of another rework. A run that `watch` stops records "Stopped" with a
/// pending escalation in the stage's runtime section.
bool RunBoardReview(std::string_view stage, int32_t maxRetries, std::string& message,
                    const BoardReviewWatch& watch = {});
/// The escalated review run of the stage goes on with a budget of `maxRetries` more (Retry Once More): its attempts
/// are counted on from the last one (the same run token and folder, attempt files and board.log numbers) and its
/// first one reviews the stage result as it now is. A stage whose last run is not escalated, or was reviewed by
/// another board, gets a new run as `RunBoardReview` starts it.
bool ContinueBoardReview(std::string_view stage, int32_t maxRetries, std::string& message,
                         const BoardReviewWatch& watch = {});

/// A review run of the stage that was cut off before it ended (its process was ended: the window that started it was
/// closed) is recorded as ended by `reason`: the verdict "Failed", the reason as status (" during attempt N" added
/// when the record names where it stood), no escalation pending, as a run the user stopped. Returns false and
/// writes nothing when the stage's record shows no run in progress (the run ended on its own).
bool EndInterruptedBoardReview(std::string_view stage, std::string_view reason);

std::string BuildStageReviewPackage(std::string_view stage);
std::string BuildExpertPrompt(std::string_view expertId, std::string_view stage, std::string_view boardName,
                              std::string_view package);
std::string BuildBoardAggregate(std::string_view stage, std::string_view boardId, std::string_view verdict,
                                std::string_view details, std::string_view consolidatedRework);
std::string BuildReworkPrompt(std::string_view stage, std::string_view feedback, std::string_view package);
/// Approve (APPROVE, PASS), ApproveWithNotes (APPROVEWITHNOTES, APPROVE_WITH_NOTES) or Reject (anything else).
std::string NormalizeVerdict(std::string_view text);
/// A member's verdict read from its whole answer: the answer as models give it is normalised first
/// (`NormalizeProviderAnswer`: byte-order marks, CR LF, blanks, tabs and emphasis around marker lines, fences), then
/// the verdict text (`VerdictTextOf`) without its blank lines, blanks, tabs, emphasis and emoji goes through
/// `NormalizeVerdict` when it is one word; a text that rejects in words is Reject. Empty when no verdict can be
/// read (no verdict word, or an approval in a sentence or with a comment): such a member is asked again.
std::string ReadMemberVerdict(std::string_view answer);

/// The file's text without trailing line breaks, cut to `maxLength` characters (then CR LF and
/// "[...truncated...]") when that is above 0; empty for a blank path or a missing file.
std::string ReadTruncatedFile(std::string_view path, int32_t maxLength);
/// The text without its trailing line breaks, cut at `maxLength` characters with a line "[...truncated...]".
std::string TruncatedText(std::string_view text, int32_t maxLength);
/// The last `lineCount` lines of the text (trailing line breaks removed), joined by CR LF.
std::string TailLines(std::string_view text, int32_t lineCount);

/// Reviews one attempt with every member; true when every member answered.
bool RunBoardExperts(std::string_view stage, std::string_view boardId, std::string_view memberIds,
                     std::string_view package, std::string_view attemptPrefix, std::string& details,
                     std::string& consolidatedRework, std::string& verdict, std::string& message);
/// One member, one provider request.
bool RunExpertReview(std::string_view stage, std::string_view boardId, std::string_view expertId,
                     std::string_view package, std::string_view attemptPrefix, std::string& verdict,
                     std::string& summary, std::string& improvements, std::string& message);
/// How many members are reviewed in one batch.
int32_t BoardReviewWidth(int providerIndex, int32_t requested);
/// Re-runs the rejected stage with the board's feedback.
bool RerunStageForBoard(std::string_view stage, std::string_view package, std::string_view feedback,
                        std::string_view attemptPrefix, std::string& message);
/// The rework of the Stubs and Todos stages through their own provider route.
bool ResendBoardRework(std::string_view stage, std::string_view package, std::string_view feedback,
                       std::string_view attemptPrefix, std::string& message);
/// Writes the text with every known key redacted (the providers' redacting writer); true when the file exists.
bool WriteRedactedFile(std::string_view path, std::string_view text);

}  // namespace velmaris
