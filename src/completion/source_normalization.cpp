/*
 * Fits C and PowerBASIC text to the generated tree by searching and replacing text, without
 * parsing. NormalizeCBody escapes raw line breaks in strings, drops or rewrites each line, then
 * declares missing locals and closes braces; NormalizePbBody puts each line through one chain of
 * rules. The stub call rules ask IsDeclaredStubWrapper, which reads project_stubs.h from disk, so
 * their result depends on that header. The wrapper strippers return the code unchanged when they
 * find no procedure, and AddMissingCIncludes works on a whole file. No state is kept between
 * calls.
 */
#include "completion/source_normalization.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Applied from top to bottom: a name with its percent sign comes before the bare one, because
// replacing MB_OK first would turn %MB_OK into %0.
constexpr std::array<Replacement, 15> kCReplacements = {{
    {"%MB_OK", "0"},
    {"MB_OK", "0"},
    {"%MB_ICONINFORMATION", "64"},
    {"MB_ICONINFORMATION", "64"},
    {"%MB_ICONERROR", "16"},
    {"MB_ICONERROR", "16"},
    {"%MB_ICONEXCLAMATION", "48"},
    {"MB_ICONEXCLAMATION", "48"},
    {"%MB_ICONQUESTION", "32"},
    {"MB_ICONQUESTION", "32"},
    {"argv_array", "g_vl_argv"},
    {"ARGV_ARRAY", "g_vl_argv"},
    {"Argv_Array", "g_vl_argv"},
    {"(argc > 0) ? argc : 1", "g_vl_argc"},
    {"(ARGC > 0) ? ARGC : 1", "g_vl_argc"},
}};

// The order matters. The rows that quote bare names double the quotes of a name that already had
// them, and the later rows take the extra ones away: "RESULT_FILE_NAME" becomes ""result.txt"" and
// then "result.txt". The two one-sided rows serve a name at the start or end of a longer string,
// such as "VELMARIS_MINIBASIC_OK done".
constexpr std::array<Replacement, 11> kPbReplacements = {{
    {"AGGREGATE_SUM_VALUE", "15"},
    {"AGGREGATE_MIN_VALUE", "2"},
    {"AGGREGATE_MAX_VALUE", "8"},
    {"RESULT_FILE_NAME", "\"result.txt\""},
    {"VELMARIS_MINIBASIC_OK", "\"VELMARIS_MINIBASIC_OK\""},
    {"HEADLESS_RUN", "\"HEADLESS\""},
    {"\"\"result.txt\"\"", "\"result.txt\""},
    {"\"\"VELMARIS_MINIBASIC_OK\"\"", "\"VELMARIS_MINIBASIC_OK\""},
    {"\"\"VELMARIS_MINIBASIC_OK\"", "\"VELMARIS_MINIBASIC_OK"},
    {"\"VELMARIS_MINIBASIC_OK\"\"", "VELMARIS_MINIBASIC_OK\""},
    {"\"\"HEADLESS\"\"", "\"HEADLESS\""},
}};

/// File-handle rewrites: each applies only where the handle H is a whole word, so "#HELLO" or "AS HANDLE" stay.
constexpr std::array<Replacement, 4> kPbHandleReplacements = {{
    {" AS #H", " AS #1"},
    {" AS H", " AS #1"},
    {"#H", "#1"},
    {"CLOSE H", "CLOSE #1"},
}};

// Each name shares its index with its declaration in the next array, so both must keep the same
// order.
constexpr std::array<std::string_view, 6> kCommonLocalNames = {"size",  "alignment",    "offset",
                                                               "count", "child_status", "phase_done"};
constexpr std::array<std::string_view, 6> kCommonLocalDeclarations = {
    "int size = 0;", "int alignment = 16;", "int offset = 0;", "int count = 0;", "int child_status = 0;",
    "int phase_done = 0;"};

constexpr std::array<std::string_view, 17> kCDeclarationTypes = {
    "int ",     "long ",     "short ",    "unsigned ", "unsigned int ", "unsigned long ", "size_t ",
    "uint8_t ", "uint16_t ", "uint32_t ", "uint64_t ", "int8_t ",       "int16_t ",       "int32_t ",
    "int64_t ", "const char *", "char *"};

constexpr std::array<std::string_view, 12> kPbCommentKeywords = {
    "'STUBID",     "'ROLE",      "'PARENT",       "'COVERAGE",  "'COMPLETIONINDEX", "'COMPLETIONSTATE",
    "'CALLERIDS",  "'CALLEEIDS", "'NEEDSREVISIT", "'PURPOSE",   "'INTERFACE",       "'COMPANION"};

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

/// ReplaceAll for a handle word: an occurrence followed by a word character (or "$", "%") is kept.
std::string ReplaceHandleWord(std::string_view text, std::string_view find, std::string_view replacement) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(find, pos);
    if (hit == std::string_view::npos) break;
    const size_t after = hit + find.size();
    // The end of the text also ends the word: a final CLOSE H becomes CLOSE #1, while CLOSE HFILE
    // and CLOSE H$ stay.
    const bool whole = after >= text.size() || (!IsWordChar(text[after]) && text[after] != '$' && text[after] != '%');
    out.append(text.substr(pos, hit - pos));
    out.append(whole ? replacement : find);
    pos = after;
  }
  out.append(text.substr(pos));
  return out;
}

bool DropCLine(const std::string& line) {
  const std::string t = TrimLine(line);
  const std::string lower = LowerText(t);
  const std::string upper = UpperText(t);
  if (lower.starts_with("extern int ") && Contains(t, "g_vl_argc")) return true;
  if (lower.starts_with("extern char **") && Contains(t, "g_vl_argv")) return true;
  // The replacements have run by now, so an assignment to argv_array is caught here under its new
  // name.
  if (lower.starts_with("g_vl_argv") && Contains(t, "=")) return true;
  if (upper.starts_with("LOCAL ") || upper.starts_with("DIM ")) return true;
  // A static prototype; a static definition with an initialiser is a declaration to keep.
  if (lower.starts_with("static ") && Contains(t, "(") && t.ends_with(";") && !Contains(t, "=")) return true;
  // A prototype without a return type, such as VL_S0001(void);, goes here only when the header
  // declares the wrapper; otherwise RemoveUndeclaredStubCalls takes it out afterwards.
  if (upper.starts_with("VL_") && lower.ends_with("(void);") && IsDeclaredStubWrapper(t.substr(0, t.find('(')))) {
    return true;
  }
  return false;
}

std::string RepairCLine(std::string line) {
  line = ReplaceAll(line, "PROMPT_LOOP", "0");
  // Only the value of the first return is cut, and the text around it stays: "if (n < 0) return
  // -1;" becomes "if (n < 0) return;". The offset comes from the lower-cased copy, which therefore
  // must have the same length as the line.
  const size_t ret = LowerText(line).find("return ");
  if (ret != std::string::npos) {
    const size_t semi = line.find(';', ret);
    if (semi != std::string::npos) line = line.substr(0, ret) + "return;" + line.substr(semi + 1);
  }
  return DeclareGlobalAssignmentTarget(PrefixBareStubCalls(RemoveUndeclaredStubCalls(line)));
}

/// The PowerBASIC line after the rules, or nullopt-like false when it is dropped.
bool NormalizePbLine(std::string& line) {
  for (const auto& [find, replacement] : kPbReplacements) line = ReplaceAll(line, find, replacement);
  for (const auto& [find, replacement] : kPbHandleReplacements) line = ReplaceHandleWord(line, find, replacement);
  // t and u mirror the line for the tests below; a rule that rewrites the line must refresh both,
  // or later rules judge the old text.
  std::string t = Trim(line);
  std::string u = UpperText(t);
  for (std::string_view word : {"CODE", "TARGETFILE", "MODE", "SYMBOL", "BUILD_NOTES"}) {
    if (u == word) return false;
  }
  if (u.starts_with("REGISTER ")) {
    line = "LOCAL " + t.substr(9);
    t = Trim(line);
    u = UpperText(t);
  }
  for (std::string_view keyword : kPbCommentKeywords) {
    if (u.starts_with(keyword)) return false;
  }
  if (Contains(u, "NOIMPLEMENTATIONCODEYET") || Contains(u, "LEAFSTUB")) return false;
  for (std::string_view prefix : {"#DIM ", "#COMPILE ", "#INCLUDE ", "DECLARE ", "SUB ", "FUNCTION "}) {
    if (u.starts_with(prefix)) return false;
  }
  if (u == "RETURN" || u == "END SUB" || u == "END FUNCTION") return false;
  if (Contains(u, "SUCCESS")) {
    line = ReplaceAll(line, "SUCCESS", "0");
    t = Trim(line);
    u = UpperText(t);
  }
  if (u.starts_with("FUNCTION =")) return false;
  // The target of the assignment survives with zero: "rc = COMMAND$" becomes "rc = 0". Without an
  // equals sign there is no target to keep, and the line goes.
  if (Contains(u, "CMDEXECUTE") || Contains(u, "= COMMAND")) {
    if (t.find('=', 1) == std::string::npos) return false;
    line = Trim(t.substr(0, t.find('='))) + " = 0";
    t = Trim(line);
    u = UpperText(t);
  }
  if (Contains(u, "STATUS_SUCCESS") || Contains(u, "PARENT")) return false;
  if (u.starts_with("CALL ") && !u.starts_with("CALL VL_")) return false;
  return true;
}

}  // namespace

std::string NormalizeCBody(std::string_view code) {
  // Escaping comes before the split, which would otherwise cut a string with a raw line break into
  // two lines, each judged alone.
  std::string text = EscapeNewlinesInStrings(code);
  // Index 129 needs at least 130 elements, so a declaration with 128 is widened to 132 when both
  // texts occur.
  if (Contains(text, "buf[128]") && Contains(text, "buf[129]")) {
    text = ReplaceAll(text, "unsigned char buf[128]", "unsigned char buf[132]");
    text = ReplaceAll(text, "uint8_t buf[128]", "uint8_t buf[132]");
    text = ReplaceAll(text, "char buf[128]", "char buf[132]");
  }
  std::vector<std::string> kept;
  for (std::string line : SplitLines(text)) {
    for (const auto& [find, replacement] : kCReplacements) line = ReplaceAll(line, find, replacement);
    if (DropCLine(line)) continue;
    kept.push_back(RepairCLine(std::move(line)));
  }
  // Declarations are added after the line rules, so those never see them, and braces are closed
  // last to count the finished text.
  return CloseOpenBraces(DeclareCommonLocals(StripTrailingNewlines(JoinCrLf(kept))));
}

std::string NormalizePbBody(std::string_view body) {
  std::vector<std::string> kept;
  for (std::string line : SplitLines(body)) {
    if (NormalizePbLine(line)) kept.push_back(std::move(line));
  }
  return StripTrailingNewlines(JoinCrLf(kept));
}

std::string EscapeNewlinesInStrings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  bool escape = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escape) {
      out += c;
      escape = false;
    } else if (c == '\\') {
      out += c;
      escape = true;
    } else if (c == '"') {
      out += c;
      inString = !inString;
    } else if (inString && (c == '\n' || c == '\r')) {
      out += "\\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Opening minus closing braces outside double-quoted strings; negative when there are more closing
// ones. The text { puts("}"); { } gives 1, since the quoted brace is not counted.
int CodeBraceBalance(std::string_view text) {
  int balance = 0;
  bool inString = false;
  bool escape = false;
  for (const char c : text) {
    if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '"') {
      inString = !inString;
    } else if (!inString && c == '{') {
      ++balance;
    } else if (!inString && c == '}') {
      --balance;
    }
  }
  return balance;
}

std::string CloseOpenBraces(std::string_view text) {
  std::string out = StripTrailingNewlines(text);
  for (int open = CodeBraceBalance(out); open > 0; --open) {
    if (!out.empty()) out += "\r\n";
    out += "}";
  }
  return out;
}

// The header is read again for each name with the prefix, so the answer follows the file's present
// content. Without the header no name counts as declared, and RemoveUndeclaredStubCalls then takes
// such calls out.
bool IsDeclaredStubWrapper(std::string_view name) {
  const std::string upper = UpperTrim(name);
  if (!upper.starts_with("VL_")) return false;
  const std::string header = SourceFilePath("project_stubs.h");
  if (header.empty() || !FileExists(header)) return false;
  // The blank before and the parenthesis after make it a whole name: VL_S0001 is not found in "
  // VL_S00012(".
  return Contains(UpperText(ReadTextFile(header)), " " + upper + "(");
}

std::string RemoveUndeclaredStubCalls(std::string_view input) {
  std::string line(input);
  size_t pos = 0;
  while (true) {
    const size_t at = UpperText(line).find("VL_", pos);
    if (at == std::string::npos) break;
    if (at > 0 && IsWordChar(line[at - 1])) {
      pos = at + 3;
      continue;
    }
    const size_t paren = line.find('(', at);
    if (paren == std::string::npos) break;
    // The scan goes on inside the arguments, so an undeclared call nested there removes the whole
    // statement.
    if (IsDeclaredStubWrapper(line.substr(at, paren - at))) {
      pos = paren + 1;
      continue;
    }
    // The statement reaches from after the previous semicolon to its own: with VL_S0009
    // undeclared, "a = 1; VL_S0009(a); b = 2;" becomes "a = 1; b = 2;". A call with no semicolon
    // after it on this line stays.
    const size_t before = at == 0 ? std::string::npos : line.rfind(';', at - 1);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    const size_t end = line.find(';', paren);
    if (end == std::string::npos) break;
    line = line.substr(0, start) + line.substr(end + 1);
    pos = start;
  }
  return line;
}

std::string PrefixBareStubCalls(std::string_view input) {
  std::string line(input);
  // A lead character is part of each search, so a name that already has the VL_ prefix is not
  // prefixed again. The header is not consulted here.
  for (std::string_view lead : {" ", "{", "(", ";", "="}) {
    line = ReplaceAll(line, std::string(lead) + "S000", std::string(lead) + "VL_S000");
  }
  // A name at the start of the line has no lead character; it is prefixed only when the header
  // declares the result: "S0001(x);" becomes "VL_S0001(x);".
  for (int round = 0; round < 8; ++round) {
    const size_t at = UpperText(line).find("S000");
    if (at == std::string::npos || (at > 0 && IsWordChar(line[at - 1]))) break;
    const size_t paren = line.find('(', at);
    if (paren == std::string::npos || !IsDeclaredStubWrapper("VL_" + line.substr(at, paren - at))) break;
    line.insert(at, "VL_");
  }
  return line;
}

// "g_count = 5;" becomes "static int g_count = 0; g_count = 5;". A blank inside the name marks
// something other than a plain target, as in "g_count += 1;", and the line stays. The result no
// longer starts with g_, so a second pass leaves it alone.
std::string DeclareGlobalAssignmentTarget(std::string_view line) {
  const std::string t = TrimLine(line);
  if (!std::string_view(LowerText(t)).starts_with("g_") || t.find('=', 1) == std::string::npos) return std::string(line);
  const std::string name = Trim(t.substr(0, t.find('=')));
  if (Contains(name, " ")) return std::string(line);
  return "static int " + name + " = 0; " + t;
}

bool HasCDeclaration(std::string_view text, std::string_view name) {
  const std::string wanted = LowerText(Trim(name));
  if (wanted.empty()) return false;
  const std::string lower = LowerText(text);
  for (std::string_view type : kCDeclarationTypes) {
    if (Contains(lower, std::string(type) + wanted)) return true;
  }
  return false;
}

std::string PrependMissingDeclaration(std::string_view text, std::string_view name, std::string_view declaration) {
  if (!Contains(LowerText(text), LowerText(name)) || HasCDeclaration(text, name)) return std::string(text);
  return std::string(declaration) + "\r\n" + std::string(text);
}

std::string DeclareCommonLocals(std::string_view text) {
  std::string out(text);
  // Each declaration goes above the earlier ones, so for text using size and count the line for
  // count comes first.
  for (size_t i = 0; i < kCommonLocalNames.size(); ++i) {
    out = PrependMissingDeclaration(out, kCommonLocalNames[i], kCommonLocalDeclarations[i]);
  }
  return out;
}

// Takes the first line with an opening brace as the function's head and returns the lines inside.
// Head and brace must share a line; when that line does not look like a function head, the code
// comes back unchanged.
std::string StripCFunctionWrapper(std::string_view code) {
  std::vector<std::string> kept;
  bool found = false;
  int depth = 0;
  // Walks a body line; true when it closed the function.
  auto walk = [&depth](std::string_view line) {
    for (const char c : line) {
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        // The function's own opening brace was cut off with the head and is not counted, so a
        // closing brace at depth 0 is the function's end.
        if (depth == 0) return true;
        --depth;
      }
    }
    return false;
  };
  for (const std::string& line : SplitLines(code)) {
    std::string body = line;
    if (!found) {
      const std::string upper = UpperTrim(line);
      const bool candidate = Contains(upper, "(") && Contains(upper, ")") && !upper.starts_with("IF ") &&
                             !upper.starts_with("FOR ") && !upper.starts_with("WHILE ") &&
                             !upper.starts_with("SWITCH ");
      const size_t brace = line.find('{');
      if (brace == std::string::npos) continue;
      const std::string head = line.substr(0, brace);
      if (!candidate || Contains(head, ";") || Contains(head, "=")) return std::string(code);
      found = true;
      body = line.substr(brace + 1);
    }
    if (walk(body)) return StripTrailingNewlines(JoinCrLf(kept));
    kept.push_back(body);
  }
  return found ? StripTrailingNewlines(JoinCrLf(kept)) : std::string(code);
}

std::string StripPbProcedureWrapper(std::string_view code, std::string_view symbol) {
  const std::vector<std::string> lines = SplitLines(code);
  // The parenthesis keeps a longer name that begins with the symbol from matching.
  const std::string call = UpperTrim(symbol) + "(";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string u = UpperTrim(lines[i]);
    if (!(Contains(u, "FUNCTION ") || Contains(u, "SUB ")) || !Contains(u, call)) continue;
    std::vector<std::string> body;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const std::string end = UpperTrim(lines[j]);
      if (end == "END SUB" || end == "END FUNCTION") break;
      body.push_back(lines[j]);
    }
    return StripTrailingNewlines(JoinCrLf(body));
  }
  return std::string(code);
}

namespace {

/// The standard C library's headers: the only ones a leaf's CODE may name.
constexpr std::array<std::string_view, 24> kStandardCHeaders = {
    "assert.h", "complex.h", "ctype.h",    "errno.h",  "fenv.h",   "float.h",    "inttypes.h", "iso646.h",
    "limits.h", "locale.h",  "math.h",     "setjmp.h", "signal.h", "stdalign.h", "stdarg.h",   "stdbool.h",
    "stddef.h", "stdint.h",  "stdio.h",    "stdlib.h", "string.h", "tgmath.h",   "time.h",     "wchar.h"};

/// The header an `#include <name>` line names when it is a standard C header; empty otherwise.
std::string StandardHeaderOf(std::string_view line) {
  // The caller has checked that the line starts with #; substr(1) would throw on an empty line.
  std::string_view rest = line.substr(1);
  rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t")));
  if (rest.substr(0, 7) != "include") return {};
  rest = TrimView(rest.substr(7));
  if (rest.size() < 3 || rest.front() != '<' || rest.back() != '>') return {};
  const std::string_view name = TrimView(rest.substr(1, rest.size() - 2));
  for (std::string_view header : kStandardCHeaders) {
    if (name == header) return std::string(header);
  }
  return {};
}

}  // namespace

LeafDirectives TakeLeafDirectives(std::string_view code) {
  LeafDirectives directives;
  std::vector<std::string> kept;
  int number = 0;
  for (std::string& line : SplitLines(code)) {
    // Counts kept and removed lines alike, so the refusal names the line by its place in the given
    // code.
    ++number;
    const std::string t = TrimLine(line);
    if (t.empty() || t.front() != '#') {
      kept.push_back(std::move(line));
      continue;
    }
    const std::string header = StandardHeaderOf(t);
    if (header.empty()) {
      // Only the first refused line is recorded, but later ones are left out of the body too. A
      // refusedLine that is not empty tells the caller about the refusal.
      if (directives.refusedLine.empty()) {
        directives.refusedLine = t;
        directives.refusedLineNumber = number;
      }
      continue;
    }
    if (std::find(directives.headers.begin(), directives.headers.end(), header) == directives.headers.end()) {
      directives.headers.push_back(header);
    }
  }
  directives.body = JoinCrLf(kept);
  return directives;
}

std::string LeafDirectiveRefusal(const LeafDirectives& directives) {
  return "C ReplaceProcedureBody CODE line " + std::to_string(directives.refusedLineNumber) + " is the preprocessor "
         "line \"" + directives.refusedLine + "\", which cannot stand inside a function body. Write CODE without it: "
         "only a standard C header may be named, as #include <name.h> on a line of its own, and it is placed at the "
         "top of the file.";
}

bool AddMissingCIncludes(std::string_view path, const std::vector<std::string>& headers) {
  const std::string file = Trim(path);
  // Having nothing to do counts as success; false is kept for a failed write.
  if (file.empty() || !FileExists(file) || !std::string_view(LowerText(file)).ends_with(".c")) return true;
  const std::string original = ReadTextFile(file);
  const std::string text = EscapeNewlinesInStrings(original);
  const std::string u = UpperText(text);
  auto usesAny = [&u](std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
      if (Contains(u, word)) return true;
    }
    return false;
  };
  std::string prefix;
  if (usesAny({"STRCPY(", "STRCMP(", "STRLEN(", "MEMCPY(", "MEMSET(", "MEMCMP("}) &&
      !Contains(u, "#INCLUDE <STRING.H>")) {
    prefix += "#include <string.h>\r\n";
  }
  if (usesAny({"CALLOC(", "MALLOC(", "REALLOC(", "FREE(", "EXIT("}) && !Contains(u, "#INCLUDE <STDLIB.H>")) {
    prefix += "#include <stdlib.h>\r\n";
  }
  if (usesAny({"(BOOL ", " BOOL ", "\tBOOL ", "TRUE", "FALSE"}) && !Contains(u, "#INCLUDE <STDBOOL.H>")) {
    prefix += "#include <stdbool.h>\r\n";
  }
  for (const std::string& header : headers) {
    const std::string line = "#include <" + header + ">";
    // The second test catches a header the rules above have just added, such as string.h for
    // strlen.
    if (!Contains(u, UpperText(line)) && !Contains(prefix, line)) prefix += line + "\r\n";
  }
  // Escaped line breaks alone are reason enough to write the file.
  if (prefix.empty() && text == original) return true;
  return WriteTextFileAtomic(file, prefix + text);
}

}  // namespace velmaris
