#pragma once
// Read-mostly views of the completion stage: the scheduler preview (which target the next preparation would
// choose and why), the protocol view of the todo dialog and the runtime status lines.

#include <string>
#include <string_view>

namespace velmaris {

/// The scheduler's preview, after bringing the completion workspace up to date (metadata sync, dependency order,
/// placeholders).
std::string SchedulerPreviewText();
/// The same preview of the completion workspace as it stands, writing nothing: while another run holds the project.
std::string ReadOnlySchedulerPreviewText();
std::string BuildCompletionProtocolView(bool errorsOnly);
/// The protocol around a scheduler preview the caller has just taken (the todo dialog shows the same preview above
/// the protocol, so one preview serves both panes).
std::string BuildCompletionProtocolView(bool errorsOnly, std::string_view schedulerPreview);
/// Five lines: primary language, preset, root family, active target and runtime state.
std::string CompletionRuntimeStatusText();

std::string ProtocolTailLines(std::string_view text, int count);
bool IsProtocolErrorLine(std::string_view line);
std::string FilterProtocolLines(std::string_view text, bool errorsOnly);
/// Appends a blank line (when the text is not empty), the title, a "-" line as long as the title and the body;
/// false without adding anything when the body is empty.
bool AppendProtocolSection(std::string& text, std::string_view title, std::string_view body);

}  // namespace velmaris
