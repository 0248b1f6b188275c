#pragma once

#include <string>
#include <string_view>

namespace velmaris {

/// Reduces an endpoint answer to the part the stage asked for: reasoning blocks and lead-in phrases
/// ("Final answer:") go; a code answer from its "===TARGETFILE===" line on is kept untouched.
std::string CleanProviderAnswer(std::string_view text);

/// Removes blocks from `openTag` through `closeTag` (tags given in lower case, found in any case).
std::string StripTaggedBlocks(std::string_view text, std::string_view openTag, std::string_view closeTag);

/// 1-based position of the first character of the first line that, trimmed and upper-cased, equals
/// `marker`; 0 when there is none.
size_t LineOffsetOf(std::string_view text, std::string_view marker);

/// The text after the last occurrence of `phrase` (lower case, found in any case), in its own case;
/// empty when the phrase does not occur.
std::string TextAfterLastPhrase(std::string_view text, std::string_view phrase);

}  // namespace velmaris
