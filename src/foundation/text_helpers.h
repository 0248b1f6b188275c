#pragma once
// Small stateless text and path helpers used everywhere. Text is bytes (UTF-8); case folding and trimming are
// ASCII-only (trimming removes spaces only). Positions are 1-based. Paths accept "\" and "/" as separators.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

// ---- text ----

std::string QuoteText(std::string_view text);
/// Local time as "MM-DD-YYYY HH:MM:SS".
std::string TimeStampText();
std::string UpperTrim(std::string_view text);
std::string YesNoText(bool flag);
std::string ChooseText(bool flag, std::string_view first, std::string_view second);
std::string StripTrailingNewlines(std::string_view text);
std::string TrimCharBothEnds(std::string_view text, char ch);
/// Replaces every occurrence of `search`; replaced text is never searched again. An empty search changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);
std::string TrimLine(std::string_view text);
std::string CsvSafeText(std::string_view text);
std::string SafeIdentifier(std::string_view text);
std::string PascalName(std::string_view text);
/// Field `n` (1-based) of the text split at `delimiter`; empty when out of range. For many fields of one text use
/// SplitFields.
std::string ParseField(std::string_view text, int n, char delimiter);
int CountLines(std::string_view text);
/// Line `n` (1-based) with every CR removed. For walking all lines use SplitLines (LineAt in a loop is quadratic).
std::string LineAt(std::string_view text, int n);
bool TextInList(std::string_view list, std::string_view item);
std::string NormalizeYesNo(std::string_view text, std::string_view default_text);
std::string PassFailWord(std::string_view text);
/// True for an ASCII letter, digit or underscore.
bool IsWordChar(char c);
/// Where `word` first stands in `text` at or after `from` not run into a neighbouring word character (an end of
/// `word` that is punctuation may touch anything); npos when nowhere or when `word` is empty.
size_t FindWholeWord(std::string_view text, std::string_view word, size_t from = 0);

/// Removes leading and trailing spaces (code 32) only.
std::string Trim(std::string_view text);
std::string_view TrimView(std::string_view text);
/// The text without a leading UTF-8 byte-order mark (EF BB BF), which some editors put before the first line.
std::string_view WithoutByteOrderMark(std::string_view text);
/// ASCII upper/lower-casing; other bytes stay as they are.
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);
/// Exact comparison after trimming and upper-casing both sides.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

/// All lines as LineAt gives them (lines 1..CountLines(text)), in one pass.
std::vector<std::string> SplitLines(std::string_view text);
/// The lines joined by CR LF, without a line break after the last.
std::string JoinCrLf(const std::vector<std::string>& lines);
/// A run's standard output, then its standard error from a line of its own: the first error line never runs on
/// from the last output line.
std::string JoinStreams(std::string_view out, std::string_view err);
/// Outside bytes (a program's output, a provider's answer) made safe to show on a terminal, in a log or a report:
/// every control character but tab, line feed and a carriage return before a line feed becomes a visible escape
/// ("\x1b" for ESC, "\x7f" for DEL, "\x0d" for a lone carriage return), a C1 control written in UTF-8 becomes
/// "\u0080".."\u009f", and a byte that is no part of valid UTF-8 becomes "\xNN". Valid UTF-8 text (accents, CJK)
/// stays as it is; a backslash is not escaped.
std::string EscapeControlBytes(std::string_view text);
/// A name or link target from outside (a file a program left, what its link points to) as one quoted item for a
/// report, a log or the terminal: in double quotes, on one line, with every control byte (tab and line breaks too),
/// C1 control, bidirectional control (U+202A..U+202E, U+2066..U+2069) and byte that is no UTF-8 shown as an escape
/// ("\x0a", "\u202e", "\xff"), and a backslash or double quote of the name doubled by a backslash ("\\", "\""), so
/// that nothing in the name can pass for an escape or a quote made here.
std::string QuotedItem(std::string_view text);
/// Appends the line and CR LF.
void AppendBufferLine(std::string& buffer, std::string_view line);
/// All fields as ParseField gives them (fields 1..n), in one pass; an empty text has one empty field.
std::vector<std::string> SplitFields(std::string_view text, char delimiter);

// ---- paths ----

/// Position of the last "\" or "/", 0 when there is none.
int LastBackslashPos(std::string_view text);
std::string ParentFolder(std::string_view path);
std::string FileNameOf(std::string_view path);
/// Root of everything the application writes (Config with the settings and libraries, Logs, Artifacts, Presets,
/// Build, Tests, TargetProjects). A configuration fixture producer's copy (FixtureProducerFolderRefusal) is its own
/// root. Otherwise VELMARIS_APP_ROOT overrides it; else the folder above a folder named "build" (any case) on the
/// executable's path, else the executable's folder. Never empty and never "/".
std::string AppRoot();
/// The variable that names the application root.
inline constexpr std::string_view kAppRootVariable = "VELMARIS_APP_ROOT";
/// Makes a relative VELMARIS_APP_ROOT absolute against the current folder, for this process and every child it
/// starts (children start in other folders and would otherwise find another root). False when the current folder
/// cannot be read or the variable not set; true when there was nothing to do.
bool AnchorAppRootVariable();
/// Why `folder` is no producer folder of a configuration fixture (a "ProducerClean" or "ProducerNegative" folder
/// in a Build/Tests/ReliabilityConfig_* tree, compared in any case with "/" or "\"); empty when it is one.
std::string FixtureProducerFolderRefusal(std::string_view folder);
std::string ResolveAppPath(std::string_view path);
std::string FileBulletList(std::string_view path);

/// The one join helper for paths on disk: `base`, "/", then `relative` with "\" turned into "/" and leading
/// separators dropped. An empty base gives the converted relative part; an empty relative part gives the base.
std::string JoinPath(std::string_view base, std::string_view relative);
/// A path text with every "\" turned into "/".
std::string ToDiskPath(std::string_view path);

namespace detail {
/// The application-root rule applied to a given executable folder (no environment override).
std::string AppRootFromExeFolder(std::string_view exe_folder);
/// Formats a local time as TimeStampText does.
std::string FormatTimeStamp(int year, int month, int day, int hour, int minute, int second);
}  // namespace detail

}  // namespace velmaris
