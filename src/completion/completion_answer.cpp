/*
 * Pulls named sections such as CODE or BUILD_NOTES out of a provider's answer and decides whether
 * the code, the notes or a whole replacement file can be accepted. ReadCompletionSection tries
 * several layouts in turn, moving to the next when the last one gave blank text. The validators
 * then search an uppercase copy for telltale phrases, and the first hit fills the caller's message
 * and returns false. C code for the Linker32 target also runs through a table of PE byte rules.
 * After a build, a final check looks on disk for the configured output files.
 */
#include "completion/completion_answer.h"

#include <array>
#include <vector>

#include "completion/completion_text.h"
#include "completion/source_normalization.h"
#include "completion/toolchain_commands.h"
#include "definition/preset_store.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/tagged_sections.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

using detail::ContainsAnyText;
using detail::ContainsText;

// These names end a CODE section that is being collected by line. A section name missing from this
// list would have its header and text swallowed into the code before it.
constexpr std::array<std::string_view, 5> kSectionNames = {"TARGETFILE", "MODE", "SYMBOL", "CODE", "BUILD_NOTES"};

// Expects an uppercase key. The name must stand alone or be followed by a space or colon, so
// "MODE: x" is a header while "MODELIST" is not. The size test keeps the index behind it in range.
bool IsSectionHeaderKey(std::string_view key) {
  for (std::string_view name : kSectionNames) {
    if (key == name) return true;
    if (key.starts_with(name) && key.size() > name.size() && (key[name.size()] == ' ' || key[name.size()] == ':'))
      return true;
  }
  return false;
}

/// The one-line header form ("TARGETFILE x MODE y SYMBOL z CODE ... BUILD_NOTES ..."); false when the markers
/// are not all present in order.
bool OneLineSection(std::string_view answer, std::string_view name, std::string& value) {
  // Positions are found in the uppercase copy but used to cut the original text, so the answer
  // keeps its own case. This holds only while UpperText leaves the length unchanged.
  const std::string upper = UpperText(answer);
  const size_t a = upper.find("TARGETFILE ");
  const size_t b = upper.find(" MODE ");
  const size_t c = upper.find(" SYMBOL ");
  const size_t d = upper.find(" CODE");
  const size_t e1 = upper.find(" BUILD_NOTES");
  const size_t e2 = upper.find("\r\nBUILD_NOTES");
  // npos is the largest size_t, so the minimum is the earlier marker when both are found, the
  // found one when only one is, and npos when neither is.
  const size_t e = std::min(e1, e2);
  // The positions of the description count from 1, so "0 < a" holds for any found position.
  if (a == std::string::npos || e == std::string::npos || !(a < b && b < c && c < d && d < e)) return false;
  // Clamps a reversed range to an empty piece instead of letting the unsigned subtraction wrap
  // around.
  auto cut = [&](size_t from, size_t to) { return Trim(answer.substr(from, to > from ? to - from : 0)); };
  // Each added number is the length of its marker. In "TARGETFILE a.c MODE full SYMBOL f ..." a is
  // 0 and b is 14, so the cut from 11 to 14 gives "a.c".
  if (name == "TARGETFILE") value = cut(a + 11, b);
  else if (name == "MODE") value = cut(b + 6, c);
  else if (name == "SYMBOL") value = cut(c + 8, d);
  else if (name == "CODE") value = cut(d + 5, e);
  else if (name == "BUILD_NOTES") value = Trim(answer.substr(std::min(answer.size(), e + 13)));
  else return false;
  // A section that is present but empty still counts as found, so the caller does not go on to the
  // line scan.
  return true;
}

// Reduces a decorated header to its name: "=== CODE" becomes "CODE". Trimming after each removed
// "=" also handles "= = CODE". Trailing signs stay and are dealt with by the caller.
std::string CleanedScanLine(std::string_view raw) {
  std::string line = ReplaceAll(TrimLine(raw), "\t", " ");
  while (!line.empty() && line.front() == '=') line = TrimLine(std::string_view(line).substr(1));
  return line;
}

// Looks for a header line and returns its value, or an empty string when there is none. Sections
// other than CODE end on the header line if it carries a separator; a bare header, or CODE in
// either form, collects the lines below it up to the next section header.
std::string LineScanSection(std::string_view answer, std::string_view name) {
  const std::string upperName = UpperText(name);
  std::string value;
  bool collecting = false;
  for (const std::string& raw : SplitLines(answer)) {
    const std::string cleaned = CleanedScanLine(raw);
    const std::string key = UpperText(cleaned);
    // Headers are recognised on the cleaned key, but the raw line is what gets stored, so code
    // keeps its indentation. Blank lines at the start vanish, because no break is added while the
    // value is still empty.
    if (collecting) {
      if (IsSectionHeaderKey(key)) return value;
      if (!value.empty()) value += "\r\n";
      value += raw;
      continue;
    }
    if (key.starts_with(upperName) && key.size() > upperName.size() &&
        (key[upperName.size()] == ' ' || key[upperName.size()] == ':')) {
      // The extra 1 skips the space or colon. For "=== CODE ===" the cleaned line is "CODE ===",
      // the remainder is "===", and the loop below strips it to nothing, so decoration never lands
      // in the code.
      value = cleaned.substr(upperName.size() + 1);
      while (std::string_view(Trim(value)).starts_with("=")) value = Trim(Trim(value).substr(1));
      if (upperName != "CODE") return value;
      collecting = true;
    } else if (key == upperName) {
      collecting = true;
      value.clear();
    }
  }
  return value;
}

// Takes an uppercase, trimmed line. The loose extraction stops on this header alone, which lets
// code lines that begin with a word such as MODE survive there.
bool IsBuildNotesLine(std::string_view key) {
  return key == "BUILD_NOTES" || key.starts_with("BUILD_NOTES ") || key.starts_with("BUILD_NOTES:");
}

// Recognises just two spellings, with no spaces or with one space on each side of the equals sign.
// Both operands must already be uppercase, as the searched text is.
bool HasAssignment(std::string_view upper, std::string_view left, std::string_view right) {
  const std::string l(left);
  const std::string r(right);
  return ContainsText(upper, l + "=" + r) || ContainsText(upper, l + " = " + r);
}

// One refusal test paired with the text reported when it fires. A plain function pointer is enough
// because the lambdas in the table capture nothing, and the message views point at string literals
// that live for the whole program.
struct PeRule {
  bool (*refuses)(std::string_view code);
  std::string_view message;
};

// True as soon as one part is absent. Rules use it to demand a full set of byte assignments once a
// related byte has been seen.
bool MissesAny(std::string_view u, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (!ContainsText(u, part)) return true;
  }
  return false;
}

constexpr std::string_view kPointerCastMessage =
    "Linker32 PEWriter CODE must use explicit byte assignments, not pointer casts into buf offsets.";

// Judges order by position in the text, not by execution: a loop that zeroes buf[i] up to 1024 and
// is written after the first buf[512] would wipe the bytes already set. A zeroing loop placed
// before that point passes.
bool ZeroesAfterEntryBytes(std::string_view u) {
  const size_t entry = u.find("BUF[512]");
  if (entry == std::string_view::npos) return false;
  const std::string_view after = u.substr(entry);
  const bool zero = ContainsText(after, "BUF[I]=0") || ContainsText(after, "BUF[I] = 0");
  return zero && ContainsAnyText(after, {"I < 1024", "I<1024"});
}

// Compares the first position of each word. Code without the child call is not refused; with it,
// both fwrite and fclose must appear earlier in the text, so a missing one is refused as well.
bool ChildCallBeforeWrite(std::string_view u) {
  const size_t child = u.find("VL_S000031");
  if (child == std::string_view::npos) return false;
  const size_t write = u.find("FWRITE");
  const size_t close = u.find("FCLOSE");
  return write == std::string_view::npos || close == std::string_view::npos || write > child || close > child;
}

// Tried from top to bottom, and the first rule that fires supplies the message, so order decides
// which reason is reported. The tests see uppercase code, hence "0XB8" and "'T'" in the literals.
// Offsets assume the PE signature at 64: the COFF header follows at 68, the optional header at 88
// and, after its 224 bytes, the section header at 312. Many rules wake up only when a neighbouring
// byte is assigned, so code that builds no PE file is left alone by them.
const PeRule kPeWriterRules[] = {
    {[](std::string_view u) { return ContainsAnyText(u, {"*(INT*)&BUF[", "*(UNSIGNED INT*)&BUF["}); },
     kPointerCastMessage},
    {[](std::string_view u) { return ContainsAnyText(u, {"*(SHORT*)&BUF[", "*(UNSIGNED SHORT*)&BUF["}); },
     kPointerCastMessage},
    {[](std::string_view u) { return ContainsAnyText(u, {"MEMCPY", "SZ4["}); },
     "Linker32 PEWriter CODE must assign required PE bytes directly, not through memcpy or temporary byte arrays."},
    {[](std::string_view u) { return ContainsText(u, "STRCPY") && ContainsText(u, "BUF"); },
     "Linker32 PEWriter CODE must assign PE header and section-name bytes directly; do not use strcpy into buf."},
    {[](std::string_view u) { return ContainsAnyText(u, {"OUTPUT_PATH = \"", "PATH = \""}); },
     "Linker32 PEWriter CODE must not use a default output filename; it must write only the path after -o."},
    {[](std::string_view u) { return ContainsAnyText(u, {"BUF[54]", "BUF[55]", "BUF[56]", "BUF[57]"}); },
     "Linker32 PEWriter CODE wrote e_lfanew near offset 54; required e_lfanew bytes are buf[60..63]."},
    {[](std::string_view u) { return ContainsText(u, "BUF[512]") && !ContainsText(u, "BUF[517]"); },
     "Linker32 PEWriter CODE writes entry bytes but omits buf[517]=0xC3 return instruction."},
    {[](std::string_view u) { return HasAssignment(u, "BUF[513]", "7"); },
     "Linker32 PEWriter CODE hardcodes exit code 7; it must read the input object and copy the 0xB8 imm32 return "
     "value into buf[513..516]."},
    {[](std::string_view u) { return ContainsText(u, "BUF[513]") && MissesAny(u, {"FREAD", "0XB8"}); },
     "Linker32 PEWriter CODE must read the input object with fread, scan for 0xB8 imm32 followed by ret or "
     "leave/ret, and copy that return value into buf[513..516]."},
    {[](std::string_view u) {
       // Fires only when the code also mentions input_path, so an argument loop from 0 used for
       // something else is tolerated.
       return ContainsText(u, "INPUT_PATH") && ContainsAnyText(u, {"I = 0; I < G_VL_ARGC", "I=0;I<G_VL_ARGC",
                                                                   "I=0; I<G_VL_ARGC", "I = 0;I < G_VL_ARGC"});
     },
     "Linker32 PEWriter CODE must scan input objects from g_vl_argv[1]; g_vl_argv[0] is the linker executable path, "
     "not an object file."},
    {[](std::string_view u) {
       // The size has to appear as one of these literal numbers; a buffer declared through a macro
       // or constant is refused even if it is large enough.
       return ContainsText(u, "BUF[512]") && !ContainsAnyText(u, {"BUF[1024]", "BUF[2048]", "BUF[4096]", "BUF[8192]"});
     },
     "Linker32 PEWriter CODE writes raw section bytes at buf[512..517] and must declare a PE buffer of at least 1024 "
     "bytes."},
    {[](std::string_view u) {
       // Writing the first entry byte is taken as a sign that the code means to produce a runnable
       // image, which then needs all of these header bytes.
       return ContainsText(u, "BUF[512]") &&
              MissesAny(u, {"BUF[92]", "BUF[93]", "BUF[104]", "BUF[108]", "BUF[112]", "BUF[320]"});
     },
     "Linker32 PEWriter CODE writes runnable entry bytes but omits required explicit PE header bytes such as "
     "SizeOfCode, entry RVA, BaseOfCode, BaseOfData, or .text VirtualSize."},
    {[](std::string_view u) { return ContainsText(u, "BUF[512]") && MissesAny(u, {"BUF[68]", "BUF[69]"}); },
     "Linker32 PEWriter CODE must set COFF Machine bytes explicitly: buf[68]=0x4C and buf[69]=0x01."},
    {[](std::string_view u) {
       // Position is not examined here: such a loop is refused wherever it stands once buf[512] is
       // used, even ahead of the header assignments.
       return ContainsText(u, "BUF[512]") && ContainsAnyText(u, {"FOR (I=0;I<512", "FOR(I=0;I<512",
                                                                 "FOR(I = 0; I < 512", "FOR (I = 0; I < 512"});
     },
     "Linker32 PEWriter CODE must not zero buf[0..511] after setting PE headers; zero initialize the full buffer "
     "before assigning header bytes."},
    {ZeroesAfterEntryBytes,
     "Linker32 PEWriter CODE must not zero the PE buffer after setting header or entry bytes; zero initialize before "
     "assigning PE bytes."},
    {ChildCallBeforeWrite,
     "Linker32 PEWriter CODE must write and close the PE output before calling PEWriter child stubs; child calls "
     "must not block or precede fwrite/fclose."},
    {[](std::string_view u) { return ContainsText(u, "BUF[104]") && MissesAny(u, {"BUF[92]", "BUF[108]", "BUF[112]"}); },
     "Linker32 PEWriter CODE must set SizeOfCode at buf[92..95], BaseOfCode at buf[108..111], and BaseOfData at "
     "buf[112..115]."},
    {[](std::string_view u) { return ContainsText(u, "BUF[88]") && MissesAny(u, {"BUF[86]", "BUF[87]"}); },
     "Linker32 PEWriter CODE must set COFF Characteristics bytes at buf[86]=2 and buf[87]=1."},
    {[](std::string_view u) { return ContainsText(u, "BUF[70]") && !HasAssignment(u, "BUF[70]", "1"); },
     "Linker32 PEWriter CODE must declare one COFF section with NumberOfSections bytes buf[70]=1 and buf[71]=0."},
    {[](std::string_view u) { return ContainsText(u, "BUF[156]") && MissesAny(u, {"BUF[136]", "BUF[137]"}); },
     "Linker32 PEWriter CODE must set MajorSubsystemVersion bytes at buf[136]=4 and buf[137]=0."},
    {[](std::string_view u) {
       // These are values put one byte too low. SizeOfCode is 512, or 0x200, stored as 0,2,0,0, so
       // the 2 belongs in byte 93; likewise 0x1000 needs 16 in byte 109 and 0x2000 needs 32 in
       // byte 113.
       return HasAssignment(u, "BUF[92]", "6") || HasAssignment(u, "BUF[108]", "16") ||
              HasAssignment(u, "BUF[112]", "32");
     },
     "Linker32 PEWriter CODE has wrong little-endian bytes: SizeOfCode must be 0,2,0,0; BaseOfCode must be 0,16,0,0; "
     "BaseOfData must be 0,32,0,0."},
    {[](std::string_view u) { return ContainsText(u, "BUF[92]") && !HasAssignment(u, "BUF[93]", "2"); },
     "Linker32 PEWriter CODE must set SizeOfCode bytes to 0,2,0,0 with buf[93]=2."},
    {[](std::string_view u) { return ContainsText(u, "BUF[104]") && !HasAssignment(u, "BUF[105]", "16"); },
     "Linker32 PEWriter CODE must set AddressOfEntryPoint bytes to 0,16,0,0 with buf[105]=16."},
    {[](std::string_view u) { return ContainsText(u, "BUF[108]") && !HasAssignment(u, "BUF[109]", "16"); },
     "Linker32 PEWriter CODE must set BaseOfCode bytes to 0,16,0,0 with buf[109]=16."},
    {[](std::string_view u) { return ContainsText(u, "BUF[112]") && !HasAssignment(u, "BUF[113]", "32"); },
     "Linker32 PEWriter CODE must set BaseOfData bytes to 0,32,0,0 with buf[113]=32."},
    {[](std::string_view u) {
       // Byte 148 begins the field right after SizeOfImage, so code that reaches it should have
       // filled 144..147. With 32 in byte 145 the image size is 32 * 256 = 8192.
       return ContainsText(u, "BUF[148]") && (!ContainsText(u, "BUF[144]") || !HasAssignment(u, "BUF[145]", "32"));
     },
     "Linker32 PEWriter CODE must set SizeOfImage bytes to 0,32,0,0 with buf[145]=32."},
    {[](std::string_view u) { return ContainsText(u, "BUF[312]") && !HasAssignment(u, "BUF[316]", "'T'"); },
     "Linker32 PEWriter CODE must set the full .text section name, including buf[316]='t'."},
    {[](std::string_view u) { return ContainsText(u, "BUF[320]") && !HasAssignment(u, "BUF[321]", "0"); },
     "Linker32 PEWriter CODE must set .text VirtualSize bytes to 6,0,0,0 with buf[321]=0."},
    {[](std::string_view u) { return ContainsText(u, "BUF[324]") && !HasAssignment(u, "BUF[325]", "16"); },
     "Linker32 PEWriter CODE must set .text VirtualAddress bytes to 0,16,0,0 with buf[325]=16."},
    {[](std::string_view u) { return ContainsText(u, "BUF[328]") && !HasAssignment(u, "BUF[329]", "2"); },
     "Linker32 PEWriter CODE must set .text SizeOfRawData bytes to 0,2,0,0 with buf[329]=2."},
    {[](std::string_view u) { return ContainsText(u, "BUF[332]") && !HasAssignment(u, "BUF[333]", "2"); },
     "Linker32 PEWriter CODE must set .text PointerToRawData bytes to 0,2,0,0 with buf[333]=2."},
    {[](std::string_view u) { return ContainsText(u, "BUF[348]") && !HasAssignment(u, "BUF[351]", "96"); },
     "Linker32 PEWriter CODE must set .text Characteristics bytes to 32,0,0,96 with buf[351]=96."},
    {[](std::string_view u) {
       // A count of 518 covers the 512 header bytes plus six entry bytes, and 768 stops halfway
       // through the section. The full file is 512 + 512 = 1024 bytes.
       return ContainsText(u, "FWRITE") && ContainsAnyText(u, {",518,", ", 518,", ", 768,", ",768,"});
     },
     "Linker32 PEWriter CODE must write at least 1024 bytes because .text raw data starts at 512 and has raw size "
     "512."},
    {[](std::string_view u) {
       // fwrite multiplies element size by count, so 1024 elements of a 4-byte type would read
       // 4096 bytes from the buffer. The sizeof text is refused anywhere in code that uses fwrite,
       // not just inside that call.
       return ContainsText(u, "FWRITE") &&
              ContainsAnyText(u, {"SIZEOF(LONG)", "SIZEOF(INT)", "SIZEOF(DWORD)", "SIZEOF(UNSIGNED INT)"});
     },
     "Linker32 PEWriter CODE must write PE bytes with fwrite element size 1, not sizeof(integer type)."},
    {[](std::string_view u) {
       // Only memset or an assignment of 0 to buf indexed by i, j, k or o counts as zeroing; a
       // brace initializer alone is not recognised. Bytes left unset would otherwise reach the
       // output as whatever the stack held.
       return ContainsText(u, "UNSIGNED CHAR BUF") && !ContainsText(u, "MEMSET") && !HasAssignment(u, "BUF[I]", "0") &&
              !HasAssignment(u, "BUF[J]", "0") && !HasAssignment(u, "BUF[K]", "0") && !HasAssignment(u, "BUF[O]", "0");
     },
     "Linker32 PEWriter CODE must zero initialize the full PE buffer before setting header bytes."},
    {[](std::string_view u) {
       // ".text" fills five of the eight name bytes, 312 to 316. PE pads short section names with
       // zeros, so a space would become part of the name.
       return HasAssignment(u, "BUF[317]", "' '") || HasAssignment(u, "BUF[318]", "' '") ||
              HasAssignment(u, "BUF[319]", "' '");
     },
     "Linker32 PEWriter CODE must zero section-name tail bytes buf[317..319], not fill them with spaces."},
};

/// Blank: nothing but spaces, tabs and line breaks.
bool IsBlankText(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Returns false so that a check can set the reason and leave in one statement. Checks that pass do
// not touch the message, so callers should read it only after a refusal.
bool RefuseWith(std::string& message, std::string_view text) {
  message = std::string(text);
  return false;
}

// Covers what needs whole lines instead of a substring search: preprocessor lines in C,
// placeholder lines, and bodies with a single meaningful line.
bool ValidateCodeLines(std::string_view code, bool cProject, std::string& message) {
  int significant = 0;
  int number = 0;
  std::string last;
  for (const std::string& raw : SplitLines(code)) {
    const std::string line = TrimLine(raw);
    ++number;
    // Directives are refused only for C projects. The line number counts from 1 within the CODE
    // section, not within the file the code will go into.
    if (cProject && line.starts_with("#")) {
      LeafDirectives directive;
      directive.refusedLine = line;
      directive.refusedLineNumber = number;
      return RefuseWith(message, LeafDirectiveRefusal(directive));
    }
    if (UpperText(line) == "[STATEMENTS]") {
      return RefuseWith(message, "Provider response contains the [statements] placeholder.");
    }
    if (line == "...") return RefuseWith(message, "Provider response contains an ellipsis placeholder.");
    // Blank lines and lines starting with an apostrophe, the BASIC comment sign, do not count. A
    // lone "EXIT SUB" under three comment lines therefore still has one significant line.
    if (!line.empty() && line.front() != '\'') {
      last = UpperText(line);
      ++significant;
    }
  }
  // Applies only when that one line is the whole body: "LOCAL x AS LONG" by itself is refused, but
  // passes once another statement follows.
  if (significant == 1 && (last == "EXIT SUB" || last == "(VOID)0;" || last.starts_with("LOCAL "))) {
    return RefuseWith(message, "Provider response is a trivial body, not an implementation.");
  }
  return true;
}

}  // namespace

// Uppercases the name for the one-line form, which compares it exactly. Answers with each header
// on its own line fail that form, since it wants a space before MODE and SYMBOL, and go to the
// line scan.
std::string ParseCompletionSections(std::string_view answer, std::string_view name) {
  std::string value;
  if (OneLineSection(answer, UpperText(name), value)) return value;
  return LineScanSection(answer, name);
}

// Keeps everything from the first CODE line to BUILD_NOTES or the end. It rescues code that the
// line scan cuts short: with "MODE = 1" directly under "CODE:" the scan takes that line for a
// header and returns nothing, while this keeps it.
std::string ExtractLooseCodeSection(std::string_view answer) {
  const std::vector<std::string> lines = SplitLines(answer);
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    const std::string key = UpperTrim(lines[i]);
    if (key == "CODE" || key.starts_with("CODE ") || key.starts_with("CODE:")) break;
  }
  if (i == lines.size()) return {};
  std::vector<std::string> value;
  const std::string first = Trim(lines[i]);
  // Five characters cover "CODE" plus its separator, so code written on the header line itself
  // becomes the first line of the result.
  if (first.size() > 5 && !Trim(first.substr(5)).empty()) value.push_back(Trim(first.substr(5)));
  for (++i; i < lines.size(); ++i) {
    if (IsBuildNotesLine(UpperTrim(lines[i]))) break;
    value.push_back(lines[i]);
  }
  return JoinCrLf(value);
}

// Last resort for an answer that is nothing but code. Any trace of the section format disqualifies
// it, because the headers would end up in the source.
std::string BareCodeAnswer(std::string_view answer) {
  const std::string text = StripTrailingNewlines(answer);
  if (Trim(text).empty()) return {};
  const std::string upper = UpperText(text);
  if (ContainsAnyText(upper, {"TARGETFILE", "BUILD_NOTES"})) return {};
  const std::string first = UpperTrim(LineAt(text, 1));
  for (std::string_view start : {"LOCAL ", "REGISTER ", "DIM ", "IF ", "FOR ", "SELECT CASE", "DO ", "CALL "}) {
    if (first.starts_with(start)) return text;
  }
  return {};
}

// Trim is used only to test for blank text; the value returned keeps its leading indentation. The
// two loosest fallbacks are reserved for CODE, so other sections come back empty when no header
// matches.
std::string ReadCompletionSection(std::string_view answer, std::string_view name) {
  std::string value = StripTrailingNewlines(ExtractMarkerSection(answer, name));
  if (Trim(value).empty()) value = StripTrailingNewlines(ParseCompletionSections(answer, name));
  if (Trim(value).empty() && UpperText(name) == "CODE") {
    value = StripTrailingNewlines(ExtractLooseCodeSection(answer));
    if (Trim(value).empty()) value = StripTrailingNewlines(BareCodeAnswer(answer));
  }
  return value;
}

// Phrase checks run before the PE rules and the line checks, so a leftover placeholder is reported
// as such and not as a missing header byte. Phrases match anywhere in the code, including its
// comments and string literals.
bool ValidateProviderCode(std::string_view code, std::string& message) {
  const std::string upper = UpperText(code);
  const bool cProject = ActiveSourceFamily() == "C";
  if (IsBlankText(code)) {
    return RefuseWith(message, "Provider returned an empty CODE section.");
  }
  if (ContainsText(upper, "PROVIDER RETURNED NO MARKED CODE SECTION")) {
    return RefuseWith(message, "Provider response still contains fallback marker text.");
  }
  if (ContainsAnyText(upper, {"NO IMPLEMENTATION CODE YET", "STUB-ONLY ENTRY POINT", "ROOT COORDINATOR PLACEHOLDER"})) {
    return RefuseWith(message, "Provider response still contains stub-only placeholder text.");
  }
  if (cProject && ContainsAnyText(upper, {"STUB IMPLEMENTED", "STUB OPERATIONAL", "STUB READY", "IMPLEMENTATION PENDING"})) {
    return RefuseWith(message, "Provider response is a status-only C stub, not domain behavior.");
  }
  if (ContainsAnyText(upper, {"POWERBASIC STATEMENTS ONLY", "THE IMPLEMENTATION BODY OR FULL FILE CONTENT"})) {
    return RefuseWith(message, "Provider response copied prompt instruction text instead of code.");
  }
  if (ContainsText(upper, "PROCEDURE/FUNCTION NAME FOR REPLACEPROCEDUREBODY")) {
    return RefuseWith(message, "Provider response copied mutation template text instead of code.");
  }
  if (ContainsText(upper, "```")) return RefuseWith(message, "Provider response contains markdown code fences.");
  // The rules describe one specific 32-bit image layout, so other targets and languages must not
  // be measured against them.
  if (cProject && IsLinker32Target()) {
    for (const PeRule& rule : kPeWriterRules) {
      if (rule.refuses(upper)) return RefuseWith(message, rule.message);
    }
  }
  return ValidateCodeLines(code, cProject, message);
}

// Looser than the check for a code section: a complete C file needs its # directives, and a short
// file may be legitimate, so neither is refused. In return "[statements]" is rejected anywhere in
// the text, not just alone on a line.
bool ValidateFileReplacement(std::string_view text, std::string& message) {
  if (IsBlankText(text)) {
    return RefuseWith(message, "Provider returned an empty file replacement.");
  }
  const std::string upper = UpperText(text);
  if (ContainsAnyText(upper, {"NO IMPLEMENTATION CODE YET", "STUB-ONLY ENTRY POINT", "ROOT COORDINATOR PLACEHOLDER",
                              "PROVIDER RETURNED NO MARKED CODE SECTION", "[STATEMENTS]"})) {
    return RefuseWith(message, "Provider file replacement still contains stub-only placeholder text.");
  }
  if (ContainsText(upper, "```")) return RefuseWith(message, "Provider file replacement contains markdown code fences.");
  for (const std::string& line : SplitLines(text)) {
    if (Trim(line) == "...") return RefuseWith(message, "Provider file replacement contains an ellipsis placeholder.");
  }
  return true;
}

// Drops the fence lines, with or without a language tag such as "```c", and keeps what lies
// between them. A fence in the middle of a line stays, and both validators refuse it. Line breaks
// come out as CRLF.
std::string StripMarkdownFenceLines(std::string_view text) {
  std::vector<std::string> kept;
  for (const std::string& line : SplitLines(text)) {
    if (!std::string_view(UpperTrim(line)).starts_with("```")) kept.push_back(line);
  }
  return StripTrailingNewlines(JoinCrLf(kept));
}

// Judges the provider's own description of its work. Paired words need not be adjacent, so
// "implement" and "until" anywhere in the notes are enough to refuse them. Empty notes pass.
bool ValidateBuildNotes(std::string_view notes, std::string& message) {
  const std::string u = UpperText(notes);
  if ((ContainsText(u, "IMPLEMENT") && ContainsText(u, "UNTIL")) || ContainsText(u, "PLACEHOLDER")) {
    return RefuseWith(message, "Provider build notes describe placeholder work instead of implementation.");
  }
  if (ContainsAnyText(u, {"READY TO DISPATCH", "SCAFFOLD"})) {
    return RefuseWith(message, "Provider build notes describe scaffolding instead of completed behavior.");
  }
  if (ContainsAnyText(u, {"STATUS MESSAGE", "DETERMINISTIC STATUS"}) ||
      (ContainsText(u, "STATUS") && ContainsText(u, "PRINT")) ||
      (ContainsText(u, "COMPILE") && ContainsText(u, "LOCAL ERROR BRANCH"))) {
    return RefuseWith(message, "Provider build notes describe a status-message stub instead of domain behavior.");
  }
  return true;
}

// Without a configured pattern there is nothing to verify and the build's own result stands.
// Otherwise one matching file is enough: "bin\app.exe;*.dll" passes when either part finds
// something.
bool CheckBuildOutputArtifact(std::string& message) {
  const std::string pattern = ActivePresetSetting("OutputPattern", "");
  if (Trim(pattern).empty()) return true;
  // The pattern names files, so its tokens are expanded without shell quoting.
  const std::string expanded = ExpandToolchainPathTokens(pattern);
  for (const std::string& field : SplitFields(expanded, ';')) {
    const std::string item = Trim(field);
    if (item.empty()) continue;
    std::string folder = ParentFolder(item);
    // A pattern without a folder part is looked up in the working directory.
    if (Trim(folder).empty()) folder = ResolveWorkingDirectory();
    const std::string name = FileNameOf(item);
    // A missing folder only rules out this item; a later pattern in the list may still match.
    if (!FolderExists(folder)) continue;
    for (const FolderEntry& entry : ListFolder(ToDiskPath(folder))) {
      // Wildcards work in the file name part alone, and a folder whose name matches does not count
      // as an artifact.
      if (entry.kind == PathKind::File && MatchesPattern(entry.name, name)) return true;
    }
  }
  // Reports the expanded pattern, so the reader sees the real paths that were searched. A pattern
  // made only of semicolons also ends here, since every item in it is empty.
  message = "Build returned success but no configured output artifact was found for pattern: " + expanded;
  return false;
}

}  // namespace velmaris
