#pragma once

#include <string>
#include <string_view>

namespace velmaris {

/// An answer as a model gives it brought into the form the parsers read, before any parsing: a leading
/// byte-order mark goes, CR LF becomes LF, the chat template's wrappers go (the channel form keeps its final
/// message), a marker or tag line loses the blanks and tabs around it and the
/// Markdown bold or italics around it or its name ("**===VERDICT===**", "===**CODE**===", "**VERDICT:** Approve"),
/// and Markdown fences are unwrapped: an answer whose marker lines all stand in one fence keeps that fence's
/// lines only, a section holding a fence keeps the fenced lines only (the prose around them goes), other fence
/// lines go; an answer without marker lines that is one fence of two lines or more, with a line or two of chatter
/// on each side and no more chatter than fenced lines, keeps the fenced lines. Every other line stays as it is; a normalised answer comes back unchanged.
std::string NormalizeProviderAnswer(std::string_view text);

/// What of a wrapper is still in an answer after cleaning: "a fence line", "a JSON brace" (a line that starts with
/// "{" or "}" or ends with "\"}"), "the token <|channel|>" (any chat-template token), "the tag <think>" (any
/// reasoning or answer tag); empty when nothing is. An answer that is meant to be prose (a definition) holding one
/// of them is no answer yet.
std::string WrapperLeftIn(std::string_view text);

/// The first line of an answer that holds text, trimmed and cut to 120 characters, for messages that quote it.
std::string FirstAnswerLine(std::string_view answer);

/// True for a Markdown fence line: three or more backticks or tildes after optional blanks and tabs.
bool IsMarkdownFenceLine(std::string_view line);

/// Reduces an endpoint answer to the part the stage asked for: the chat template's wrappers (the channel form
/// "<|channel|>analysis<|message|>...<|end|><|start|>assistant<|channel|>final<|message|>..." keeps its final
/// message, as a think block goes; tokens at the ends), reasoning blocks and lead-in phrases
/// ("Final answer:") go; a code answer from its target-file marker line on ("=TARGETFILE", "===TARGETFILE===")
/// is kept untouched. The answer is normalised first and its fences unwrapped last (`NormalizeProviderAnswer`).
std::string CleanProviderAnswer(std::string_view text);

/// Why an answer that holds text is still no answer, in words that follow "returned ": "a tool call (write_file)
/// instead of text" (the answer is only a call: a tool-addressed message of the channel form, "<tool_call>"
/// blocks, a call's JSON object), "an answer caught in a repetition loop (one passage 40 times in a row)" (a
/// passage of one to 16 sentences or lines repeated at least 8 times in a row), "the prompt echoed back instead of
/// an answer" (the answer holds the prompt's first 200 characters, blanks collapsed; prompts under 40 characters
/// are never taken as echoed), "an answer still holding the chat-template token <|channel|>". Empty for an answer.
/// `answer` is the answer as the model gave it; the checks after the tool call read it cleaned.
std::string AnswerFault(std::string_view answer, std::string_view prompt);

/// Removes blocks from `openTag` through `closeTag` (tags given in lower case, found in any case).
std::string StripTaggedBlocks(std::string_view text, std::string_view openTag, std::string_view closeTag);

/// 1-based position of the first character of the first line that, trimmed and upper-cased, equals
/// `marker`; 0 when there is none.
size_t LineOffsetOf(std::string_view text, std::string_view marker);

/// The text after the last occurrence of `phrase` (lower case, found in any case), in its own case;
/// empty when the phrase does not occur.
std::string TextAfterLastPhrase(std::string_view text, std::string_view phrase);

}  // namespace velmaris
