/*
 * Turns the stub registry into a C source tree: a header of prototypes, main.c, the coordinator,
 * category files, infrastructure.c and files named by the rows. RenderCStubSourceTree walks the
 * rows, keeps function bodies that already hold code and writes a comment block for the rest.
 * Meanwhile a CRenderPass, reached through ActivePass, supplies the registry and cached file
 * texts; without one the same helpers read the disk. Old bodies must be read before their files
 * are replaced or deleted. WriteCSourceFile may split a file into numbered parts, which
 * ReadSplitFileText joins again, and ValidateGeneratedCSource checks the written result.
 */
#include "stubs/c_stub_renderer.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "stubs/source_tree.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kInfrastructure = "infrastructure.c";
constexpr std::string_view kIncludeLines =
    "#include <stdio.h>\r\n#include <stdint.h>\r\n#include \"project_stubs.h\"\r\n";
// 60 KB, the last resort when neither the caller nor the settings give a positive limit.
constexpr int64_t kDefaultSizeLimit = 61440;

// Names are kept in lower case because owner names are lowered before they are compared with them.
struct CategoryFile {
  std::string_view name;
  std::string_view firstLine;
};
constexpr std::array<CategoryFile, 4> kCategoryFiles = {{{"features.c", "/* Feature stubs */"},
                                                         {"commands.c", "/* Command stubs */"},
                                                         {"flow.c", "/* Flow stubs */"},
                                                         {"subsystems.c", "/* Subsystem stubs */"}}};



bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIdentifierChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_'; }

// Holds none of "void ", "int " or "static ". SplitPoint relies on this to find where the
// functions begin, and WriteOwnerSourceOrRemove to recognise a buffer that received no stub.
std::string Preamble(std::string_view firstLine) {
  return std::string(firstLine) + std::string(kCrLf) + std::string(kIncludeLines) + std::string(kCrLf);
}

std::string FileBase(std::string_view fileName) {
  const size_t dot = fileName.find('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

// Pads to two digits: base "flow" gives flow_03.c for 3 and flow_12.c for 12. IsPartOf and the
// readers depend on this form.
std::string PartName(std::string_view base, int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return std::string(base) + "_" + digits + ".c";
}

// True for <base>_<digits>.c with at least two digits: a split part of <base>.c, never <base>_parser.c.
bool IsPartOf(std::string_view name, std::string_view base) {
  // The five extra characters are the underscore, two digits and ".c", the shortest part suffix.
  // For flow_01.c and base "flow" the digits below are 9 - 4 - 3 = 2 characters long.
  if (name.size() < base.size() + 5 || name.substr(0, base.size()) != base || name[base.size()] != '_') return false;
  if (!name.ends_with(".c")) return false;
  const std::string_view digits = name.substr(base.size() + 1, name.size() - base.size() - 3);
  if (digits.size() < 2) return false;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Where the size-limited writer splits a text: the first "void " at a line start, else the first "void ".
size_t SplitPoint(std::string_view text) {
  // The added 2 steps over the line break, so the break stays with the preamble and the second
  // half begins at "void".
  const size_t atLine = text.find("\r\nvoid ");
  if (atLine != std::string_view::npos) return atLine + 2;
  return text.find("void ");
}

// A source text with the positions of every identifier that is directly followed by "(", built once, so that
// looking up many function bodies in one large file stays linear.
class SourceText {
 public:
  explicit SourceText(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

  // Returns the text between the braces of the first occurrence that looks like a definition, or
  // an empty string. The index holds identifier characters only, so a name with any other
  // character goes through the plain search instead.
  std::string Body(std::string_view name) const {
    if (name.empty()) return {};
    for (char c : name) {
      if (!IsIdentifierChar(c)) return BodyBySearch(name);
    }
    BuildIndex();
    const auto found = calls_.find(std::string(name));
    if (found == calls_.end()) return {};
    // Positions are in text order. A prototype such as "f(void);" meets its ";" before any "{" and
    // is passed over, so the search goes on to the definition further down.
    for (size_t at : found->second) {
      size_t brace = 0;
      const int outcome = BodyAfter(at + name.size() + 1, brace);
      if (outcome == 0) continue;
      return outcome < 0 ? std::string() : BodyFrom(brace);
    }
    return {};
  }

 private:
  // 1 with the "{" position when a "{" comes before any ";", 0 when not (try the next occurrence), -1 when the
  // braces do not close.
  int BodyAfter(size_t from, size_t& brace) const {
    const size_t open = text_.find('{', from);
    const size_t semicolon = text_.find(';', from);
    if (open == std::string::npos || (semicolon != std::string::npos && semicolon < open)) return 0;
    brace = open;
    return 1;
  }

  // Counts nesting from the opening brace: for "{a{b}c}" the depth goes 1, 2, 1, 0 and the result
  // is "a{b}c". Braces that do not close give an empty string. The line break after the opening
  // brace stays in the result.
  std::string BodyFrom(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < text_.size(); ++i) {
      if (text_[i] == '{') ++depth;
      if (text_[i] == '}' && --depth == 0) return StripTrailingNewlines(text_.substr(open + 1, i - open - 1));
    }
    return {};
  }

  std::string BodyBySearch(std::string_view name) const {
    const std::string needle = std::string(name) + "(";
    for (size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) {
      size_t brace = 0;
      if (BodyAfter(at + needle.size(), brace) == 1) return BodyFrom(brace);
    }
    return {};
  }

  // Runs on the first lookup only. It records whole identifiers, so looking up "Run" does not hit
  // "PreRun(", and a name separated from its "(" by a blank is not recorded.
  void BuildIndex() const {
    if (indexed_) return;
    indexed_ = true;
    size_t i = 0;
    while (i < text_.size()) {
      if (!IsIdentifierChar(text_[i])) {
        ++i;
        continue;
      }
      const size_t start = i;
      while (i < text_.size() && IsIdentifierChar(text_[i])) ++i;
      if (i < text_.size() && text_[i] == '(') calls_[text_.substr(start, i - start)].push_back(start);
    }
  }

  // Does not change after construction; the positions in calls_ would otherwise point to the wrong
  // places.
  std::string text_;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string, std::vector<size_t>> calls_;
};

// The render pass cache (see the header).
struct CRenderPass {
  // CChildProcedureName recognises this text by its address, so it must stay in place while the
  // pass is active.
  std::string registryText;
  std::unique_ptr<StubRegistryIndex> index;
  bool familyC = true;
  bool linker32 = false;
  bool productive = false;
  std::unique_ptr<SourceText> infrastructure;  // the text from before the pass
  std::string declaration;                     // of the stub being rendered
  // Keyed by path and filled on first use. An entry is not refreshed when the file is rewritten
  // later in the pass, so lookups keep seeing the text as first read.
  std::unordered_map<std::string, std::unique_ptr<SourceText>> files;
  // The pointers lead into the rows held by index, which therefore has to stay unchanged while
  // this map is in use.
  std::unordered_map<std::string, const std::string*> rowByCName;
  bool cNamesBuilt = false;
};

// Hands out a reference so that PassScope can set the pointer. Null means no pass is running and
// the helpers go to the disk.
CRenderPass*& ActivePass() {
  static CRenderPass* pass = nullptr;
  return pass;
}

// Installs the pass cache for one render pass and empties it when the pass ends.
class PassScope {
 public:
  // Stores only the address, so the pass must outlive the scope. Scopes do not nest: the end of an
  // inner one would set the pointer to null for the outer one too.
  explicit PassScope(CRenderPass& pass) { ActivePass() = &pass; }
  ~PassScope() {
    ActivePass() = nullptr;
    SetRenderPassDescription("");
  }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;
};

// The text of the file at `path` followed by its parts <base>_01.c, <base>_02.c, ... in the same folder; a part
// after the first loses its preamble when it repeats the first part's.
std::string ReadSplitFileText(std::string_view path) {
  if (Trim(path).empty()) return {};
  std::string text = ReadTextFile(path);
  const std::string folder = ParentFolder(path);
  const std::string base = FileBase(FileNameOf(path));
  std::string firstPreamble;
  for (int number = 1;; ++number) {
    const std::string partPath = JoinPath(folder, PartName(base, number));
    // Reading ends at the first gap in the numbering: with parts _01 and _03 present, only _01 is
    // joined.
    if (!FileExists(partPath)) break;
    std::string part = ReadTextFile(partPath);
    // WriteCSourceFile repeats the preamble in each part. The first part keeps its copy and an
    // identical one is cut from later parts, so the joined text does not repeat the includes; a
    // differing preamble stays.
    const size_t split = SplitPoint(part);
    if (split != std::string::npos) {
      const std::string preamble = part.substr(0, split);
      if (number == 1) {
        firstPreamble = preamble;
      } else if (preamble == firstPreamble) {
        part.erase(0, split);
      }
    }
    // Makes the next part start on a new line, which the search for "void " at a line start needs.
    if (!text.empty() && !text.ends_with(kCrLf)) text.append(kCrLf);
    text += part;
  }
  return text;
}

std::string ReadRawCSourceText(std::string_view fileName) {
  const std::string path = SourceFilePath(fileName);
  return path.empty() ? std::string() : ReadSplitFileText(path);
}

// The file's text as a SourceText: from the pass cache (read once per pass) or from disk.
const SourceText& SourceOf(std::string_view path, std::unique_ptr<SourceText>& holder) {
  CRenderPass* pass = ActivePass();
  if (pass != nullptr) {
    // Infrastructure lookups get the text saved before the pass began. When that text is empty,
    // the lookup falls through to the per-path cache.
    if (path.ends_with(kInfrastructure) && pass->infrastructure && !pass->infrastructure->text().empty()) {
      return *pass->infrastructure;
    }
    std::unique_ptr<SourceText>& cached = pass->files[std::string(path)];
    if (!cached) cached = std::make_unique<SourceText>(ReadSplitFileText(path));
    return *cached;
  }
  holder = std::make_unique<SourceText>(ReadSplitFileText(path));
  return *holder;
}

bool IsLinker32() {
  const CRenderPass* pass = ActivePass();
  return pass != nullptr ? pass->linker32 : IsLinker32Target();
}

bool IsFamilyC() {
  const CRenderPass* pass = ActivePass();
  return pass != nullptr ? pass->familyC : ActiveSourceFamily() == "C";
}

// Takes no notice of string literals, which is enough for CBodyHasCode: puts("a//b"); shrinks to
// puts("a, and that still counts as code.
std::string RemoveComments(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    if (body.compare(i, 2, "//") == 0) {
      while (i < body.size() && body[i] != '\n') ++i;
    } else if (body.compare(i, 2, "/*") == 0) {
      const size_t end = body.find("*/", i + 2);
      i = end == std::string_view::npos ? body.size() : end + 2;
    } else {
      out.push_back(body[i++]);
    }
  }
  return out;
}

std::string RowRegistryText() {
  const CRenderPass* pass = ActivePass();
  return pass != nullptr ? pass->registryText : ReadTextFile(StubRegistryPath());
}

enum class OwnerKind { Category, StubIdFile, OwnOwner, Infrastructure };

// The order of the tests matters: a name like s000012_x.c also ends in ".c" and would otherwise be
// treated as a file of its own. A blank owner, or one without ".c", falls to infrastructure.c.
OwnerKind KindOfOwner(std::string_view owner) {
  const std::string lower = LowerText(Trim(owner));
  for (const CategoryFile& category : kCategoryFiles) {
    if (lower == category.name) return OwnerKind::Category;
  }
  if (HasStubIdFilePrefix(lower)) return OwnerKind::StubIdFile;
  if (lower.ends_with(".c") && lower != kInfrastructure) return OwnerKind::OwnOwner;
  return OwnerKind::Infrastructure;
}

void DeleteMatchingSourceFiles(bool (*matches)(std::string_view)) {
  const std::string folder = SourceFolder();
  if (folder.empty()) return;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::File && matches(entry.name)) RemoveFile(JoinPath(folder, entry.name));
  }
}

// Keeps each distinct line once. A repeated prototype would raise the prototype count above the
// definition count and fail the validation.
void AddHeaderLine(std::string& header, std::unordered_set<std::string>& present, const std::string& line) {
  if (present.insert(line).second) header += line + std::string(kCrLf);
}

// The fallback name lets main.c and coordinator.c agree on a root function even when the registry
// has no S000001 row.
std::string RootProcedureNameOf(const std::vector<std::string>& rows) {
  for (const std::string& row : rows) {
    if (UpperTrim(StubRegistryField(row, kStubIdColumn)) == "S000001") return CStubProcedureName(row);
  }
  return "VL_S000001_ProjectCoordinator";
}

// Defines the two globals that project_stubs.h declares extern. Its main function does not start
// with a VL_ name, so the validation leaves it out of the definition count.
std::string MainText(const std::string& root) {
  return "/* Generated MinGW32 root source */\r\n" + std::string(kIncludeLines) +
         "\r\nint g_vl_argc = 0;\r\nchar **g_vl_argv = 0;\r\n\r\nint main(int argc, char **argv) {\r\n"
         "    g_vl_argc = argc;\r\n    g_vl_argv = argv;\r\n    return " +
         root + "(argc, argv);\r\n}\r\n";
}

// IsCoordinatorProductive searches for the "implementation is pending" sentence, so the wording
// here and the marker there must change together.
std::string CoordinatorSkeleton(const std::string& root) {
  return "/* Generated MinGW coordinator source */\r\n" + std::string(kIncludeLines) + "\r\nint " + root +
         "(int argc, char **argv) {\r\n    (void)argc;\r\n    (void)argv;\r\n"
         "    /* Root coordinator implementation is pending. */\r\n    return 0;\r\n}\r\n";
}

// The text without its C comments, so that a name listed in a comment block (a coordinator's "CALL child();"
// lines) does not count as already defined or called. String literals are kept as they are.
std::string WithoutCComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Copies a literal whole, so a comment mark inside quotes does not start a comment. A
    // backslash skips the character after it, and the min below keeps an unclosed literal within
    // the text.
    if (c == '"' || c == '\'') {
      const size_t start = i;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
      }
      out.append(text.substr(start, std::min(i + 1, text.size()) - start));
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      // The blank put in place of the comment keeps the words on either side from joining. The
      // index stops on the closing slash, and the loop's own increment moves past it.
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 1;
      out.push_back(' ');
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      if (i < text.size()) out.push_back('\n');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Accepts "s", six digits, an underscore and at least one more character, in either case:
// S000012_x.c passes, while s00012_x.c fails because position 7 holds no underscore.
bool HasStubIdFilePrefix(std::string_view fileName) {
  const std::string name = LowerText(Trim(fileName));
  if (name.size() < 9 || name[0] != 's' || name[7] != '_') return false;
  for (size_t i = 1; i <= 6; ++i) {
    if (!IsDigit(name[i])) return false;
  }
  return true;
}

bool IsNumberedCFileName(std::string_view fileName) {
  const std::string name = LowerText(Trim(fileName));
  return name.size() >= 7 && IsDigit(name[0]) && IsDigit(name[1]) && name[2] == '_' && name.ends_with(".c");
}

// Prepares registry text for use inside a C comment. Comment marks are broken up by a blank so
// that a value does not end the block early, and line breaks become blanks so that each value
// stays on one line. Text over 260 characters is cut there and gets three dots.
std::string CommentSafeText(std::string_view text) {
  std::string safe = ReplaceAll(ReplaceAll(ReplaceAll(text, "*/", "* /"), "/*", "/ *"), "```", "");
  std::string collapsed;
  collapsed.reserve(safe.size());
  for (char c : safe) {
    const char mapped = (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    if (mapped == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed.push_back(mapped);
  }
  collapsed = Trim(collapsed);
  if (collapsed.size() > 260) collapsed = collapsed.substr(0, 260) + "...";
  return collapsed;
}

// In a C project for the 32-bit linker target, a stub other than the root takes its name from
// ChildProcedureName. The root, other targets and a blank child name use the form VL_id_name.
// Definitions, prototypes and CALL lines share this function, so they agree on the name.
std::string CStubProcedureName(std::string_view row) {
  const std::string idToken = CIdentifierToken(StubRegistryField(row, kStubIdColumn));
  const std::string stubName = StubRegistryField(row, kStubNameColumn);
  if (IsFamilyC() && idToken != "S000001" && IsLinker32()) {
    std::string child = ChildProcedureName(stubName);
    if (!Trim(child).empty()) return child;
  }
  return "VL_" + idToken + "_" + CIdentifierToken(stubName);
}

std::string CChildProcedureName(std::string_view registryText, std::string_view stubId) {
  const CRenderPass* pass = ActivePass();
  // Inside a pass the registry text is the cached one (the same bytes), so the index answers.
  if (pass != nullptr && registryText.data() == pass->registryText.data()) {
    const std::string* row = pass->index->Find(stubId);
    return row ? CStubProcedureName(*row) : std::string();
  }
  const std::string wanted = UpperTrim(stubId);
  for (const std::string& row : StubRegistryDataRows(registryText)) {
    if (UpperTrim(StubRegistryField(row, kStubIdColumn)) == wanted) return CStubProcedureName(row);
  }
  return {};
}

// Uses the row's interface text as the declaration when it is a plain C one, and "void name(void)"
// otherwise. The name must follow the return type after exactly one blank, which puts it at offset
// 4 after "int" and 5 after "void".
std::string CStubDeclaration(std::string_view row, std::string_view procedureName) {
  const std::string interface = Trim(StubRegistryField(row, kInterfaceSummaryColumn));
  const std::string upper = UpperText(interface);
  const size_t at = upper.find(UpperText(procedureName) + "(");
  const bool plain = (upper.starts_with("VOID ") || upper.starts_with("INT ")) && Contains(interface, "(") &&
                     Contains(interface, ")") && !Contains(interface, "`") && (at == 4 || at == 5);
  return plain ? interface : "void " + std::string(procedureName) + "(void)";
}

std::string CDeclarationForName(std::string_view procedureName) {
  const std::string wanted = UpperTrim(procedureName);
  CRenderPass* pass = ActivePass();
  if (pass != nullptr) {
    if (!pass->cNamesBuilt) {
      pass->cNamesBuilt = true;
      for (const std::string& row : pass->index->rows()) {
        // emplace keeps the first row when two rows give the same name, which matches the scan
        // used without a pass.
        pass->rowByCName.emplace(UpperTrim(CStubProcedureName(row)), &row);
      }
    }
    const auto found = pass->rowByCName.find(wanted);
    if (found != pass->rowByCName.end()) return CStubDeclaration(*found->second, procedureName);
  } else {
    for (const std::string& row : StubRegistryDataRows(ReadTextFile(StubRegistryPath()))) {
      if (UpperTrim(CStubProcedureName(row)) == wanted) return CStubDeclaration(row, procedureName);
    }
  }
  return "void " + std::string(procedureName) + "(void)";
}

// Builds the placeholder body of a stub without code. A coordinator lists its children as CALL
// lines inside the comment; a coordinator without children gets the leaf text.
std::string CStubCommentBlock(std::string_view registryText, std::string_view row) {
  const StubRegistryRow r = ParseStubRegistryRow(row);
  std::string block = "    /*\r\n";
  auto line = [&block](std::string_view label, std::string_view value) {
    block += "     * " + std::string(label) + CommentSafeText(value) + std::string(kCrLf);
  };
  line("Stub ID: ", r.StubID);
  line("Role: ", r.NodeRole);
  line("Parent: ", r.ParentID.empty() ? std::string("(root)") : r.ParentID);
  line("Coverage: ", r.CoverageRefs);
  line("Purpose: ", r.PurposeSummary);
  line("Interface: ", r.InterfaceSummary);
  if (UpperTrim(r.NodeRole) == "COORDINATOR" && !Trim(r.ChildIDs).empty()) {
    block += "     * Coordinator children:\r\n";
    for (const std::string& part : SplitFields(r.ChildIDs, ';')) {
      const std::string childId = Trim(part);
      if (childId.empty()) continue;
      block += "     * CALL " + CChildProcedureName(registryText, childId) + "();\r\n";
    }
  } else {
    // ValidateGeneratedCSource looks for both sentences of this line to find leftover placeholders
    // in a productive tree, so they must stay in step with its search texts.
    block += "     * Leaf stub. No implementation code yet.\r\n";
  }
  block += "     */\r\n";
  return block;
}

std::string ExtractCFunctionBody(std::string_view path, std::string_view procedureName) {
  if (Trim(path).empty()) return {};
  // Keeps a text read from disk alive until Body has returned its own copy of the function body.
  std::unique_ptr<SourceText> holder;
  return SourceOf(path, holder).Body(Trim(procedureName));
}

// Comments, blanks and lines holding a single brace do not count, so a body made only of a
// CStubCommentBlock is reported as having no code.
bool CBodyHasCode(std::string_view body) {
  for (const std::string& line : SplitLines(RemoveComments(body))) {
    const std::string trimmed = Trim(ReplaceAll(line, "\t", " "));
    if (!trimmed.empty() && trimmed != "{" && trimmed != "}") return true;
  }
  return false;
}

// All four checks, one of the two loop forms and a return must be present. The comparison ignores
// case and line breaks but not spacing: "G_VL_ARGC<1" does not match.
bool IsGenericCliGuardBody(std::string_view text) {
  const std::string upper = UpperText(ReplaceAll(ReplaceAll(text, "\r", ""), "\n", " "));
  for (std::string_view part : {"G_VL_ARGC < 1", "G_VL_ARGV == NULL", "G_VL_ARGV[I] == NULL", "G_VL_ARGV[I][0] == 0"}) {
    if (!Contains(upper, part)) return false;
  }
  const bool loop =
      Contains(upper, "FOR (I = 1; I < G_VL_ARGC; ++I)") || Contains(upper, "FOR (I = 1; I < G_VL_ARGC; I++)");
  const bool returns = Contains(upper, "RETURN;") || Contains(upper, "RETURN 0");
  return loop && returns;
}

// True when coordinator.c has text with braces and none of the placeholder phrases. During a pass
// the stored flag answers, so the verdict stays the same while files are being rewritten.
bool IsCoordinatorProductive() {
  const CRenderPass* pass = ActivePass();
  if (pass != nullptr) return pass->productive;
  if (ActiveSourceFamily() != "C") return false;
  const std::string upper = UpperText(ReadRawCSourceText("coordinator.c"));
  if (Trim(upper).empty()) return false;
  for (std::string_view marker :
       {"ROOT COORDINATOR IMPLEMENTATION IS PENDING", "GENERATED CLI SKELETON", "NO IMPLEMENTATION CODE YET"}) {
    if (Contains(upper, marker)) return false;
  }
  return Contains(upper, "{") && Contains(upper, "}");
}

bool OwnerImplementsStub(std::string_view ownerFile, std::string_view procedureName) {
  const std::string ownerPath = SourceFilePath(ownerFile);
  std::unique_ptr<SourceText> holder;
  if (IsCoordinatorProductive() && IsGenericCliGuardBody(SourceOf(ownerPath, holder).text())) return false;
  std::string body = ExtractCFunctionBody(ownerPath, procedureName);
  // Bodies of per-stub files are folded into infrastructure.c and the files are then deleted, so a
  // body missing from its owner file may be found there.
  if (!CBodyHasCode(body) && HasStubIdFilePrefix(ownerFile)) {
    body = ExtractCFunctionBody(SourceFilePath(kInfrastructure), procedureName);
  }
  return !IsGenericCliGuardBody(body) && CBodyHasCode(body);
}

std::string RenderCStubDefinition(std::string_view ownerFile, std::string_view procedureName,
                                  std::string_view commentBlock) {
  std::string body = ExtractCFunctionBody(SourceFilePath(ownerFile), procedureName);
  if (!CBodyHasCode(body) && HasStubIdFilePrefix(ownerFile)) {
    body = ExtractCFunctionBody(SourceFilePath(kInfrastructure), procedureName);
  }
  // An empty body leads to the comment block below. Text containing "void VL_" is dropped because
  // the validation would count such a line as one more definition.
  if (IsGenericCliGuardBody(body) || Contains(body, "void VL_")) body.clear();
  const CRenderPass* pass = ActivePass();
  // During the row loop the declaration is already set for the current stub, which spares a search
  // by name. Other callers get it from the registry.
  const std::string declaration =
      pass != nullptr && !pass->declaration.empty() ? pass->declaration : CDeclarationForName(procedureName);
  if (CBodyHasCode(body)) {
    // The line break after the opening brace is written again here, so it is not carried over twice.
    std::string_view kept = body;
    if (kept.substr(0, 2) == kCrLf) kept.remove_prefix(2);
    return declaration + " {\r\n" + StripTrailingNewlines(kept) + "\r\n}\r\n\r\n";
  }
  return declaration + " {\r\n" + std::string(commentBlock) + "}\r\n\r\n";
}

// Gives every line a CR LF ending, turns tabs into four blanks and drops trailing blanks. The
// split searches in WriteCSourceFile look for CR LF and need this form. Text without any content
// becomes an empty string.
std::string NormalizeCSourceText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  int blankRun = 0;
  size_t start = 0;
  // The test includes the end position so that a last line without a line break is still handled.
  // The extra empty line this yields after a final break is removed at the end.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line;
    for (char c : text.substr(start, end - start)) {
      if (c == '\r') continue;
      if (c == '\t') {
        line.append("    ");
      } else {
        line.push_back(c);
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) {
      ++blankRun;
    } else {
      blankRun = 0;
    }
    // The first two blank lines of a run are kept and the rest dropped, so five in a row become
    // two.
    if (blankRun <= 2) {
      out += line;
      out += kCrLf;
    }
    start = end + 1;
  }
  while (out.ends_with(kCrLf)) out.resize(out.size() - 2);
  if (!out.empty()) out.append(kCrLf);
  return out;
}

// Removes the file together with its numbered parts. The result tells only whether there was a
// usable name and source folder, not whether anything was deleted.
bool RemoveSourceFileAndParts(std::string_view fileName) {
  const std::string base = FileBase(Trim(fileName));
  if (base.empty()) return false;
  const std::string folder = SourceFolder();
  if (folder.empty()) return false;
  DeleteFileIfAny(SourceFilePath(fileName));
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::File && IsPartOf(entry.name, base)) RemoveFile(JoinPath(folder, entry.name));
  }
  return true;
}

std::string ReadCSourceText(std::string_view fileName) { return ReadRawCSourceText(fileName); }

// A file under the plain name wins over parts. Otherwise the parts are listed from _01 up to the
// first missing number.
std::vector<std::string> CSourceFileOrParts(std::string_view path) {
  if (GetPathKind(path) == PathKind::File) return {std::string(path)};
  std::vector<std::string> parts;
  const std::string folder = ParentFolder(path);
  const std::string base = FileBase(FileNameOf(path));
  if (base.empty()) return parts;
  for (int number = 1;; ++number) {
    std::string part = JoinPath(folder, PartName(base, number));
    if (GetPathKind(part) != PathKind::File) break;
    parts.push_back(std::move(part));
  }
  return parts;
}

// Writes the text as one file, or as numbered parts when it exceeds the limit, cutting only after
// a closing brace. A limit of 0 or less selects the configured size.
bool WriteCSourceFile(std::string_view fileName, std::string_view text, int64_t limit) {
  if (!IsBareSourceFileName(fileName)) return false;
  const std::string normalized = NormalizeCSourceText(text);
  if (limit <= 0) limit = static_cast<int64_t>(CurrentSettings().MaxSourceFileSizeKB) * 1024;
  if (limit <= 0) limit = kDefaultSizeLimit;
  // Old parts must go first: if three parts shrink to one file, ReadSplitFileText would otherwise
  // append the stale ones to the new text.
  RemoveSourceFileAndParts(fileName);
  const size_t split = SplitPoint(normalized);
  if (static_cast<int64_t>(normalized.size()) <= limit || split == std::string::npos) {
    return WriteTextFileAtomic(SourceFilePath(fileName), normalized);
  }
  const std::string_view all = normalized;
  const std::string_view preamble = all.substr(0, split);
  const std::string base = FileBase(fileName);
  bool ok = true;
  int number = 0;
  std::string part(preamble);
  int segments = 0;
  // Once no closing brace followed by a blank line remains ahead, none can turn up later, so that
  // search is not repeated for the rest of the text.
  bool doubleBreaksLeft = true;
  size_t at = split;
  while (at < all.size()) {
    size_t end = std::string_view::npos;
    if (doubleBreaksLeft) {
      const size_t found = all.find("}\r\n\r\n", at);
      if (found == std::string_view::npos) {
        doubleBreaksLeft = false;
      } else {
        end = found + 5;
      }
    }
    if (end == std::string_view::npos) {
      const size_t found = all.find("}\r\n", at);
      end = found == std::string_view::npos ? all.size() : found + 3;
    }
    const std::string_view segment = all.substr(at, end - at);
    // With a limit of 100, a preamble of 20 and segments of 50, 40 and 30, the first part closes
    // at 70 because 110 is too much, and the second holds 20 + 40 + 30 = 90. The segment test
    // avoids a part with only a preamble, so a single function above the limit still gets a part
    // of its own.
    if (segments > 0 && static_cast<int64_t>(part.size() + segment.size()) > limit) {
      // The write stands before "&& ok" so that later parts are still written after one has
      // failed.
      ok = WriteTextFileAtomic(SourceFilePath(PartName(base, ++number)), part) && ok;
      part.assign(preamble);
      segments = 0;
    }
    part.append(segment);
    ++segments;
    at = end;
  }
  if (segments > 0) ok = WriteTextFileAtomic(SourceFilePath(PartName(base, ++number)), part) && ok;
  return ok;
}

// False means either that the write failed or that the buffer held no function and the file was
// removed.
bool WriteOwnerSourceOrRemove(std::string_view fileName, std::string_view text) {
  const std::string normalized = NormalizeCSourceText(text);
  if (Contains(normalized, "void ") || Contains(normalized, "int ") || Contains(normalized, "static ")) {
    return WriteCSourceFile(fileName, normalized, 0);
  }
  RemoveSourceFileAndParts(fileName);
  return false;
}

// Recognises a line that starts with "void VL_" or "int VL_" in any case: "void VL_Run(void) {"
// gives "VL_Run". A plain call such as "VL_Run();" has no type in front and gives an empty string.
std::string CProcedureNameOfLine(std::string_view line) {
  const std::string trimmed = Trim(ReplaceAll(line, "\t", " "));
  const std::string lower = LowerText(trimmed);
  size_t typeEnd = 0;
  if (lower.starts_with("void vl_")) {
    typeEnd = 4;
  } else if (lower.starts_with("int vl_")) {
    typeEnd = 3;
  } else {
    return {};
  }
  const size_t paren = trimmed.find('(', typeEnd);
  if (paren == std::string::npos) return {};
  return Trim(trimmed.substr(typeEnd, paren - typeEnd));
}

bool ValidateGeneratedCSource(std::string& message) {
  const std::string header = ReadTextFile(SourceFilePath("project_stubs.h"));
  if (Trim(header).empty()) {
    message = "Generated source validation failed: project_stubs.h is missing or empty.";
    return false;
  }
  std::vector<std::string> prototypes;
  for (const std::string& line : SplitLines(header)) {
    std::string name = CProcedureNameOfLine(line);
    if (!name.empty()) prototypes.push_back(std::move(name));
  }

  std::vector<std::string> files = {
      "main.c", "coordinator.c", "features.c", "commands.c", "flow.c", "subsystems.c", std::string(kInfrastructure)};
  const std::string folder = SourceFolder();
  for (const FolderEntry& entry : ListFolder(folder)) {
    // The folder listing brings in split parts such as features_01.c, which neither the fixed
    // names nor the owner fields mention. The taken set below keeps a file reached by several
    // routes from being counted twice.
    if (entry.kind == PathKind::File && std::string_view(LowerText(entry.name)).ends_with(".c")) files.push_back(entry.name);
  }
  for (const std::string& row : StubRegistryDataRows(RowRegistryText())) {
    files.push_back(Trim(StubRegistryField(row, kOwnerFileColumn)));
  }
  std::unordered_set<std::string> taken;
  std::string collected;
  std::unordered_map<std::string, int> definitions;
  size_t definitionCount = 0;
  for (const std::string& file : files) {
    if (!IsBareSourceFileName(file) || !taken.insert(file).second) continue;
    const std::string path = JoinPath(folder, file);
    if (GetPathKind(path) != PathKind::File) continue;
    const std::string text = ReadTextFile(path);
    collected += text;
    collected += kCrLf;
    for (const std::string& line : SplitLines(text)) {
      std::string name = CProcedureNameOfLine(line);
      if (name.empty()) continue;
      ++definitions[name];
      ++definitionCount;
    }
  }

  std::string problems;
  auto problem = [&problems](std::string_view line) { problems += std::string(kCrLf) + std::string(line); };
  // Placeholders are expected while the project is still stubs only, so these checks apply once
  // the coordinator is productive.
  if (IsCoordinatorProductive()) {
    if (IsGenericCliGuardBody(collected))
      problem("- Productive source still contains a generic command-line guard body.");
    const std::string upper = UpperText(collected);
    if (Contains(upper, "LEAF STUB.") || Contains(upper, "NO IMPLEMENTATION CODE YET")) {
      problem("- Productive source still contains leaf-stub placeholder text.");
    }
  }
  for (const std::string& name : prototypes) {
    const auto found = definitions.find(name);
    const int count = found == definitions.end() ? 0 : found->second;
    // A name with no counted definition still passes when its signature appears elsewhere in a
    // line, for example behind another keyword.
    if (count == 0 && !Contains(collected, "void " + name + "(void)") && !Contains(collected, "int " + name + "(")) {
      problem("- Missing implementation for " + name + ".");
    } else if (count > 1) {
      problem("- Duplicate implementation for " + name + ".");
    }
  }
  // Catches what the loop over prototypes cannot see, such as a VL_ definition without a
  // prototype. A header with no prototypes at all fails as well.
  if (definitionCount != prototypes.size() || prototypes.empty()) problem("- Implementation/prototype count mismatch.");
  if (problems.empty()) {
    message = "Generated MinGW source validation passed.";
    return true;
  }
  message = "Generated source validation failed:" + problems;
  return false;
}

bool RenderCStubSourceTree(std::string& message) {
  // 1. The pass cache; the productive flag is computed before the cache is in place.
  CRenderPass pass;
  pass.registryText = ReadTextFile(StubRegistryPath());
  pass.index = std::make_unique<StubRegistryIndex>(StubRegistryDataRows(pass.registryText));
  // With a pass installed this call would only return the pass's own flag, which is still false
  // here.
  pass.productive = IsCoordinatorProductive();
  pass.familyC = ActiveSourceFamily() == "C";
  const std::string description = ReadTextFile(ApprovedDescriptionPath());
  SetRenderPassDescription(description);
  pass.linker32 = IsLinker32Target();
  // Saved before infrastructure.c is rebuilt below, because existing function bodies are taken
  // over from this text.
  pass.infrastructure = std::make_unique<SourceText>(ReadRawCSourceText(kInfrastructure));
  // Declared after the pass, so it is destroyed first and ActivePass does not point to a dead
  // object.
  const PassScope scope(pass);
  const std::vector<std::string>& rows = pass.index->rows();

  // 2. and 3. Header, root name and the coordinator text.
  std::string header =
      "/* Generated C stub declarations */\r\n#ifndef VELMARIS_PROJECT_STUBS_H\r\n#define VELMARIS_PROJECT_STUBS_H\r\n"
      "#include <stdint.h>\r\n\r\nextern int g_vl_argc;\r\nextern char **g_vl_argv;\r\n\r\n";
  std::unordered_set<std::string> headerLines;
  const std::string root = RootProcedureNameOf(rows);
  std::string coordinator = CoordinatorSkeleton(root);
  const std::string existingCoordinator = ReadRawCSourceText("coordinator.c");
  // The existing coordinator is kept only when it defines the current root name with real code.
  // After a change of the root's name the skeleton is used, since main.c calls the new name.
  if (!existingCoordinator.empty() && Contains(UpperText(existingCoordinator), UpperText(root) + "(") &&
      CBodyHasCode(ExtractCFunctionBody(SourceFilePath("coordinator.c"), root))) {
    coordinator = existingCoordinator;
  }

  // 4. The buffers.
  std::array<std::string, kCategoryFiles.size()> categories;
  for (size_t i = 0; i < kCategoryFiles.size(); ++i) categories[i] = Preamble(kCategoryFiles[i].firstLine);
  std::string infrastructure = Preamble("/* Infrastructure stubs */");
  std::unordered_set<std::string> rendered;
  std::unordered_set<std::string> foldedTexts;
  std::map<std::string, std::string> ownOwners;  // own owner file -> its text, written after the rows
  std::vector<std::string> ownOrder;
  std::string notes;

  // 5. One step per row.
  for (const std::string& row : rows) {
    const std::string stubId = Trim(StubRegistryField(row, kStubIdColumn));
    const std::string name = CStubProcedureName(row);
    std::string owner = Trim(StubRegistryField(row, kOwnerFileColumn));
    // The root gets a prototype only; its definition comes from the coordinator text chosen above.
    if (UpperText(stubId) == "S000001") {
      AddHeaderLine(header, headerLines, "int " + name + "(int argc, char **argv);");
      continue;
    }
    // An owner that is not a bare file name is not used as a path. The stub goes to
    // infrastructure.c, and the note reaches the caller in the final message.
    if (!owner.empty() && !IsBareSourceFileName(owner)) {
      notes += UnsafeOwnerFileNote(stubId, owner, kInfrastructure);
      owner = std::string(kInfrastructure);
    }
    // In a productive tree a numbered owner file is folded whole into infrastructure.c, once even
    // if several rows share it. A row whose function is not implemented there gets neither
    // prototype nor definition, which keeps the two counts equal.
    if (pass.productive && IsNumberedCFileName(owner)) {
      const std::string text = ReadRawCSourceText(owner);
      if (!IsGenericCliGuardBody(text) && OwnerImplementsStub(owner, name)) {
        AddHeaderLine(header, headerLines, CStubDeclaration(row, name) + ";");
        if (foldedTexts.insert(text).second) infrastructure += text + std::string(kCrLf);
      }
      continue;
    }
    pass.declaration = CStubDeclaration(row, name);
    AddHeaderLine(header, headerLines, pass.declaration + ";");
    const std::string lowerOwner = LowerText(owner);
    bool categoryOwner = false;
    for (size_t i = 0; i < kCategoryFiles.size(); ++i) {
      if (lowerOwner == kCategoryFiles[i].name) {
        categories[i] += RenderCStubDefinition(owner, name, CStubCommentBlock(pass.registryText, row));
        categoryOwner = true;
      }
    }
    if (categoryOwner || UpperTrim(StubRegistryField(row, kStubNameColumn)) == "PROJECTCOORDINATOR") continue;
    const OwnerKind kind = KindOfOwner(owner);
    if (kind == OwnerKind::OwnOwner) {
      // The first row of an owner file loads its existing text, and later rows add to the same
      // buffer. Functions already present stay as they are; only missing ones are appended.
      auto [entry, added] = ownOwners.try_emplace(owner);
      std::string& text = entry->second;
      if (added) {
        ownOrder.push_back(owner);
        text = ReadRawCSourceText(owner);
        if (Trim(text).empty()) text = Preamble("/* Generated MinGW owner source */");
        if (!text.ends_with(kCrLf)) text.append(kCrLf);
      }
      if (!Contains(UpperText(WithoutCComments(text)), UpperText(name) + "(")) {
        text += RenderCStubDefinition(owner, name, CStubCommentBlock(pass.registryText, row));
      }
      continue;
    }
    // Two rows with the same procedure name yield one definition, just as AddHeaderLine keeps one
    // copy of equal prototypes.
    if (!rendered.insert(name).second) continue;
    const std::string_view definitionOwner = kind == OwnerKind::StubIdFile ? std::string_view(owner) : kInfrastructure;
    infrastructure += RenderCStubDefinition(definitionOwner, name, CStubCommentBlock(pass.registryText, row));
  }
  // Without this, a later RenderCStubDefinition in the same pass would use the last row's
  // declaration for another procedure.
  pass.declaration.clear();
  for (const std::string& owner : ownOrder) WriteCSourceFile(owner, ownOwners[owner], 0);

  // 6. Stray per-stub files, and numbered files folded into infrastructure.c.
  DeleteMatchingSourceFiles(HasStubIdFilePrefix);
  if (pass.productive) DeleteMatchingSourceFiles(IsNumberedCFileName);

  // 7. The fixed files and the buffers.
  header += "\r\n#endif\r\n";
  // The validation below reads the tree: a file left from an earlier render must not pass for this one.
  if (!WriteTextFileAtomic(SourceFilePath("project_stubs.h"), NormalizeCSourceText(header)) ||
      !WriteTextFileAtomic(SourceFilePath("main.c"), NormalizeCSourceText(MainText(root))) ||
      !WriteCSourceFile("coordinator.c", coordinator, 0)) {
    message = "Could not write the generated C source files in " + SourceFolder() + ".";
    return false;
  }
  // A category without stubs holds just its preamble, so its file and parts are removed instead of
  // being left from an earlier render.
  for (size_t i = 0; i < kCategoryFiles.size(); ++i) WriteOwnerSourceOrRemove(kCategoryFiles[i].name, categories[i]);
  WriteOwnerSourceOrRemove(kInfrastructure, infrastructure);

  // 8. The verdict.
  const bool valid = ValidateGeneratedCSource(message);
  if (valid) message = "Rendered MinGW/C stub-only source tree.";
  // The owner notes are added to both outcomes, so redirected stubs are reported even when the
  // validation passes.
  message += notes;
  return valid;
}

}  // namespace velmaris
