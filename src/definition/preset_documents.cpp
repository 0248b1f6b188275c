/*
 * Supplies the default texts of a language preset: rules, compiler and prompt notes, code context
 * and the two syntax contexts. Most functions take a preset key, map it to a small group of
 * related languages and return that group's fixed text, with a neutral text for keys that match no
 * group. The code context is chosen by a variant value and a free parameter instead, and the
 * project context takes no input. Nothing is stored or written here; callers get a new string on
 * each call and may call in any order. Document and CodeContextDocument give the texts their
 * common layout with CR LF line ends.
 */
#include "definition/preset_documents.h"

#include <initializer_list>
#include <vector>

#include "definition/preset_store.h"

namespace velmaris {
namespace {

using Lines = std::initializer_list<std::string_view>;

// Chooses the do, do-not, compiler and prompt notes. This grouping is narrower than SyntaxGroup:
// LAZARUS, POWERBASIC11 and the inline ASM keys fall under Other here and get the neutral rules,
// although they have a language group for syntax.
enum class RuleGroup { PowerBasic, MinGW, PureBasic, Other };
// Chooses the stub and completion syntax contexts. It is kept apart from RuleGroup because presets
// of one language can share syntax advice without sharing rules: MINGW32_INLINE_ASM gets the C
// syntax texts but the neutral do and do-not lists.
enum class SyntaxGroup { PowerBasic, C, Lazarus, PureBasic, Other };

RuleGroup RuleGroupOf(std::string_view key) {
  // The comparisons below are exact and run on the form PresetFolderKey returns, not on the
  // caller's spelling. A name added to these lists must be written in that form, or it never
  // matches and the preset silently gets the neutral texts.
  const std::string k = PresetFolderKey(key);
  if (k == "POWERBASIC" || k == "QRZB64") return RuleGroup::PowerBasic;
  if (k == "MINGW32" || k == "MINGW64") return RuleGroup::MinGW;
  if (k == "PUREBASICX32" || k == "PUREBASICX64") return RuleGroup::PureBasic;
  return RuleGroup::Other;
}

SyntaxGroup SyntaxGroupOf(std::string_view key) {
  const std::string k = PresetFolderKey(key);
  // Adding a key here changes just its two syntax documents. To give it the PowerBASIC rules and
  // notes as well, it must also be listed in RuleGroupOf.
  if (k == "POWERBASIC" || k == "POWERBASIC11" || k == "POWERBASIC_11_KYV" || k == "POWERBASIC_INLINE_ASM" ||
      k == "QRZB64") {
    return SyntaxGroup::PowerBasic;
  }
  if (k == "MINGW32" || k == "MINGW64" || k == "MINGW32_INLINE_ASM") return SyntaxGroup::C;
  if (k == "LAZARUS") return SyntaxGroup::Lazarus;
  if (k == "PUREBASICX32" || k == "PUREBASICX64") return SyntaxGroup::PureBasic;
  return SyntaxGroup::Other;
}

// Each entry becomes one line, so an empty entry gives a blank line, which the syntax contexts use
// to separate their parts. An empty list adds nothing.
void AppendLines(std::string& text, Lines lines) {
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
}

/// A title line, one blank line, then the body lines, each ended by CR LF.
std::string Document(std::string_view title, Lines body) {
  // For example, the title "Default Do" with the single body line "- Keep interfaces explicit."
  // gives "# Default Do", a blank line and that bullet. The "# " is added here, so callers pass
  // the bare title.
  std::string text = "# ";
  text += title;
  text += "\r\n\r\n";
  AppendLines(text, body);
  return text;
}

// The six lists hold views and do not own their text. They are built in the call to
// CodeContextDocument and last until that full expression ends, which is enough because the
// function copies everything into its result. Do not keep such an object for later use. Callers
// fill the members by position, so reordering them would move bullets under the wrong heading
// without a compile error.
struct CodeContextSections {
  Lines allowed, forbidden, interface, files, naming, compiler;
};

// Adds " Code Context" to the title itself: "Project" becomes "# Project Code Context". The
// optional bullet is for a line composed at run time from the parameter; when it is left empty,
// nothing is added.
std::string CodeContextDocument(std::string_view title, const CodeContextSections& s,
                                std::string_view extraCompilerBullet = {}) {
  std::string text = "# ";
  text += title;
  text += " Code Context\r\n\r\n";
  // This table fixes both the order of the sections in the document and which list goes under
  // which heading. The headings are written even when their list is empty, so the six-part layout
  // stays the same for each language.
  const std::pair<std::string_view, Lines> sections[] = {
      {"## Allowed Constructs", s.allowed},     {"## Forbidden Constructs", s.forbidden},
      {"## Interface Rules", s.interface},      {"## File Structure Rules", s.files},
      {"## Naming Hints", s.naming},            {"## Compiler And Runtime Notes", s.compiler}};
  for (const auto& [heading, bullets] : sections) {
    text += heading;
    text += "\r\n";
    AppendLines(text, bullets);
    // The extra bullet goes after the section's own bullets and before the blank line that closes
    // it. The section is recognised by its heading text, so that text must stay equal to the entry
    // in the table above; changing only one of the two would drop the bullet without any error.
    if (heading == "## Compiler And Runtime Notes" && !extraCompilerBullet.empty()) {
      text += extraCompilerBullet;
      text += "\r\n";
    }
    // Separates the sections; the last one gets this blank line too, so the document ends with
    // one.
    text += "\r\n";
  }
  return text;
}

}  // namespace

// Shares RuleGroupOf with DefaultDoNotRules, DefaultCompilerNotes and DefaultPromptNotes, so the
// four texts of one key come from the same group and can be kept consistent with each other.
std::string DefaultDoRules(std::string_view key) {
  switch (RuleGroupOf(key)) {
    case RuleGroup::PowerBasic:
      return Document("Default Do", {"- Keep source files CRLF and ANSI-safe.", "- Export SLL functions AS COMMON.",
                                     "- Keep stubs and include files small and themed."});
    case RuleGroup::MinGW:
      return Document("Default Do",
                      {"- Keep compile commands reproducible.", "- Keep headers and source responsibilities explicit."});
    case RuleGroup::PureBasic:
      return Document("Default Do", {"- Keep procedures small and single-purpose.",
                                     "- Keep module and include responsibilities explicit."});
    // Other has its own case that leaves the switch, instead of a default label. A compiler that
    // warns about unhandled enumerators can then point out a group added later, and the return
    // after the switch still covers the neutral text.
    case RuleGroup::Other:
      break;
  }
  return Document("Default Do", {"- Keep interfaces explicit."});
}

std::string DefaultDoNotRules(std::string_view key) {
  switch (RuleGroupOf(key)) {
    case RuleGroup::PowerBasic:
      // The ban on forward declares is repeated in DefaultPromptNotes and in both PowerBASIC code
      // contexts. A change to the rule has to be made in all of these, or a preset would hold
      // instructions that contradict each other.
      return Document("Default Do Not",
                      {"- Do not use forward declares.", "- Do not use DECLARE for SLL calls or forward declarations.",
                       "- Do not add implementation bodies before structural approval."});
    case RuleGroup::MinGW:
      return Document("Default Do Not", {"- Do not mix multiple unrelated tasks in one function."});
    case RuleGroup::PureBasic:
      return Document("Default Do Not", {"- Do not let one procedure take over multiple unrelated tasks.",
                                         "- Do not hide architecture rules only in chat prompts."});
    case RuleGroup::Other:
      break;
  }
  return Document("Default Do Not", {"- Do not hide rules only in prompts."});
}

std::string DefaultCompilerNotes(std::string_view key) {
  constexpr std::string_view kTitle = "Compiler And Runtime Notes";
  // The group alone is not enough here, since it merges the 32-bit and 64-bit keys; the normalised
  // key is kept to tell them apart.
  const std::string k = PresetFolderKey(key);
  switch (RuleGroupOf(key)) {
    case RuleGroup::PowerBasic:
      return Document(kTitle, {"- PBWin.exe is the expected compiler entry point.",
                               "- PB source files should remain CRLF and ANSI / Windows-1252.",
                               "- Compiler logs should be read after every build."});
    case RuleGroup::MinGW:
      // RuleGroupOf lets only MINGW32 and MINGW64 reach this case, so anything other than MINGW32
      // means the 64-bit toolchain. A third key added to the group would also be given the 64-bit
      // note unless this choice is extended.
      return Document(kTitle, {k == "MINGW32" ? "- Use the 32-bit MinGW GCC toolchain for this preset."
                                              : "- Use the 64-bit MinGW GCC toolchain for this preset."});
    // Relies on the same two-key limit: PUREBASICX32 selects the 32-bit line, and the remaining
    // key, PUREBASICX64, the other.
    case RuleGroup::PureBasic:
      return Document(kTitle, {k == "PUREBASICX32" ? "- Use the 32-bit PureBasic compiler for this preset."
                                                   : "- Use the 64-bit PureBasic compiler for this preset."});
    case RuleGroup::Other:
      break;
  }
  return Document(kTitle, {"- Fill in toolchain notes for this language."});
}

std::string DefaultPromptNotes(std::string_view key) {
  constexpr std::string_view kTitle = "AI Compile/Fix/Test Notes";
  switch (RuleGroupOf(key)) {
    case RuleGroup::PowerBasic:
      return Document(kTitle, {"- Read the compiler log after each build.", "- Prefer small themed include files.",
                               "- Respect COMMON exports and the no-forward-declare rule."});
    case RuleGroup::MinGW:
      return Document(kTitle, {"- Rebuild after each meaningful fix and inspect compiler output."});
    case RuleGroup::PureBasic:
      return Document(kTitle, {"- Compile with pbcompiler.exe and inspect the compiler output after each fix.",
                               "- Keep procedures and modules small while resolving errors."});
    case RuleGroup::Other:
      break;
  }
  return Document(kTitle, {"- Add language-specific compile and fix workflow notes."});
}

// Selects by variant rather than by key, so the caller decides which language text applies. The
// parameter completes the title of the MinGW, PureBasic and FreeBasic variants and is the whole
// title for Generic; the PowerBasic, Lazarus and O2Basic variants ignore it. Where it is used it
// should not be empty, since the title would then have a gap in place of the name.
std::string DefaultCodeContextBase(CodeContextVariant variant, std::string_view parameter) {
  const std::string p(parameter);
  switch (variant) {
    case CodeContextVariant::PowerBasic:
      return CodeContextDocument(
          "PowerBASIC",
          {{"- Stub-only SUB and FUNCTION declarations.", "- COMMON exports for SLL entry points."},
           {"- No forward declares.", "- No implementation bodies before stub approval."},
           {"- Exported SLL functions must be defined AS COMMON.",
            "- Keep parameter names stable across dossier and code."},
           {"- Keep root minimal. Use include files for themed groups."},
           {"- Prefer clear PascalCase stub names."},
           {"- Use CRLF and ANSI-safe source files."}});
    case CodeContextVariant::PowerBasicInlineAsm:
      return CodeContextDocument(
          "PowerBASIC Inline ASM",
          {{"- Inline `ASM ... END ASM` blocks inside approved functions where they improve hot-path performance.",
            "- Small PowerBASIC wrapper logic around the inline ASM blocks."},
           {"- No `DECLARE` for internal SLL calls or forward declarations.",
            "- Do not rewrite whole modules into opaque assembly."},
           {"- PB function parameters and return behavior remain authoritative even when the body uses inline ASM."},
           {"- Keep inline ASM procedures in small themed include files."},
           {"- Prefer clear PascalCase names that say what the fast path does."},
           {"- Favor inline ASM only where there is a plausible speed benefit.",
            "- Use CRLF and ANSI-safe source files."}});
    case CodeContextVariant::MinGW:
      // The parameter follows the language name, so "64-bit" would give "# MinGW 64-bit Code
      // Context". The inline ASM variant below builds its title the same way and puts " Inline
      // ASM" after the parameter.
      return CodeContextDocument(
          "MinGW " + p,
          {{"- Small single-purpose C functions.", "- Header/source separation for shared declarations."},
           {"- Do not hide function contracts in macros."},
           {"- Prefer explicit parameter types and stable headers."},
           {"- Keep source files small and themed; keep build outputs under the project build folder."},
           {"- Use descriptive names for functions, files and headers."},
           {"- Keep commands compatible with the selected MinGW toolchain."}});
    case CodeContextVariant::MinGWInlineAsm:
      return CodeContextDocument(
          "MinGW " + p + " Inline ASM",
          {{"- Inline assembly only in justified hot paths.", "- Small single-purpose C functions around it."},
           {"- Do not introduce undocumented calling or register assumptions."},
           {"- The C signature remains the authoritative contract even when the implementation uses inline ASM."},
           {"- Keep inline assembly next to the C function it serves, in small themed source files."},
           {"- Use descriptive names for functions, files and headers."},
           {"- Keep commands compatible with the selected MinGW toolchain."}});
    case CodeContextVariant::PureBasic:
      // The parameter is used twice: in the title and in the extra bullet. With "x64" the compiler
      // section ends with "- This preset targets PureBasic x64." The composed string is a
      // temporary that outlives the call, so passing it as a view works here; CodeContextDocument
      // must not keep that view.
      return CodeContextDocument(
          "PureBasic " + p,
          {{"- Small focused Procedure and ProcedureDLL blocks."},
           {"- Do not hide compile assumptions only in prompts."},
           {"- Keep procedure parameters and return types explicit and stable."},
           {"- Keep include files small and themed; keep build outputs under the project build folder."},
           {"- Use descriptive procedure names."},
           {"- Compile through the command-line PureBasic compiler."}},
          "- This preset targets PureBasic " + p + ".");
    case CodeContextVariant::FreeBasic:
      return CodeContextDocument(
          "FreeBASIC " + p,
          {{"- Deterministic command-line builds through `fbc.exe`."},
           {"- Do not change an interface without updating its callers."},
           {"- If an interface changes, update callers in the same pass."},
           {"- Keep source under `40_Source`."},
           {"- Use descriptive names for procedures and files."},
           {"- Keep build outputs under the project build folder."}},
          "- This preset targets FreeBASIC " + p + ".");
    case CodeContextVariant::Lazarus:
      return CodeContextDocument(
          "Lazarus / Free Pascal",
          {{"- Command-line project builds through `lazbuild.exe`."},
           {"- Do not break the unit structure that the project expects."},
           {"- Keep unit interfaces stable and update uses/callers together."},
           {"- Preserve project and package structure expected by Lazarus."},
           {"- Use descriptive unit and routine names."},
           {"- Keep build outputs under the project build folder."}});
    case CodeContextVariant::O2Basic:
      // This variant has no parameter to insert, so its target line sits directly in the compiler
      // list instead of coming in as the extra bullet.
      return CodeContextDocument(
          "O2 Basic / Oxygen Basic",
          {{"- Command-line compilation through `co2.exe`."},
           {"- Do not rely on undocumented calling conventions."},
           {"- If a calling convention or exported surface changes, update dependent callers in the same pass."},
           {"- Keep source files small and themed."},
           {"- Use descriptive names for functions and files."},
           {"- This preset targets Oxygen / O2 Basic using the local `co2.exe` toolchain."}});
    case CodeContextVariant::Generic:
      break;
  }
  // Reached for Generic, and for a variant value that matches no case. The parameter alone names
  // the language: "Rust" gives "# Rust Code Context". Most bullets are prompts to fill in, so the
  // text is a skeleton to be edited rather than finished guidance.
  return CodeContextDocument(p, {{"- Add approved language patterns here."},
                                 {"- Add language-specific restrictions here."},
                                 {"- Keep function interfaces stable and explicit."},
                                 {"- Keep files small and thematically grouped."},
                                 {"- Use consistent naming for this language."},
                                 {"- Add toolchain notes here."}});
}

// Uses the same six-section layout as the language contexts, but its rules concern the project's
// structure and not a language, which is why it needs no key or variant.
std::string DefaultProjectCodeContext() {
  return CodeContextDocument("Project", {{"- Project-specific architectural patterns.",
                                          "- Small themed modules and include files."},
                                         {"- Hidden rules that only exist inside prompts."},
                                         {"- Keep interfaces explicit and stable."},
                                         {"- Keep generated artifacts inside their canonical folders."},
                                         {"- Use descriptive names that match the approved structure."},
                                         {"- Add project-wide compilation notes here."}});
}

// Covers the stage in which only contracts are written, so each group's text rules out
// implementation bodies. The sample contracts share one shape of four fields split by "|": name,
// size, purpose and interface, as in "ValidateInputText|Small|Validate text|...". Keep that shape
// the same in all groups.
std::string DefaultStubSyntaxContext(std::string_view key) {
  constexpr std::string_view kTitle = "Part I - Stub Syntax Context";
  switch (SyntaxGroupOf(key)) {
    case SyntaxGroup::PowerBasic:
      // Neighbouring literals without a comma between them join into one entry, and so into one
      // line of the document. The sample contract relies on this: a comma in its middle would
      // break it into two lines and separate its opening backtick from the closing one.
      return Document(kTitle,
                      {"Use this only while creating or refining stub contracts.",
                       "Do not write implementation bodies in the stub stage.", "",
                       "## PowerBASIC stub contract shape", "- Prefer SUB for actions and FUNCTION for values.",
                       "- Use simple scalar parameter names and explicit result text.",
                       "- Mention CRLF and Windows-1252 requirements when source files are involved.", "",
                       "Sample contract line:",
                       "`ValidateInputText|Small|Validate deterministic text input|SUB takes SourceText AS STRING and "
                       "records a status message.`"});
    case SyntaxGroup::C:
      return Document(kTitle,
                      {"Use this only while creating or refining stub contracts.",
                       "Do not write implementation bodies in the stub stage.", "", "## C stub contract shape",
                       "- Prefer small void VL_* style actions unless a value is explicitly needed.",
                       "- Keep parameters simple and avoid invented structs in contracts.",
                       "- Separate header-visible declarations from source implementation notes.", "",
                       "Sample contract line:",
                       "`ValidateInputText|Small|Validate deterministic text input|void-style action reads a local "
                       "const char pointer and prints status.`"});
    case SyntaxGroup::Lazarus:
      // LAZARUS gets Pascal wording here although RuleGroupOf has no group for it, so its rules
      // and notes remain the neutral ones.
      return Document(kTitle, {"Use Pascal procedure/function contracts only. No implementation bodies.",
                               "Sample: `ValidateInputText|Small|Validate text|procedure takes SourceText as string "
                               "and records a status message.`"});
    case SyntaxGroup::PureBasic:
      return Document(kTitle, {"Use PureBasic procedure contracts only. No implementation bodies.",
                               "Sample: `ValidateInputText|Small|Validate text|Procedure takes SourceText.s and "
                               "records a status message.`"});
    case SyntaxGroup::Other:
      break;
  }
  return Document(kTitle, {"Use this only while creating stub contracts. Keep stubs small, named, single-purpose, "
                           "and implementation-free.",
                           "Sample: `ValidateInput|Small|Validate input|Reads one value and reports status.`"});
}

// The counterpart of DefaultStubSyntaxContext for the stage in which bodies are written. Both use
// SyntaxGroupOf, so a key that gets PowerBASIC contracts also gets PowerBASIC body rules.
std::string DefaultCompletionSyntaxContext(std::string_view key) {
  constexpr std::string_view kTitle = "Part II - Completion Syntax Context";
  switch (SyntaxGroupOf(key)) {
    case SyntaxGroup::PowerBasic:
      // The samples at the end follow the bullets above them and must change with them. V_SUM is
      // declared on one line and assigned on the next, giving 5 + 9 + 11 + 17 = 42. S02 shows the
      // CHR$(34) rule: the six letters of "status" plus a quote on either side make eight
      // characters. Each fence marker is an entry of its own because it has to stand alone on its
      // line.
      return Document(
          kTitle,
          {"Use this in the code completion phase when writing real PowerBASIC.",
           "- Declare locals as `LOCAL Name AS STRING` and assign the value on the next line.",
           "- Declare every local before its first use; never assign V_ or S_ names without a LOCAL line.",
           "- Use `REGISTER R01 AS LONG`, never `LOCAL REGISTER`.",
           "- Use `CASE ELSE` inside `SELECT CASE`; no bare ELSE there.",
           "- Use LONG for boolean values; never `AS BOOLEAN` or `AS LOGICAL`.",
           "- Board and rework snippets are design notes; never copy them as code.",
           "- Never copy TYPE blocks, FUNCTION headers, RETURN, POKE, SAFEARRAY, #INCLUDE or whole harnesses.",
           "- Return results through `FUNCTION = value`, never `RETURN value`.",
           "- No DEBUG PRINT or Debug statements.",
           "- No MSGBOX in generated acceptance projects.",
           "- Only a designated write-result/output/report target may write result.txt; non-output targets stay "
           "I/O-free.",
           "- No C-style backslash escapes in strings.",
           "- No SHR or SHL; use integer division or multiplication instead.",
           "- Build embedded double quotes with `CHR$(34)` or doubled quotes.",
           "- Do not use reserved words such as SYSTEM, TIME, DATE and ERROR as identifiers.",
           "- No `$` prefix in MACRO names.",
           "- One END TYPE per TYPE; no nested TYPE blocks.",
           "- Declare dynamic arrays globally without bounds and REDIM them at run time.",
           "- Do not write SUB/FUNCTION headers when only a procedure body is replaced.",
           "- No interactive INPUT in generated PBWin stubs.",
           "",
           "Good non-output body sample:",
           "```powerbasic",
           "LOCAL V_SUM AS LONG",
           "V_SUM = 5 + 9 + 11 + 17",
           "```",
           "",
           "Good quote-building sample:",
           "```powerbasic",
           "LOCAL S02 AS STRING",
           "S02 = CHR$(34) & \"status\" & CHR$(34)",
           "```"});
    case SyntaxGroup::C:
      // The sample consists of bare statements without a function header, as the bullet on
      // ReplaceProcedureBody asks. Its loop adds 1 + 2 + 3 + 4, leaving total at 10, and it has no
      // printf, which matches the rule on who may print.
      return Document(kTitle, {"Use this in the code completion phase when writing real C.",
                               "- The generated VL_* wrapper is usually the real target.",
                               "- Return only statements for ReplaceProcedureBody, not a new function.",
                               "- Declare every local variable before use.",
                               "- Include `<stdint.h>` when fixed-width integer types are used.",
                               "- Do not invent cfg/out parameters, structs, globals, or constants.",
                               "- Keep printf strings simple and terminated.",
                               "- Print only where the task and the expected runs say this procedure prints; a "
                               "procedure below the program's root prints nothing.",
                               "",
                               "Good body sample (it computes and prints nothing):",
                               "```c",
                               "int total = 0;",
                               "for (int i = 1; i <= 4; ++i) total += i;",
                               "```"});
    case SyntaxGroup::Lazarus:
      // The joined literals form a single long line, so this body is one paragraph, not a bullet
      // list. The space at the end of the first literal keeps the words apart where the two meet.
      return Document(kTitle, {"Use Pascal syntax. Preserve unit interface/implementation sections. Declare local "
                               "variables in `var` blocks and keep procedure bodies focused."});
    case SyntaxGroup::PureBasic:
      return Document(kTitle, {"Use PureBasic syntax. Keep procedures focused, declare variables explicitly, and "
                               "update callers when a procedure contract changes."});
    case SyntaxGroup::Other:
      break;
  }
  // Names no language, because it serves any key that SyntaxGroupOf does not list. It therefore
  // tells the reader to follow the current source: keep the existing signature and use only
  // symbols visible there.
  return Document(kTitle, {"Use this in code completion. Return compilable code for the current language, keep the "
                           "existing wrapper/signature intact, and do not invent symbols that are not visible in the "
                           "current source."});
}

}  // namespace velmaris
