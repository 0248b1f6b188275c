#pragma once
// The stage dialogs of the open project: Definition, Structure, Code Context, Stub System and Logs / Status.
// Each calls the stage engines directly and shows their messages in its status line; the three board stages
// carry the board block of stage_board_block.h.

#include <string>

#include "platform/dialog_host.h"

namespace velmaris {

// Definition
inline constexpr int kDefEditRawId = 1401;
inline constexpr int kDefRunAiId = 1402;
inline constexpr int kDefApproveId = 1403;
inline constexpr int kDefOpenRefinedId = 1404;
inline constexpr int kDefStatusId = 1405;
inline constexpr int kDefCloseId = 1406;
inline constexpr int kDefBoardListId = 1407;
inline constexpr int kDefBoardStatusId = 1408;
inline constexpr int kDefOpenReviewId = 1409;
inline constexpr int kDefRetryId = 1410;
inline constexpr int kDefOverrideId = 1411;
// Structure
inline constexpr int kStructEditFeaturesId = 1501;
inline constexpr int kStructEditFlowId = 1502;
inline constexpr int kStructEditSubsystemsId = 1503;
inline constexpr int kStructEditCommandsId = 1504;
inline constexpr int kStructEditLanguagesId = 1505;
inline constexpr int kStructRunAiId = 1506;
inline constexpr int kStructApproveId = 1507;
inline constexpr int kStructStatusId = 1508;
inline constexpr int kStructCloseId = 1509;
inline constexpr int kStructBoardListId = 1510;
inline constexpr int kStructBoardStatusId = 1511;
inline constexpr int kStructOpenReviewId = 1512;
inline constexpr int kStructRetryId = 1513;
inline constexpr int kStructOverrideId = 1514;
inline constexpr int kStructEditExpectedRunsId = 1515;
inline constexpr int kStructAskRunsId = 1516;
inline constexpr int kStructBriefId = 1517;  // hidden: the digest of the approved brief the window last read
inline constexpr int kStructEditHeldBackRunsId = 1518;
inline constexpr int kStructRunsStandingId = 1519;  // the expected runs' standing and the way on
// Code Context
inline constexpr int kCtxOpenProjectId = 1601;
inline constexpr int kCtxOpenLanguageFilesId = 1602;
inline constexpr int kCtxRefreshId = 1603;
inline constexpr int kCtxMarkReadyId = 1604;
inline constexpr int kCtxStatusId = 1605;
inline constexpr int kCtxCloseId = 1606;
inline constexpr int kCtxApplyPresetId = 1607;
inline constexpr int kCtxOpenSnapshotsId = 1608;
inline constexpr int kCtxReapplyId = 1609;
inline constexpr int kCtxAcceptReapplyId = 1610;
inline constexpr int kCtxOpenGlobalPresetsId = 1611;
inline constexpr int kCtxEditNotesId = 1612;
inline constexpr int kCtxEditSamplesId = 1613;
// Stub System
inline constexpr int kStubCreateId = 1701;
inline constexpr int kStubRunRoundId = 1702;
inline constexpr int kStubOpenRegistryId = 1703;
inline constexpr int kStubOpenCoverageId = 1704;
inline constexpr int kStubOpenDossiersId = 1705;
inline constexpr int kStubApproveId = 1706;
inline constexpr int kStubStatusId = 1707;
inline constexpr int kStubCloseId = 1708;
inline constexpr int kStubSummaryId = 1709;
inline constexpr int kStubBoardListId = 1710;
inline constexpr int kStubBoardStatusId = 1711;
inline constexpr int kStubOpenReviewId = 1712;
inline constexpr int kStubRetryId = 1713;
inline constexpr int kStubOverrideId = 1714;
// Logs / Status
inline constexpr int kLogsAppLogId = 1901;
inline constexpr int kLogsProjectLogsId = 1902;
inline constexpr int kLogsStatusId = 1903;
inline constexpr int kLogsCloseId = 1904;
inline constexpr int kLogsBoardLogId = 1905;
inline constexpr int kLogsBoardReviewsId = 1906;

/// "Expected runs: " with the open project's runs' standing and the way on; empty for a project that has none.
std::string ExpectedRunsStandingText();

DialogSpec DefinitionDialogSpec();
DialogSpec StructureDialogSpec();
DialogSpec CodeContextDialogSpec();
DialogSpec StubSystemDialogSpec();
DialogSpec LogsStatusDialogSpec();

/// Each runs its dialog modally and returns 0 once it has closed (nothing without the desktop services). They
/// expect an open project.
int ShowDefinitionDialog();
int ShowStructureDialog();
int ShowCodeContextDialog();
int ShowStubSystemDialog();
int ShowLogsStatusDialog();

void DefinitionDialogCallback(DialogHost& dialog, const DialogMessage& message);
void StructureDialogCallback(DialogHost& dialog, const DialogMessage& message);
void CodeContextDialogCallback(DialogHost& dialog, const DialogMessage& message);
void StubSystemDialogCallback(DialogHost& dialog, const DialogMessage& message);
void LogsStatusDialogCallback(DialogHost& dialog, const DialogMessage& message);

}  // namespace velmaris
