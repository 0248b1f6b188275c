#pragma once
// A rejection of the Stubs board leaves its rework request in 32_StubDossiers/Board_Rework_Request.md. Applying
// it sends the stubs it names (or, when it names none, every frozen or blocked stub) back to the frontier, and
// records the request in 32_StubDossiers/Board_Rework_Applied.md so that it is applied once.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

std::string StubReworkRequestPath();
std::string StubReworkAppliedPath();
/// The request's first plain line (list dashes removed, headings skipped), at most 180 characters.
std::string ReworkReasonLine(std::string_view request);
/// CR LF and tabs as blanks, trimmed, upper-cased: two requests are the same when these agree.
std::string NormalizeReworkText(std::string_view text);
/// True when the request names the id or the name of any registry row.
bool ReworkMentionsAnyStub(std::string_view request, std::string_view registryText);
bool ReworkTargetsRow(std::string_view request, std::string_view row, bool mentionFlag);
/// The open frontier round, else one above every round the registry uses.
int32_t ReworkRound(std::string_view registryText);
/// True when a pending request changed at least one row (message "Board rework candidate applied to N stubs.").
bool ApplyBoardStubRework(std::string& message);

}  // namespace velmaris
