#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_lock.h"

// The global experts library `<AppRoot>/Config/Experts/Experts-Library.cfg`: one "[Expert.<id>]" section per
// reviewer persona, read anew on every lookup. Multi-line values are stored on one line with "<NL>".

namespace velmaris {

std::string ExpertsConfigFolder();
std::string ExpertsLibraryPath();
std::string ExpertSectionName(std::string_view id);
std::string EncodeMultiline(std::string_view text);
std::string DecodeMultiline(std::string_view text);

std::string ExpertValue(std::string_view id, std::string_view key, std::string_view defaultValue);
std::string ExpertDisplayName(std::string_view id);
std::string ExpertRoleTitle(std::string_view id);
bool IsBuiltInExpert(std::string_view id);
bool IsExpertEnabled(std::string_view id);

/// The identifier form of a name or id: upper-case, "-" and blanks as "_"; empty when nothing is left to keep.
std::string SafeExpertId(std::string_view text);
std::string NewExpertId(std::string_view name);

// Member-id lists: expert ids separated by ";", matched case-insensitively.
int32_t MemberListCount(std::string_view list);
bool MemberListContains(std::string_view list, std::string_view id);
std::string MemberListAdd(std::string_view list, std::string_view id);
std::string MemberListRemove(std::string_view list, std::string_view id);

std::string ListExpertIds();
std::string ExpertListLabel(std::string_view id);
int32_t CountExpertsWithLabel(std::string_view id);
std::string ExpertListItemText(std::string_view id);
std::string ExpertIdFromListItem(std::string_view text);

std::string ExpertSectionText(std::string_view id, std::string_view displayName, std::string_view roleTitle,
                              std::string_view expertiseSummary, std::string_view reviewFocus,
                              std::string_view reviewStyle, std::string_view rules, std::string_view promptTemplate,
                              bool isBuiltIn, bool enabled);
/// Puts `sectionText` in place of the named section of a library file, or appends it. False only for an empty path.
bool ReplaceLibrarySection(std::string_view path, std::string_view section, std::string_view sectionText);
bool RemoveLibrarySection(std::string_view path, std::string_view section);

void EnsureExpert(std::string_view id, std::string_view displayName, std::string_view roleTitle,
                  std::string_view expertiseSummary, std::string_view reviewFocus, std::string_view reviewStyle,
                  std::string_view rules, std::string_view promptTemplate);
bool EnsureBuiltInExperts();
bool SaveExpert(std::string_view id, std::string_view name, std::string_view roleTitle,
                std::string_view expertiseSummary, std::string_view reviewFocus, std::string_view reviewStyle,
                std::string_view rules, std::string_view promptTemplate, bool enabled, std::string& savedId,
                std::string& message);
bool DeleteExpert(std::string_view id, std::string& message);

namespace detail {
/// The ids of the library sections whose header begins with `prefix` (exact case) and ends with "]", in file order.
std::string ListLibraryIds(std::string_view path, std::string_view prefix);
/// `SafeExpertId` / `SafeBoardId`: the identifier form, empty when the text holds nothing to keep.
std::string SafeLibraryId(std::string_view text);
/// The first of base, base_1, base_2, ... whose section (prefix + candidate) is not in the library.
std::string NewLibraryId(std::string_view path, std::string_view sectionPrefix, std::string_view base);
/// The lock (`<library>.lock` beside it) held while a read-modify-write of a library runs, so that concurrent
/// processes never lose each other's sections.
FileLock LockLibrary(std::string_view path);
}  // namespace detail

}  // namespace velmaris
