#include "providers/answer_cleaning.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "foundation/text_helpers.h"
#include "lib/json/json_bytes.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"
#include "providers/tagged_sections.h"

namespace velmaris {
namespace {

struct TagPair {
  std::string_view open;
  std::string_view close;
};

constexpr std::array<TagPair, 6> kReasoningBlocks = {{
    {"<think>", "</think>"},
    {"<thinking>", "</thinking>"},
    {"<reasoning>", "</reasoning>"},
    {"<analysis>", "</analysis>"},
    {"<scratchpad>", "</scratchpad>"},
    {"<thought>", "</thought>"},
}};

constexpr std::array<std::string_view, 6> kAnswerPhrases = {
    "final answer:", "final response:", "text to return:", "final text:", "final:", "answer:"};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// Tags some models wrap the whole answer in; the text between them is the answer.
constexpr std::array<TagPair, 4> kAnswerWrappers = {{
    {"<answer>", "</answer>"},
    {"<final_answer>", "</final_answer>"},
    {"<response>", "</response>"},
    {"<output>", "</output>"},
}};

/// How a line of assistant chatter before the answer starts ("Sure! Here is the refined description:").
constexpr std::array<std::string_view, 8> kLeadingChatter = {
    "sure", "certainly", "of course", "absolutely", "okay, here", "ok, here", "great question", "i'd be happy"};
/// Leads that are chatter only on a line that ends in a colon ("Here is the answer:", not "Here is a tool that ...").
constexpr std::array<std::string_view, 4> kLeadingChatterBeforeColon = {"here is", "here's", "here are", "below is"};
/// How a line of assistant chatter after the answer starts ("Let me know if you need anything else!").
constexpr std::array<std::string_view, 10> kTrailingChatter = {
    "let me know",   "i hope this helps", "hope this helps", "feel free to",     "if you need",
    "if you have any", "if you'd like",   "is there anything", "would you like me", "happy to help"};
/// A chatter line is one short sentence.
constexpr size_t kChatterLineLimit = 160;

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string_view TrimBlanksAndTabs(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}



/// The lines of a text split at LF (a text ending in LF has an empty last line); joined again with LF.
std::vector<std::string_view> LfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

template <typename Lines>
std::string JoinLf(const Lines& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// ---- emphasis and marker lines ----

/// The text without one Markdown emphasis ("***", "**", "*", "__", "_") wrapped around all of it, or itself.
std::string_view WithoutEmphasis(std::string_view text) {
  for (std::string_view mark : {"***", "**", "*", "__", "_"}) {
    const size_t n = mark.size();
    if (text.size() > 2 * n && text.starts_with(mark) && text.ends_with(mark) && text[n] != ' ' &&
        text[n] != mark[0] && text[text.size() - n - 1] != ' ' && text[text.size() - n - 1] != mark[0]) {
      return text.substr(n, text.size() - 2 * n);
    }
  }
  return text;
}

/// The emphasis run ("**", "*", "__", ...) a text starts with, empty when it starts with none.
std::string_view LeadingEmphasis(std::string_view text) {
  if (text.empty() || (text[0] != '*' && text[0] != '_')) return {};
  size_t n = text.find_first_not_of(text[0]);
  if (n == std::string_view::npos || n > 3) return {};
  return text.substr(0, n);
}

/// A marker line's text without the emphasis around the line or its name: "**===VERDICT===**", "===**CODE**===",
/// "**VERDICT:** Approve", "**VERDICT**: Approve" give "===VERDICT===", "===CODE===", "VERDICT: Approve".
std::string WithoutMarkerEmphasis(std::string_view line) {
  const std::string_view whole = WithoutEmphasis(line);
  std::string text(whole);
  if (whole.starts_with("=") || whole.ends_with("===")) {
    const size_t lead = whole.starts_with("===") ? 3 : (whole.starts_with("=") ? 1 : 0);
    const size_t trail = whole.size() >= lead + 3 && whole.ends_with("===") ? 3 : 0;
    const std::string_view name = TrimBlanksAndTabs(whole.substr(lead, whole.size() - lead - trail));
    text = std::string(whole.substr(0, lead)) + std::string(WithoutEmphasis(name)) +
           std::string(whole.substr(whole.size() - trail));
    return text;
  }
  const size_t colon = whole.find(':');
  if (colon == std::string_view::npos) return text;
  const std::string_view head = whole.substr(0, colon);
  const std::string_view rest = whole.substr(colon + 1);
  const std::string_view mark = LeadingEmphasis(head);
  if (mark.empty()) return text;
  if (head.ends_with(mark) && head.size() > 2 * mark.size()) {  // "**VERDICT**: Approve"
    return std::string(WithoutEmphasis(head)) + ":" + std::string(rest);
  }
  if (rest.starts_with(mark)) {  // "**VERDICT:** Approve"
    return std::string(head.substr(mark.size())) + ":" + std::string(rest.substr(mark.size()));
  }
  return text;
}

/// The line as the parsers read a marker line (blanks, tabs and emphasis around it removed, tabs inside it become
/// blanks), or empty when even so it opens no section.
std::string MarkerForm(std::string_view line) {
  std::string text(TrimBlanksAndTabs(line));
  if (text.empty()) return {};
  for (char& c : text) {
    if (c == '\t') c = ' ';
  }
  text = WithoutMarkerEmphasis(Trim(text));
  text = Trim(text);
  return NormalizeMarkerLine(text).empty() ? std::string() : text;
}

bool IsMarkerLine(std::string_view line) { return !NormalizeMarkerLine(line).empty(); }

/// The names of the sections the text's marker lines open, sorted, each once.
std::vector<std::string> SectionNames(std::string_view text) {
  std::vector<std::string> names;
  for (std::string_view line : LfLines(text)) {
    std::string name = NormalizeMarkerLine(line);
    if (!name.empty()) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

/// Byte-order marks, CR LF, and marker lines in the form the parsers read; the first line of a section wholly in
/// bold or italics ("**Approve**") loses that emphasis.
std::string NormalizeAnswerLines(std::string_view text) {
  std::vector<std::string> lines;
  bool afterMarker = false;
  for (std::string_view line : LfLines(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    std::string marker = MarkerForm(line);
    if (!marker.empty()) {
      lines.push_back(std::move(marker));
      afterMarker = true;
      continue;
    }
    const std::string_view trimmed = TrimBlanksAndTabs(line);
    const std::string_view inner = afterMarker ? WithoutEmphasis(trimmed) : trimmed;
    lines.emplace_back(inner.size() != trimmed.size() ? inner : line);
    afterMarker = false;
  }
  return JoinLf(lines);
}

// ---- fences ----

/// A Markdown fence line: three or more backticks or tildes after optional blanks and tabs.
struct Fence {
  char mark = 0;     // 0 when the line is no fence
  size_t width = 0;  // the run's length
  bool bare = true;  // nothing after the run
};

Fence FenceOf(std::string_view line) {
  const std::string_view t = TrimBlanksAndTabs(line);
  if (t.size() < 3 || (t[0] != '`' && t[0] != '~')) return {};
  const size_t width = std::min(t.find_first_not_of(t[0]), t.size());
  if (width < 3) return {};
  return {t[0], width, width == t.size()};
}

/// One fenced block: the opening fence line and the closing one (the end of the range when it never closes).
struct FencedBlock {
  size_t open;
  size_t close;
};

/// The fenced blocks of lines [from, to), in order; a fence that never closes runs to `to`.
std::vector<FencedBlock> FencedBlocks(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  std::vector<FencedBlock> blocks;
  for (size_t i = from; i < to; ++i) {
    const Fence open = FenceOf(lines[i]);
    if (open.mark == 0) continue;
    size_t close = i + 1;
    for (; close < to; ++close) {
      const Fence f = FenceOf(lines[close]);
      if (f.mark == open.mark && f.width >= open.width && f.bare) break;
    }
    blocks.push_back({i, close});
    i = close;
  }
  return blocks;
}

size_t NonBlankLines(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) n += IsBlank(lines[i]) ? 0 : 1;
  return n;
}

/// The lines strictly inside a block.
void KeepInside(const std::vector<std::string_view>& lines, const FencedBlock& block, size_t to,
                std::vector<std::string_view>& kept) {
  for (size_t i = block.open + 1; i < std::min(block.close, to); ++i) kept.push_back(lines[i]);
}

/// True when the last text line of [from, fence) introduces the fence ("Here is the code:").
bool LeadsIn(const std::vector<std::string_view>& lines, size_t from, size_t fence) {
  for (size_t i = fence; i > from; --i) {
    const std::string_view t = TrimBlanksAndTabs(lines[i - 1]);
    if (!t.empty()) return t.back() == ':';
  }
  return false;
}

/// An answer that is one fenced block with chatter around it: the block, when the block holds every marker line
/// (and at least one), or, in an answer without marker lines, when the chatter is a line or two on each side and
/// the block holds at least as many lines as the chatter (and two at least).
bool WholeAnswerBlock(const std::vector<std::string_view>& lines, const std::vector<size_t>& markers,
                      const std::vector<FencedBlock>& blocks, FencedBlock& whole) {
  if (!markers.empty()) {
    for (const FencedBlock& block : blocks) {
      if (markers.front() > block.open && markers.back() < block.close) {
        whole = block;
        return true;
      }
    }
    return false;
  }
  if (blocks.size() != 1) return false;
  const FencedBlock& block = blocks.front();
  const size_t before = NonBlankLines(lines, 0, block.open);
  const size_t after = block.close < lines.size() ? NonBlankLines(lines, block.close + 1, lines.size()) : 0;
  const size_t inside = NonBlankLines(lines, block.open + 1, std::min(block.close, lines.size()));
  if (before > 2 || after > 2 || inside < 2 || inside < before + after) return false;
  whole = block;
  return true;
}

/// The lines of one section's body [from, to) without its fences: a body holding a whole fenced block keeps the
/// lines inside its blocks only; a lone fence line goes, with the lines after it when it closes text above it
/// (chatter after the code) or the lines before it when it opens the rest (a lead-in sentence).
void SectionWithoutFences(const std::vector<std::string_view>& lines, size_t from, size_t to, bool preamble,
                          bool code, std::vector<std::string_view>& kept) {
  const std::vector<FencedBlock> blocks = FencedBlocks(lines, from, to);
  if (blocks.empty()) {
    kept.insert(kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(from),
                lines.begin() + static_cast<std::ptrdiff_t>(to));
    return;
  }
  const bool closed = blocks.front().close < to;
  if (!preamble && closed) {
    // A code section's first block is its code; a later one ("Example output:") is no part of it.
    for (const FencedBlock& block : blocks) {
      KeepInside(lines, block, to, kept);
      if (code) break;
    }
    return;
  }
  for (size_t i = from; i < to; ++i) {
    if (FenceOf(lines[i]).mark != 0) {
      if (preamble) continue;
      const bool closesText = FenceOf(lines[i]).bare && NonBlankLines(lines, from, i) > 0 && !LeadsIn(lines, from, i);
      if (closesText) return;  // the fence ends the text above it; what follows is chatter
      kept.resize(kept.size() - (i - from));  // the fence opens the rest; the lead-in before it goes
      for (size_t j = i + 1; j < to; ++j) kept.push_back(lines[j]);
      return;
    }
    kept.push_back(lines[i]);
  }
}

std::string UnwrapFences(std::string_view text) {
  const std::vector<std::string_view> lines = LfLines(text);
  const std::vector<FencedBlock> blocks = FencedBlocks(lines, 0, lines.size());
  if (blocks.empty()) return std::string(text);
  std::vector<size_t> markers;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsMarkerLine(lines[i])) markers.push_back(i);
  }
  std::vector<std::string_view> kept;
  FencedBlock whole{};
  if (WholeAnswerBlock(lines, markers, blocks, whole)) {
    KeepInside(lines, whole, lines.size(), kept);
    return JoinLf(kept);
  }
  if (markers.empty()) return std::string(text);
  SectionWithoutFences(lines, 0, markers.front(), true, false, kept);
  for (size_t m = 0; m < markers.size(); ++m) {
    kept.push_back(lines[markers[m]]);
    const size_t end = m + 1 < markers.size() ? markers[m + 1] : lines.size();
    SectionWithoutFences(lines, markers[m] + 1, end, false, NormalizeMarkerLine(lines[markers[m]]) == "CODE", kept);
  }
  return JoinLf(kept);
}

// ---- chat-template tokens ----

/// The length of the chat-template token that stands at `at` ("<|channel|>", "<|im_end|>"), 0 when none does.
size_t TemplateTokenAt(std::string_view text, size_t at) {
  if (text.substr(at, 2) != "<|") return 0;
  size_t end = at + 2;
  while (end < text.size() && (IsWordChar(text[end]) || text[end] == '-' || text[end] == '.')) ++end;
  if (end == at + 2 || text.substr(end, 2) != "|>") return 0;
  return end + 2 - at;
}

/// The first chat-template token of a text and where it stands; npos when there is none.
size_t FindTemplateToken(std::string_view text, size_t from, size_t& length) {
  for (size_t at = text.find("<|", from); at != std::string_view::npos; at = text.find("<|", at + 1)) {
    length = TemplateTokenAt(text, at);
    if (length > 0) return at;
  }
  length = 0;
  return std::string_view::npos;
}

constexpr std::string_view kChannelToken = "<|channel|>";
constexpr std::string_view kMessageToken = "<|message|>";
/// What the server leaves of the channel form when it drops the tokens ("analysis...assistantfinal...").
constexpr std::string_view kBareFinalChannel = "assistantfinal";

/// One message of the channel form: its channel's name ("analysis", "final") and its text, its recipient when it
/// is addressed to a tool ("to=functions.write_file").
struct ChannelMessage {
  std::string channel;
  std::string recipient;
  std::string_view text;
};

/// The messages of the channel form: each `<|channel|>` opens one, its header runs to `<|message|>`, its text to the
/// next token.
std::vector<ChannelMessage> ChannelMessages(std::string_view text) {
  std::vector<ChannelMessage> messages;
  const std::string lower = LowerText(text);
  for (size_t at = lower.find(kChannelToken); at != std::string::npos; at = lower.find(kChannelToken, at + 1)) {
    const size_t headerStart = at + kChannelToken.size();
    size_t tokenLength = 0;
    const size_t headerEnd = FindTemplateToken(lower, headerStart, tokenLength);
    ChannelMessage message;
    const std::string_view header = std::string_view(lower).substr(
        headerStart, (headerEnd == std::string::npos ? lower.size() : headerEnd) - headerStart);
    const std::string_view trimmed = TrimView(header);
    message.channel = std::string(trimmed.substr(0, std::min(trimmed.size(), trimmed.find_first_of(" \t\r\n"))));
    if (const size_t to = header.find("to="); to != std::string_view::npos) {
      const std::string_view rest = header.substr(to + 3);
      message.recipient = std::string(text.substr(headerStart + to + 3, rest.find_first_of(" \t\r\n<")));
    }
    // The text of a message follows its <|message|> token; a header that never reaches one has none.
    size_t from = lower.find(kMessageToken, headerStart);
    const size_t next = lower.find(kChannelToken, headerStart);
    if (from != std::string::npos && from < next) {
      from += kMessageToken.size();
      const size_t end = FindTemplateToken(lower, from, tokenLength);
      message.text = text.substr(from, (end == std::string::npos ? text.size() : end) - from);
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

/// The answer of the channel form some local models write (`<|channel|>analysis<|message|>reasoning<|end|>
/// <|start|>assistant<|channel|>final<|message|>answer<|return|>`): the last message of the final channel; the
/// other channels are reasoning and go like a think block (an answer of reasoning only is left empty). The same form
/// with its tokens dropped by the server ("analysis" ... "assistantfinal" ...) keeps what follows the last
/// "assistantfinal".
void WithoutChannelForm(std::string& answer) {
  const std::string lower = LowerText(answer);
  if (lower.find(kChannelToken) != std::string::npos) {
    std::string final;
    bool found = false;
    for (const ChannelMessage& message : ChannelMessages(answer)) {
      if (message.channel != "final") continue;
      final = std::string(message.text);
      found = true;
    }
    answer = found ? final : std::string();
    return;
  }
  const size_t first = lower.find_first_not_of(" \t\r\n");
  const size_t bare = lower.rfind(kBareFinalChannel);
  if (bare != std::string::npos && first != std::string::npos && lower.compare(first, 8, "analysis") == 0) {
    answer.erase(0, bare + kBareFinalChannel.size());
  }
}

/// The chat-template tokens at the ends of an answer go ("<|im_start|>assistant" ... "<|im_end|>", "<|eot_id|>"),
/// with the role name after an opening token.
void WithoutTemplateTokensAtTheEnds(std::string& answer) {
  while (true) {
    const size_t first = answer.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) break;
    const size_t length = TemplateTokenAt(answer, first);
    if (length == 0) break;
    size_t end = first + length;
    const size_t word = answer.find_first_not_of(" \t", end);
    if (word != std::string::npos && LowerText(std::string_view(answer).substr(word, 9)) == "assistant" &&
        (word + 9 == answer.size() || !IsWordChar(answer[word + 9]))) {
      end = word + 9;
    }
    answer.erase(0, end);
  }
  while (true) {
    const size_t last = answer.find_last_not_of(" \t\r\n");
    if (last == std::string::npos || answer[last] != '>' || last < 4) break;
    const size_t open = answer.rfind("<|", last);
    if (open == std::string::npos || TemplateTokenAt(answer, open) != last + 1 - open) break;
    answer.erase(open);
  }
  const size_t first = answer.find_first_not_of("\r\n");
  answer.erase(0, first == std::string::npos ? answer.size() : first);
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
}

/// The answer out of the chat template's wrappers: the channel form, and the tokens at its ends.
void WithoutChatTemplate(std::string& answer) {
  if (answer.find("<|") == std::string::npos && LowerText(answer).find(kBareFinalChannel) == std::string::npos) {
    return;
  }
  WithoutChannelForm(answer);
  WithoutTemplateTokensAtTheEnds(answer);
}

// ---- answers that are no answers ----

/// The tool a text answer made only of a tool call calls: a message of the channel form addressed to a tool
/// (with no final message), "<tool_call>" blocks with nothing around them, or a JSON object of a call
/// ({"name": ..., "arguments": ...}, {"tool_calls": [...]}); empty for any other answer. A call without a name
/// is "a tool".
std::string ToolCalledBy(std::string_view answer) {
  const std::string lower = LowerText(answer);
  if (lower.find(kChannelToken) != std::string::npos) {
    std::string tool;
    for (const ChannelMessage& message : ChannelMessages(answer)) {
      if (message.channel == "final") return {};
      if (tool.empty() && !message.recipient.empty()) tool = message.recipient;
    }
    constexpr std::string_view kFunctions = "functions.";
    if (tool.starts_with(kFunctions)) tool.erase(0, kFunctions.size());
    return tool;
  }
  std::string_view call = TrimView(TrimBlanksAndTabs(lower));
  call = call.substr(0, call.find_last_not_of("\r\n \t") + 1);
  call = call.substr(std::min(call.size(), call.find_first_not_of("\r\n \t")));
  const size_t offset = call.empty() ? 0 : static_cast<size_t>(call.data() - lower.data());
  std::string_view original = answer.substr(offset, call.size());
  if (call.starts_with("<tool_call>") && call.ends_with("</tool_call>")) {
    original = original.substr(11, original.size() - 23);
    original = original.substr(0, original.find("</tool_call>"));
  }
  std::string_view json = TrimView(original);
  json = json.substr(0, json.find_last_not_of("\r\n \t") + 1);
  json = json.substr(std::min(json.size(), json.find_first_not_of("\r\n \t")));
  if (json.size() < 2 || json.front() != '{' || json.back() != '}') return {};
  W_JSON_Initialize();
  std::string tool;
  const JsonDocHandle doc = JSON_ParseA(json);
  if (doc > 0) {
    const bool named = W_JSON_GetTypeByPath(doc, u"name") == kJsonString;
    const bool arguments = W_JSON_GetTypeByPath(doc, u"arguments") > 0 || W_JSON_GetTypeByPath(doc, u"parameters") > 0;
    if (named && arguments) tool = JSON_WideToUtf8(W_JSON_GetStringByPath(doc, u"name"));
    if (W_JSON_ArrayGetLength(doc, u"tool_calls") > 0) {
      tool = JSON_WideToUtf8(W_JSON_GetStringByPath(doc, u"tool_calls[0].function.name"));
      if (tool.empty()) tool = JSON_WideToUtf8(W_JSON_GetStringByPath(doc, u"tool_calls[0].name"));
      if (tool.empty()) tool = "a tool";
    }
    if (W_JSON_GetTypeByPath(doc, u"function_call") > 0) {
      tool = JSON_WideToUtf8(W_JSON_GetStringByPath(doc, u"function_call.name"));
      if (tool.empty()) tool = "a tool";
    }
    W_JSON_FreeHandle(doc);
  }
  W_JSON_Reset();
  return tool;
}

/// Runs of blanks, tabs and line breaks as one blank, trimmed.
std::string CollapsedBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

/// How much of a prompt's opening an echo repeats: its first 200 characters (blanks collapsed), or all of a
/// shorter prompt; a prompt of fewer than 40 characters is never taken as echoed (a short answer may repeat it).
constexpr size_t kEchoOpening = 200;
constexpr size_t kEchoShortestPrompt = 40;

bool EchoesPrompt(std::string_view answer, std::string_view prompt) {
  const std::string collapsed = CollapsedBlanks(prompt);
  if (collapsed.size() < kEchoShortestPrompt) return false;
  const std::string_view opening = std::string_view(collapsed).substr(0, kEchoOpening);
  return CollapsedBlanks(answer).find(opening) != std::string::npos;
}

/// The units a repetition loop repeats: the sentences and lines of the text, blanks collapsed.
std::vector<std::string_view> LoopUnits(std::string_view text) {
  std::vector<std::string_view> units;
  size_t start = 0;
  auto add = [&](size_t end) {
    const std::string_view unit = TrimView(TrimBlanksAndTabs(text.substr(start, end - start)));
    const std::string_view trimmed = unit.substr(0, unit.find_last_not_of("\r") + 1);
    if (!trimmed.empty()) units.push_back(trimmed);
    start = end;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      add(i);
      start = i + 1;
    } else if ((c == '.' || c == '!' || c == '?') && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      add(i + 1);
    }
  }
  add(text.size());
  return units;
}

/// A loop repeats a passage of one to 16 sentences or lines at least 8 times in a row; the passage holds at least
/// 24 characters, 8 of them letters (a run of closing braces or table rules is no loop).
constexpr size_t kLoopLongestPassage = 16;
constexpr size_t kLoopRepeats = 8;
constexpr size_t kLoopShortestPassage = 24;
constexpr size_t kLoopPassageLetters = 8;

bool LoopPassage(const std::vector<std::string_view>& units, size_t from, size_t length) {
  size_t chars = 0;
  size_t letters = 0;
  for (size_t i = from; i < from + length; ++i) {
    chars += units[i].size();
    for (char c : units[i]) letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 1 : 0;
  }
  return chars >= kLoopShortestPassage && letters >= kLoopPassageLetters;
}

/// How often the longest loop of the text repeats its passage; 0 when the text holds no loop.
size_t RepetitionLoopCount(std::string_view text) {
  const std::vector<std::string_view> units = LoopUnits(text);
  std::vector<size_t> hashes(units.size());
  for (size_t i = 0; i < units.size(); ++i) hashes[i] = std::hash<std::string_view>{}(units[i]);
  size_t most = 0;
  for (size_t period = 1; period <= kLoopLongestPassage && 2 * period <= units.size(); ++period) {
    size_t run = 0;  // units equal to the unit a period before them, in a row
    for (size_t i = period; i <= units.size(); ++i) {
      if (i < units.size() && hashes[i] == hashes[i - period] && units[i] == units[i - period]) {
        ++run;
        continue;
      }
      const size_t repeats = run / period + 1;
      if (repeats >= kLoopRepeats && repeats > most && LoopPassage(units, i - run - period, period)) most = repeats;
      run = 0;
    }
  }
  return most;
}

// ---- wrappers ----

/// The only string member of a JSON object that makes up the whole answer ({"content": "..."}); nullopt when the
/// text is no JSON object or the object holds no string member or more than one.
bool JsonObjectText(std::string_view text, std::string& inner) {
  std::string_view t = TrimBlanksAndTabs(TrimView(text));
  t = t.substr(0, t.find_last_not_of("\r\n \t") + 1);
  t = t.substr(std::min(t.size(), t.find_first_not_of("\r\n \t")));
  // One fence around the object ("```json" ... "```") is no part of it.
  if (FenceOf(t.substr(0, t.find('\n'))).mark != 0 && t.find('\n') != std::string_view::npos &&
      FenceOf(t.substr(t.rfind('\n') + 1)).mark != 0) {
    t = t.substr(t.find('\n') + 1, t.rfind('\n') - t.find('\n') - 1);
    t = TrimBlanksAndTabs(t);
  }
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return false;
  W_JSON_Initialize();
  bool found = false;
  const JsonDocHandle doc = JSON_ParseA(t);
  if (doc > 0) {
    // The member names joined by commas; a name that holds a comma (or a path character) is found as no text.
    const std::u16string keys = W_JSON_ObjectGetKeys(doc, u"");
    size_t strings = 0;
    size_t start = 0;
    while (start <= keys.size() && !keys.empty()) {
      size_t comma = keys.find(u',', start);
      if (comma == std::u16string::npos) comma = keys.size();
      const std::u16string_view key = std::u16string_view(keys).substr(start, comma - start);
      if (W_JSON_GetTypeByPath(doc, key) == kJsonString) {
        ++strings;
        inner = JSON_WideToUtf8(W_JSON_GetStringByPath(doc, key));
      }
      start = comma + 1;
    }
    found = strings == 1 && !IsBlank(inner);
    W_JSON_FreeHandle(doc);
  }
  W_JSON_Reset();
  return found;
}

/// The text between the first open tag and the last close tag of an answer wrapper ("<answer>" ... "</answer>"),
/// the text after an open tag that is never closed, or the text before a close tag that was never opened.
bool WithoutAnswerWrapper(std::string& answer) {
  const std::string lower = LowerText(answer);
  for (const TagPair& tag : kAnswerWrappers) {
    const size_t open = lower.find(tag.open);
    const size_t close = lower.rfind(tag.close);
    if (open == std::string::npos && close == std::string::npos) continue;
    const size_t from = open == std::string::npos ? 0 : open + tag.open.size();
    const size_t to = close == std::string::npos || close < from ? answer.size() : close;
    // The line breaks beside the tags belong to the tags.
    const size_t start = std::min(answer.find_first_not_of("\r\n", from), to);
    answer = answer.substr(start, to - start);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return true;
  }
  return false;
}

/// Reasoning after an opening "<think>" that is never closed: the tag and its first paragraph go when an answer
/// follows after a blank line; a single paragraph stays whole (there is no telling the reasoning from the answer).
void WithoutUnclosedThinking(std::string& answer) {
  const std::string lower = LowerText(answer);
  const size_t open = lower.find("<think>");
  if (open == std::string::npos || lower.find("</think>", open) != std::string::npos) return;
  if (!IsBlank(std::string_view(answer).substr(0, open))) return;
  const size_t blank = answer.find("\n\n", open);
  if (blank == std::string::npos || IsBlank(std::string_view(answer).substr(blank))) return;
  answer.erase(0, blank + 2);
}

bool StartsWithPhrase(std::string_view line, const std::string_view* phrases, size_t count) {
  const std::string lower = LowerText(TrimBlanksAndTabs(line));
  if (lower.empty() || lower.size() > kChatterLineLimit) return false;
  for (size_t i = 0; i < count; ++i) {
    if (lower.starts_with(phrases[i])) return true;
  }
  return false;
}

/// One leading and one trailing line of assistant chatter go when other text remains.
void WithoutChatterLines(std::string& answer) {
  std::vector<std::string_view> lines = LfLines(answer);
  auto firstText = [&] {
    size_t i = 0;
    while (i < lines.size() && IsBlank(lines[i])) ++i;
    return i;
  };
  auto textLines = [&] {
    size_t n = 0;
    for (std::string_view line : lines) n += IsBlank(line) ? 0 : 1;
    return n;
  };
  bool changed = false;
  size_t first = firstText();
  const auto leadingChatter = [](std::string_view line) {
    return StartsWithPhrase(line, kLeadingChatter.data(), kLeadingChatter.size()) ||
           (std::string_view(TrimBlanksAndTabs(line)).ends_with(":") &&
            StartsWithPhrase(line, kLeadingChatterBeforeColon.data(), kLeadingChatterBeforeColon.size()));
  };
  if (first < lines.size() && textLines() > 1 && leadingChatter(lines[first])) {
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first) + 1);
    changed = true;
  }
  size_t last = lines.size();
  while (last > 0 && IsBlank(lines[last - 1])) --last;
  if (last > 0 && textLines() > 1 &&
      StartsWithPhrase(lines[last - 1], kTrailingChatter.data(), kTrailingChatter.size())) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(last) - 1, lines.end());
    changed = true;
  }
  if (changed) answer = JoinLf(lines);
}

/// The answer out of the wrappers models put around it: a JSON object whose only text member holds it, answer
/// tags, reasoning after an unclosed "<think>". (A lone "</think>" with reasoning before it goes with the
/// reasoning blocks; chatter lines go in `WithoutChatterLines`.)
std::string UnwrapAnswer(std::string answer) {
  std::string inner;
  // A tool call's object ({"name": "write_file", "arguments": {...}}) is no wrapper: its name is no answer.
  if (JsonObjectText(answer, inner) && ToolCalledBy(answer).empty()) answer = NormalizeAnswerLines(inner);
  WithoutUnclosedThinking(answer);
  if (WithoutAnswerWrapper(answer)) {
    answer = NormalizeAnswerLines(JsonObjectText(answer, inner) ? inner : answer);
  }
  return answer;
}

/// The first tag of the table that a lower-cased line holds, open or close; empty when it holds none.
template <size_t N>
std::string TagIn(std::string_view lower, const std::array<TagPair, N>& tags) {
  for (const TagPair& tag : tags) {
    if (lower.find(tag.open) != std::string::npos) return std::string(tag.open);
    if (lower.find(tag.close) != std::string::npos) return std::string(tag.close);
  }
  return {};
}

// ---- cleaning ----

/// The coding answer's sections; its marker lines may stand in any order.
constexpr std::array<std::string_view, 5> kCodingSections = {"TARGETFILE", "MODE", "SYMBOL", "CODE", "BUILD_NOTES"};

/// The section a line opens in the "=" forms the coding prompt asks for ("=TARGETFILE", "===CODE===",
/// "SYMBOL===") or as a Markdown heading ("### TARGETFILE"); empty for any other line.
std::string CodingMarkerName(std::string_view line) {
  const std::string trimmed = TrimLine(line);
  if (!trimmed.starts_with("=") && !trimmed.ends_with("===") && !trimmed.starts_with("#")) return {};
  return NormalizeMarkerLine(trimmed);
}

/// 1-based position of the first marker line of a coding answer (one that has a target-file marker line), so that
/// the prose before it goes and every section stays wherever it stands; 0 for any other answer.
size_t TargetFileLineOffset(std::string_view text) {
  size_t start = 0;
  size_t first = 0;
  bool targetFile = false;
  for (std::string_view line : LfLines(text)) {
    const std::string name = CodingMarkerName(line);
    if (!name.empty() && std::find(kCodingSections.begin(), kCodingSections.end(), name) != kCodingSections.end()) {
      if (first == 0) first = start + 1;
      if (name == "TARGETFILE") targetFile = true;
    }
    start += line.size() + 1;
  }
  return targetFile ? first : 0;
}

// The answer from its target-file marker line on, or nothing when there is no such line.
bool CutAtTargetFileLine(std::string& answer) {
  const size_t offset = TargetFileLineOffset(answer);
  if (offset == 0) return false;
  answer.erase(0, offset - 1);
  return true;
}

/// The text after the first lead-in phrase that gives text; the answer itself when none does, or when the text
/// after the phrase would lose a section of a tagged answer ("Final:" inside a summary).
std::string AfterLeadInPhrase(std::string answer) {
  for (std::string_view phrase : kAnswerPhrases) {
    std::string after = TextAfterLastPhrase(answer, phrase);
    if (IsBlank(after)) continue;
    const std::vector<std::string> kept = SectionNames(after);
    const std::vector<std::string> all = SectionNames(answer.substr(0, answer.size() - after.size()));
    if (!std::includes(kept.begin(), kept.end(), all.begin(), all.end())) return answer;
    return after;
  }
  return answer;
}

}  // namespace

size_t LineOffsetOf(std::string_view text, std::string_view marker) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (UpperText(TrimLine(text.substr(start, end - start))) == marker) return start + 1;
    if (end == text.size()) break;
    start = end + 1;
  }
  return 0;
}

std::string TextAfterLastPhrase(std::string_view text, std::string_view phrase) {
  if (phrase.empty()) return {};
  const size_t at = LowerText(text).rfind(phrase);
  if (at == std::string::npos) return {};
  return std::string(text.substr(at + phrase.size()));
}

// One pass over the text, compacting in place. The kept text lies in [0, kept); the text not yet
// looked at in [next, size). Removing a block only shortens the text, so kept <= next always holds.
// After a removal the last few kept characters are moved back in front of `next`, so that a tag
// formed across the join is found as the repeated search over the whole text would find it.
std::string StripTaggedBlocks(std::string_view text, std::string_view openTag, std::string_view closeTag) {
  if (openTag.empty() || closeTag.empty()) return std::string(text);
  std::string original(text);
  std::string lower = LowerText(text);
  const size_t overlap = std::max(openTag.size(), closeTag.size()) - 1;
  size_t kept = 0;
  size_t next = 0;
  bool openTagLeft = true;

  auto keepRange = [&](size_t from, size_t to) {
    if (from != kept) {
      std::memmove(&original[kept], &original[from], to - from);
      std::memmove(&lower[kept], &lower[from], to - from);
    }
    kept += to - from;
  };

  while (true) {
    if (kept < next) {
      const size_t back = std::min(kept, overlap);
      std::memmove(&original[next - back], &original[kept - back], back);
      std::memmove(&lower[next - back], &lower[kept - back], back);
      kept -= back;
      next -= back;
    }
    const size_t open = openTagLeft ? lower.find(openTag, next) : std::string::npos;
    if (open == std::string::npos) openTagLeft = false;
    const size_t close = lower.find(closeTag, next);
    if (close == std::string::npos) break;
    if (open != std::string::npos && open < close) {
      keepRange(next, open);
      next = close + closeTag.size();
    } else if (open == std::string::npos) {
      kept = 0;  // the block opened before the answer: everything up to its end goes
      next = close + closeTag.size();
    } else {
      break;  // a close tag before the first open tag stops the removal
    }
  }
  keepRange(next, original.size());
  original.resize(kept);
  return original;
}

bool IsMarkdownFenceLine(std::string_view line) { return FenceOf(line).mark != 0; }

std::string FirstAnswerLine(std::string_view answer) {
  for (std::string_view line : LfLines(answer)) {
    const std::string_view text = TrimBlanksAndTabs(line.substr(0, line.find_last_not_of('\r') + 1));
    if (!text.empty()) return std::string(text.substr(0, 120));
  }
  return {};
}

std::string WrapperLeftIn(std::string_view text) {
  for (std::string_view line : LfLines(text)) {
    const std::string lower = LowerText(TrimBlanksAndTabs(line));
    if (FenceOf(line).mark != 0) return "a fence line";
    if (!lower.empty() && (lower.front() == '{' || lower.front() == '}' || lower.ends_with("\"}"))) {
      return "a JSON brace";
    }
    size_t length = 0;
    if (const size_t at = FindTemplateToken(line, 0, length); at != std::string_view::npos) {
      return "the token " + std::string(line.substr(at, length));
    }
    std::string tag = TagIn(lower, kReasoningBlocks);
    if (tag.empty()) tag = TagIn(lower, kAnswerWrappers);
    if (!tag.empty()) return "the tag " + tag;
  }
  return {};
}

std::string NormalizeProviderAnswer(std::string_view text) {
  std::string answer = NormalizeAnswerLines(text);
  WithoutChatTemplate(answer);
  answer = UnwrapAnswer(std::move(answer));
  WithoutChatterLines(answer);
  return UnwrapAnswer(UnwrapFences(answer));
}

std::string CleanProviderAnswer(std::string_view text) {
  std::string answer = StripTrailingNewlines(text);
  if (IsBlank(answer)) return answer;

  answer = NormalizeAnswerLines(answer);
  // The chat template's wrappers go first: a marker line in the reasoning of the channel form is no answer.
  WithoutChatTemplate(answer);
  if (IsBlank(answer)) return {};
  if (!CutAtTargetFileLine(answer)) {
    for (const TagPair& block : kReasoningBlocks) answer = StripTaggedBlocks(answer, block.open, block.close);
    answer = UnwrapAnswer(std::move(answer));
    WithoutChatterLines(answer);
    if (!CutAtTargetFileLine(answer)) answer = AfterLeadInPhrase(std::move(answer));
  }

  answer = StripTrailingNewlines(UnwrapAnswer(UnwrapFences(answer)));
  const size_t first = answer.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : answer.substr(first);
}

std::string AnswerFault(std::string_view answer, std::string_view prompt) {
  std::string tool = ToolCalledBy(answer);
  const std::string cleaned = CleanProviderAnswer(answer);
  if (tool.empty()) tool = ToolCalledBy(cleaned);
  if (!tool.empty()) return "a tool call (" + tool + ") instead of text";
  if (const size_t repeats = RepetitionLoopCount(cleaned); repeats > 0) {
    return "an answer caught in a repetition loop (one passage " + std::to_string(repeats) + " times in a row)";
  }
  if (EchoesPrompt(cleaned, prompt)) return "the prompt echoed back instead of an answer";
  size_t length = 0;
  if (const size_t at = FindTemplateToken(cleaned, 0, length); at != std::string::npos) {
    return "an answer still holding the chat-template token " + cleaned.substr(at, length);
  }
  return {};
}

}  // namespace velmaris
