/*
 * Builds the text that asks a model to implement one stub of the project, and checks how the
 * answer treats result.txt. A registry row is first turned into target file, edit mode, symbol and
 * current source; the full prompt lays these out with the approved documents, language rules,
 * contracts and checks, while the compact prompt carries a much shorter set of instructions.
 * Whether the project is C and whether the row is the root coordinator decide which branches
 * apply. The same ownership test steers both the prompt and the later check, so the two have to
 * change together.
 */
#include "completion/coding_prompt.h"

#include <vector>

#include "completion/completion_answer.h"
#include "completion/completion_mutation.h"
#include "completion/completion_text.h"
#include "completion/expected_runs_prompt.h"
#include "completion/native_c_oracle.h"
#include "completion/target_refusal.h"
#include "completion/toolchain_commands.h"
#include "definition/code_context.h"
#include "definition/expected_runs.h"
#include "definition/preset_documents.h"
#include "definition/preset_store.h"
#include "definition/target_scope.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/result_contracts.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/tagged_sections.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/completion_metadata.h"
#include "stubs/pb_stub_renderer.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

using detail::ContainsAnyText;
using detail::ContainsText;

constexpr std::string_view kCrLf = "\r\n";
// Limit on how much of the acceptance ledger enters a prompt. A longer ledger is cut after its
// first 18000 bytes, wherever that falls in a line, so what stands at its top is what the model
// sees.
constexpr std::size_t kAcceptanceLedgerChars = 18000;
const std::string kQ = "\"";

/// The prompt text under construction: `Line` appends a text and CR LF.
struct PromptText {
  std::string text;
  void Line(std::string_view line) {
    text.append(line);
    text.append(kCrLf);
  }
};

// In the prompt builders a family other than C falls through to the PowerBASIC wording;
// CheckOutputOwnershipContract tests for PB by name instead.
bool IsCProject() { return ActiveSourceFamily() == "C"; }

// Upper-cased because ContractText and CheckOutputOwnershipContract look for markers spelled in
// upper case.
std::string UpperDescription() { return UpperText(ReadTextFile(ApprovedDescriptionPath())); }

/// The values every full prompt is built from.
struct PromptTarget {
  // Set for the root coordinator in either language; `cRoot` narrows it to C, where the root is a
  // function called from main.c and not the entry point itself.
  bool root = false;
  bool cRoot = false;
  std::string ownerFile;
  std::string symbol;
  // The file the answer must name. It can differ from `ownerFile` when the procedure is found in
  // another source file.
  std::string targetFile;
  std::string mode;
  std::string currentText;
  std::string declaration;
};

// Works out from the row what the answer may replace. The procedure is looked up from its owner
// file; when no file is found for it, the owner file stays the target and the current text stays
// empty. The root then overrides this with its whole owner file, since it is replaced as a file.
PromptTarget DerivePromptTarget(std::string_view row) {
  PromptTarget t;
  t.root = IsRootCoordinatorRow(row);
  t.cRoot = t.root && IsCProject();
  t.ownerFile = CompletionOwnerFile(row);
  const std::string stubId = StubRegistryField(row, kStubIdColumn);
  const std::string stubName = StubRegistryField(row, kStubNameColumn);
  t.symbol = StubProcedureName(stubId, stubName);
  t.declaration = StubDeclaration(stubId, stubName);
  const std::string ownerPath = ProjectPath(t.ownerFile);
  std::string resolved = ResolveStubSourceFile(ownerPath, t.symbol);
  if (!resolved.empty()) t.currentText = CurrentProcedureText(resolved, t.symbol);
  if (t.root) {
    resolved = ownerPath;
    if (FileExists(ownerPath)) t.currentText = ReadTextFile(ownerPath);
  }
  t.targetFile = resolved.empty() ? t.ownerFile : WorkspaceRelativeName(resolved);
  // Body replacement is the default. The root gets ReplaceFile, and so does a C target under
  // Linker32 unless its owner file is infrastructure.c. That name is compared in lower case, so a
  // row owned by Infrastructure.C keeps body replacement too.
  t.mode = "ReplaceProcedureBody";
  if (t.root) {
    t.mode = "ReplaceFile";
  } else if (IsCProject() && IsLinker32Target() && LowerText(FileNameOf(t.ownerFile)) != "infrastructure.c") {
    t.mode = "ReplaceFile";
  }
  return t;
}

// Contract for a description that carries VELMARIS_MINIBASIC_OK. The text pins SUM=15 because
// adding up the expressions it names gives 5 + 7 + 4 = 16, which would replace the approved value.
// The owner is told the exact lines to write, while a target that is not the owner is told to keep
// away from the file and so cannot overwrite them.
std::string MiniBasicContract(bool owner) {
  std::string text =
      "Exact runtime output contract: result.txt must contain four separate lines with no semicolons and no leading "
      "spaces: VELMARIS_MINIBASIC_OK, SUM=15, MIN=2, MAX=8. "
      "Treat SUM=15 as the approved contract value; do not recompute it to 16 from 2+3 plus 8-1 plus 4*1. "
      "Use LTRIM$(FORMAT$(value)) for numeric text so the output has no leading spaces; do not use STR$. Do not "
      "write generic ready/completed text. "
      "The native test invokes the executable without command-line arguments, so the default PBMAIN path must "
      "execute SelfTest and write result.txt. "
      "Do not gate the result on COMMAND$; if command dispatch is included, accept the exact SELFTEST token and "
      "keep the no-argument path equivalent. "
      "Never use a misspelled command token.";
  if (!owner) {
    text += "This active target does not own result.txt output: do not OPEN result.txt, do not PRINT # to "
            "result.txt, and do not overwrite the result file. Keep file writing for the write-result/output leaf "
            "only.";
  } else {
    text += "This active target owns result.txt output: write exactly VELMARIS_MINIBASIC_OK, then " + kQ + "SUM=" +
            kQ + " & LTRIM$(FORMAT$(V_SUM)), then " + kQ + "MIN=" + kQ + " & LTRIM$(FORMAT$(V_MIN)), then " + kQ +
            "MAX=" + kQ + " & LTRIM$(FORMAT$(V_MAX)). Never format labels as FORMAT$(value," + kQ + "SUM=##" + kQ +
            ") and never emit value=value lines.";
  }
  return text + std::string(kCrLf);
}

// Contract for the fixed table 5, 9, 11, 17: four rows, 5 + 9 + 11 + 17 = 42 for TOTAL, and 17 for
// MAX. The values are part of the prompt, so the code needs no input to reach these lines. Whoever
// changes a value has to adjust the figures in both the general and the owner's text.
std::string TableContract(bool owner) {
  std::string text =
      "Exact runtime output contract: result.txt must contain four separate lines with no semicolons and no leading "
      "spaces: VELMARIS_TABLE_OK, ROWS=4, TOTAL=42, MAX=17. Use deterministic in-code table values 5, 9, 11, 17. "
      "Do not write generic ready/completed text. ";
  text += owner ? "This active target owns result.txt output: CODE must OPEN result.txt FOR OUTPUT, PRINT # exactly "
                  "VELMARIS_TABLE_OK, ROWS=4, TOTAL=42, MAX=17, and CLOSE the file."
                : "This active target does not own result.txt output: do not OPEN result.txt, do not PRINT # to "
                  "result.txt, and do not overwrite the result file.";
  return text + std::string(kCrLf);
}

// Covers the contract lines the project itself defines. With an empty block nothing is added, not
// even the ownership sentence, so a project without such a contract gets no instruction about
// result.txt from here.
std::string ResultContractText(bool owner) {
  const std::string block = ResultContractPromptBlock();
  if (block.empty()) return {};
  std::string text = block;
  text += owner ? "This active target owns result.txt output: CODE must OPEN " + kQ + "result.txt" + kQ +
                      " in the execution folder using a relative path, emit every exact contract line above, CLOSE "
                      "the file, and must not substitute generic ready/status text. Do not write to C:\\, temp "
                      "folders, app folders, rooted paths, or any absolute result path."
                : "This active target does not own result.txt output: compute or validate only; do not write the "
                  "result file.";
  return text + std::string(kCrLf);
}

// The caller passes the description upper-cased to match the spelling of the markers. The pieces
// add up: a description with both markers gets both contracts, followed by the project's own.
std::string ContractText(std::string_view description, bool owner) {
  std::string text;
  if (ContainsText(description, "VELMARIS_MINIBASIC_OK")) text += MiniBasicContract(owner);
  if (ContainsText(description, "VELMARIS_TABLE_OK")) text += TableContract(owner);
  return text + ResultContractText(owner);
}

// The mode decides what CODE may hold: ReplaceFile asks for an entire source file, any other value
// for statements without the procedure's first and last line. The comparison is exact, so a
// differently spelled mode gets the body rules.
void AppendModeLines(PromptText& p, std::string_view mode) {
  if (mode == "ReplaceFile") {
    p.Line("CODE must contain the complete replacement source file, including its required entry point and real "
           "task behavior.");
    p.Line("This coordinator is the executable behavior owner. Implement command dispatch, validation, persistence, "
           "and acceptance behavior here or in helper functions in this complete file; child stubs are not a "
           "substitute for the requested program.");
    p.Line("Preserve the existing main(...) entry point and keep all generated VL_* declarations/calls "
           "compile-clean.");
    return;
  }
  p.Line("CODE must contain real replacement body statements only.");
  p.Line("Do not put instructions, placeholders, markdown, ellipses, SUB/FUNCTION lines, or END lines in CODE.");
  p.Line("CODE must perform visible work for this stub, not only Exit Sub or declarations.");
}

// Goes from what the program is to how it is divided. Each document stands in full under its own
// label; unlike the acceptance ledger, none is cut to a length here.
void AppendRequirementTexts(PromptText& p) {
  const std::pair<const char*, std::string> texts[] = {
      {"Definition:", ApprovedDescriptionPath()}, {"Features:", FeatureListPath()},
      {"Flow:", ProcessFlowPath()},               {"Subsystems:", SubsystemsListPath()},
      {"Commands:", CommandsListPath()},
  };
  for (const auto& [label, path] : texts) {
    p.Line(label);
    p.Line(ReadTextFile(path));
  }
}

/// True when the run a refusal quotes is still a run of the pair as it stands (a corrected run's refusal is none).
bool RefusedRunStillStands(std::string_view refused) {
  ExpectedRunsParse parsed;
  if (!LoadProjectExpectedRuns(parsed)) return false;
  for (const auto* runs : {&parsed.runs, &parsed.heldBackRuns}) {
    for (const ExpectedRun& run : *runs) {
      // A run still stands when its formatted text occurs word for word in the refusal. Once the
      // run has been edited, its new text no longer occurs there and the old refusal is dropped,
      // so the model is not asked to satisfy a run that has been replaced.
      if (refused.find(FormatExpectedRun(run)) != std::string_view::npos) return true;
    }
  }
  return false;
}

/// The expected run the last check of the program refused, as written, and what the program printed; nothing when
/// that run has since been corrected.
void AppendRefusedRun(PromptText& p) {
  const std::string refused = ReadTextFile(NativeCRefusedRunPath());
  if (Trim(refused).empty() || !RefusedRunStillStands(refused)) return;
  p.Line("The last check of the program refused it on this expected run; make the program give it:");
  p.text += refused;
  // The saved text may end without a line break, and the next prompt line must not run on from it.
  // Calling back() is valid because a blank text has already returned above.
  if (refused.back() != '\n') p.text += "\r\n";
}

/// Why the last attempt of this procedure was refused (its probe or a gate), so the next answer can change what was
/// refused rather than repeat it.
void AppendTargetRefusal(PromptText& p, std::string_view stubId) {
  const TargetRefusal refusal = ReadTargetRefusal();
  // The recorded refusal names its own target. Unless that is this stub it is left out, so a
  // target is not told to change what was refused in another one. Ids are compared trimmed and
  // without regard to case.
  if (refusal.sequence == 0 || Trim(refusal.reason).empty() || UpperTrim(refusal.target) != UpperTrim(stubId)) return;
  p.Line("The last attempt of this target was refused; change what was refused: " + refusal.reason);
}

// Gives each callee by id, name and declaration, so the model can call procedures by their real
// signature. Blank ids and ids without a registry row are skipped; if that leaves nothing, the
// list reads (none) and the demand to call every stub is not made.
void AppendCalleeLines(PromptText& p, std::string_view registryText, std::string_view row) {
  p.Line("Direct lower-level stubs this target may call:");
  bool any = false;
  for (const std::string& field : SplitFields(StubRegistryField(row, kCalleeIdsColumn), ';')) {
    const std::string id = Trim(field);
    if (id.empty()) continue;
    const std::string callee = FindStubRegistryRow(registryText, id);
    if (callee.empty()) continue;
    const std::string name = StubRegistryField(callee, kStubNameColumn);
    p.Line("- " + id + " " + name + " -> " + StubDeclaration(id, name));
    any = true;
  }
  if (!any) {
    p.Line("- (none)");
  } else if (IsCProject()) {
    // Mark-complete refuses a C target that leaves one of them uncalled: say so where the model reads the list.
    p.Line("This target must call every stub listed above; a target that leaves one uncalled is not marked "
           "complete.");
  }
}

/// What the oracle checks when it runs the whole program, beside the expected runs it judges by, so the root's
/// coding answer can meet it; and the expected run the last check refused, with what the program printed.
void AppendProgramChecks(PromptText& p) {
  // The self-test argument is taken from its constant in both places, so this text follows when
  // the constant changes.
  p.Line("Program checks: the built program is run for each expected run with exactly its arguments and input, and "
         "must give its exit code and its lines (a stream given EXACTLY allows no other line). Each run is also "
         "made from another folder with another environment, and the " + std::string(kSelfTestArgument) +
         " run once with a console as its input: the result must not change. The program never waits for input "
         "(no pause, no getchar at the end). Where an expected run refuses an argument, every other wrong argument "
         "(checks choose their own, including other spellings of " + std::string(kSelfTestArgument) +
         ") must be refused the same way: compare the whole argument, letter case included. Standard output is "
         "text: no NUL or other control byte but tab and line ends. Where the expected runs say \"FILES: none\", "
         "the program writes no file anywhere, its temporary folder included.");
  AppendRefusedRun(p);
}

// Placed late in the prompt, after the material it overrides. Body mode warns against headers and
// directives seen in earlier snippets; file mode names the shown source as the authority for entry
// point and interfaces.
void AppendCurrentSource(PromptText& p, const PromptTarget& t) {
  if (t.mode == "ReplaceProcedureBody") {
    p.Line("Reminder: return only body statements for the current target procedure.");
    p.Line("Ignore package snippets showing TYPE blocks, SUB/FUNCTION headers, #INCLUDE, DECLARE, RETURN, POKE, "
           "SAFEARRAY calls, external DLLs, or whole-program examples.");
    p.Line("Current target procedure. Keep its first line and END line unchanged; return only replacement body "
           "statements in CODE:");
  } else {
    p.Line("Reminder: return the complete source file in CODE. The current source file is authoritative for the "
           "entry point and generated interfaces.");
    // In a C project main.c already defines main(), so a coordinator that defined it too would
    // give the linker a duplicate symbol.
    if (t.cRoot) {
      p.Line("Coordinator contract: define exactly int " + t.symbol +
             "(int argc, char **argv). Do not define main(); main.c is the only executable entry point and calls "
             "this coordinator.");
      p.Line("Return deterministic command status codes from the coordinator and keep child VL_* stubs in their "
             "existing files.");
    }
    p.Line("Current source file to replace:");
  }
  p.Line(t.currentText);
}

/// True when the expected runs leave standard output to the root: a procedure below it prints nothing there.
bool StandardOutputFixed() {
  // An empty list means the expected runs fix no stream, and the guidance then allows simple
  // printf lines below the root.
  for (const FixedStream& stream : FixedStreamsOfExpectedRuns()) {
    if (stream.key == "stdout") return true;
  }
  return false;
}

// Repeats the rules of the chosen mode at the very end of the prompt. File mode allows helpers,
// local types and file-scope state; body mode forbids new headers and signatures, because its text
// is inserted into an existing void function.
std::string CReminder(std::string_view mode) {
  if (mode == "ReplaceFile") {
    return "C coordinator file reminder: CODE is the complete source file, so standard includes, helper functions, "
           "local types, and file-scope state are allowed when required by the approved task. Keep the int "
           "coordinator signature and generated VL_* prototypes compile-clean; main.c remains the only main(...), "
           "validate all input paths, and do not leave a skeleton or status-only dispatcher.";
  }
  return "C safety reminder: the CODE section is inserted inside the existing generated void VL_* wrapper. Ignore "
         "any later text that asks for a different C signature, cfg/out parameters, struct fields, new headers, new "
         "config files, or return values. Use only local variables declared in CODE" +
         std::string(StandardOutputFixed() ? "; print nothing on standard output (the root prints the program's "
                                             "output)."
                                           : " and compile-clean printf statements.");
}

// The entries are joined without a separator, so each one after the first begins with its own
// space, and a new entry needs the same. An entry can span several adjacent literals; the comma
// ends it.
constexpr std::string_view kPbGuidance[] = {
    "Language guidance: target PowerBASIC. Keep PBMAIN intact and prefer replacing only the target SUB/FUNCTION "
    "procedure body.",
    " For ReplaceProcedureBody, the CODE section must contain only statements that belong inside the existing "
    "procedure.",
    " Do not include SUB, FUNCTION, END SUB, END FUNCTION, parameter lists, #COMPILE, #INCLUDE, DECLARE, or markdown "
    "fences.",
    " If the target is a SUB, do not return FUNCTION = assignments.",
    " Do not copy pseudo-contract symbols such as STATUS_SUCCESS, ParentInit, ParentStatus, PARENTSTATUS, config "
    "objects, or parent API examples into CODE unless those exact symbols are visible in the shown current source.",
    " Dossier phrases like parent-owned constants or output policy are requirements text, not declared source "
    "symbols; use literal deterministic local LONG or STRING values unless the exact CONST/GLOBAL line is visible in "
    "current source.",
    " Do not invent shared globals, equates, TYPE fields, or helper procedures. Use local variables and built-in "
    "PowerBASIC statements unless a symbol already exists in the shown source.",
    " Do not use INPUT or LINE INPUT in PBWin generated stubs; use deterministic local strings/numbers instead of "
    "interactive console input.",
    " Do not use MSGBOX for generated acceptance projects. Only a designated write-result/output/report target may "
    "write result.txt; non-output targets must stay I/O-free.",
    " Board or rework snippets that contain TYPE blocks, FUNCTION headers, RETURN statements, POKE, SAFEARRAY calls, "
    "#INCLUDE, or external DLL notes are non-authoritative design examples; do not copy them into CODE.",
    " PowerBASIC compile-time equates are written %NAME = value at module scope (e.g. %STATUS_OK = 0); the % prefix "
    "marks an equate, not a typed variable.",
    " Never write GLOBAL %NAME AS LONG, LOCAL %NAME AS LONG, or %NAME AS LONG = value; those are syntax errors.",
    " For a typed variable use GLOBAL Name AS LONG or LOCAL Name AS LONG with no % prefix.",
    " Every %NAME equate you reference MUST be defined at module scope as %NAME = <integer> before its first use.",
    " Define the COMPLETE group for every family you use, not a partial subset.",
    " If your lexer recognizes identifiers, numbers, strings, keywords, operators, punctuation and EOF, then define "
    "all of %TOKEN_IDENTIFIER, %TOKEN_NUMBER, %TOKEN_STRING, %TOKEN_KEYWORD, %TOKEN_OPERATOR, %TOKEN_PUNCTUATION, "
    "%TOKEN_EOF.",
    " Any %NAME referenced but not defined is a fatal compile error; before finishing, scan the file and confirm "
    "every % token has a matching definition line.",
    " Inside TYPE/UDT blocks, declare string fields as FIXED-LENGTH (e.g. TokenValue AS STRING * 64), never dynamic "
    "(AS STRING).",
    " Dynamic strings in a UDT cause fatal error 485 (Dynamic/Field strings not allowed) in this compiler; pick a "
    "fixed max length for each string member.",
    " Declare arrays WITHOUT bounds and REDIM them: LOCAL Arr() AS LONG then REDIM Arr(0 TO 3); never write LOCAL "
    "Arr(3) AS LONG (fatal error 414, ) expected).",
    " GLOBAL UDT arrays are rejected; keep UDT arrays LOCAL or STATIC inside a procedure.",
    " Mirror the Part III Reference Samples exactly for SUB/FUNCTION form, UDT fixed strings, array REDIM, loop "
    "control, and equate definitions; the samples compile clean.",
    " For ReplaceFile of the main program .bas, CODE must define exactly one FUNCTION PBMAIN or FUNCTION WINMAIN "
    "entry point (ended with END FUNCTION) and keep #COMPILE EXE at the top.",
    " A whole-file replacement with no entry point will not compile to an EXE. Do not invent directives such as "
    "#BUILD; valid metatstatements are #COMPILE, #DIM, #REGISTER, #INCLUDE, #LINK, #If/#Else/#EndIf.",
    " PBWin loop control has no CONTINUE and no BREAK. Use ITERATE DO, ITERATE FOR, or ITERATE WHILE to skip to the "
    "next iteration.",
    " Use EXIT DO or EXIT FOR to leave a loop early; EXIT WHILE is invalid, so restructure as a DO ... LOOP with "
    "EXIT DO.",
    " PBWin has no +=, -=, *=, /=, ++, or -- operators; write N = N + 1 or use INCR N and DECR N.",
    " PBWin equality is a single = (not ==), inequality is <> (not !=), and logical ops are AND, OR, NOT, XOR (not "
    "&&, ||, !).",
    " PBWin line comments start with a single apostrophe; do not use // or /* */. Function results use FUNCTION = "
    "value, never RETURN value.",
    " Declare procedures as FUNCTION Name(params) AS RetType or SUB Name(params), optionally prefixed with PRIVATE; "
    "never DIM FUNCTION or DIM PRIVATE FUNCTION.",
    " DECLARE is only for external DLL/WinAPI prototypes, never for a project function definition.",
    " Declare locals with LOCAL Name AS Type; numeric locals already start at zero, so never invent ZEROVAR, VAR, or "
    "LET to zero them.",
    " #INCLUDE may only name a file that already exists in the project 40_Source folder or the exact WinAPI header "
    "WIN32API.INC on the compiler path.",
    " Never invent includes such as WinAPI.inc, stdio.inc, or crt.inc; if no external include is needed, add none.",
};

// One text serves the root and the procedures below it, so it mentions both edit modes. Which of
// them applies is settled by the MODE line of the prompt, not here.
std::string CGuidance() {
  std::string text = "Language guidance: target plain C for " + ProjectPrimaryLanguage() + ". ";
  text +=
      "Prefer ReplaceProcedureBody for one C function body and keep main() intact in main.c. For a coordinator "
      "ReplaceFile, use the exact int argc/argv coordinator contract stated above. "
      "Do not put #define, #pragma, typedef, helper functions, or file-scope declarations in CODE. "
      "Existing source files already own include lines; a standard C header the body needs may be named as "
      "#include <name.h> on a line of its own, and it is moved to the top of the file. project_stubs.h is changed "
      "only when ReplaceFile is explicit. "
      "Generated non-coordinator VL_* stubs are void functions, so do not return a value."
      " Generated VL_S* callees are also void functions: call them as standalone statements only, never assign their "
      "return value, compare them to zero, or pass undocumented arguments."
      " The real target is the generated VL_* wrapper already present in 40_Source."
      " Any dossier or board text that suggests a different signature, parameters, struct types, headers, or config "
      "files is documentation only and must not override the wrapper."
      " Do not invent globals, enums, macros, structs, state objects, mode constants, or helper functions. Every "
      "variable used in CODE must be declared locally inside CODE before use."
      " Do not use names such as cfg, out, ConfigParams_t, BuildOutput_t, error_msg, status_valid, or pointer field "
      "access unless those symbols are already visible in the current target procedure."
      " Do not use undeclared symbolic constants such as READY, PROMPT_LOOP, or ENGINE_INITIALIZED; use simple local "
      "int or double values instead.";
  // Asks the same question as CReminder, so that guidance and closing reminder agree on whether a
  // procedure may print.
  text += StandardOutputFixed() ? " Only the root coordinator prints on standard output (see Output streams)."
                                : " Keep printf strings simple and fully terminated; prefer printf(\"message\\n\") "
                                  "style lines.";
  // The general advice above rules out helpers and file-scope declarations, which does not fit a
  // target that replaces its whole file; this later paragraph widens it for such owner files. The
  // exception for infrastructure.c has to match the one in DerivePromptTarget.
  if (IsLinker32Target()) {
    text +=
        " For Linker32 implementation owner files other than infrastructure.c, use the complete ReplaceFile unit so "
        "standard headers, shared declarations, local types, helpers, and real binary-processing logic can be defined "
        "together. Preserve every existing function in that owner file and keep project_stubs.h declarations "
        "compile-clean.";
  }
  return text;
}

}  // namespace

// Both id and role must match. A row S000001 with another role, or a coordinator under another id,
// is handled as an ordinary target.
bool IsRootCoordinatorRow(std::string_view row) {
  return UpperTrim(StubRegistryField(row, kStubIdColumn)) == "S000001" &&
         UpperTrim(StubRegistryField(row, kNodeRoleColumn)) == "COORDINATOR";
}

// The C root lives in coordinator.c whatever its registry row says; other rows, the PowerBASIC
// root included, use the file their row names. The result is relative to the project folder, which
// DerivePromptTarget resolves with ProjectPath.
std::string CompletionOwnerFile(std::string_view row) {
  if (IsRootCoordinatorRow(row) && IsCProject()) return "40_Source\\coordinator.c";
  return "40_Source\\" + StubRegistryField(row, kOwnerFileColumn);
}

// Copies the lines from a procedure's header to its END line with their original case and
// indentation. The result is empty when either argument is blank, no header is found, or the file
// ends before the END line, so a half-read procedure is not returned as a complete one.
std::string CurrentProcedureText(std::string_view sourceFile, std::string_view procedureName) {
  if (Trim(sourceFile).empty() || Trim(procedureName).empty()) return {};
  // The bracket closes the name: CALC( does not match the header of CALCTOTAL(.
  const std::string header = UpperTrim(procedureName) + "(";
  std::vector<std::string> collected;
  bool started = false;
  for (const std::string& line : SplitLines(ReadTextFile(sourceFile))) {
    const std::string key = UpperTrim(line);
    if (!started) {
      started = ContainsAnyText(key, {"FUNCTION ", "SUB "}) && ContainsText(key, header);
      if (started) collected.push_back(line);
      continue;
    }
    collected.push_back(line);
    // The whole trimmed line has to match, so END IF or END SELECT inside the body does not stop
    // the copy.
    if (key == "END FUNCTION" || key == "END SUB") return JoinCrLf(collected);
  }
  return {};
}

// Makes two separate tests on the text as a whole: it mentions result.txt, and somewhere it holds
// one of the rooted forms. For "C:\out\result.txt" the colon and backslash after the drive letter
// match; a plain "result.txt" matches none. The rooted form need not stand next to the file name.
bool HasRootedResultPath(std::string_view text) {
  const std::string upper = UpperText(text);
  if (!ContainsText(upper, "RESULT.TXT")) return false;
  // Besides the drive, quoted-root and temp-folder forms, a quoted Linux root and any parent step count too.
  return ContainsAnyText(upper, {":\\", "\"\\RESULT.TXT", "\"\\\\", "APPDATA", "TEMP\\", "\"/", "../", "..\\"});
}

std::string LanguageGuidanceText() {
  if (IsCProject()) return CGuidance();
  std::string text;
  for (std::string_view sentence : kPbGuidance) text.append(sentence);
  return text;
}

// Takes the first source that is not blank: the snapshot, then the preset's own file, then the
// built-in default. The snapshot comes first so that its copy wins over the preset. A file that
// exists but holds only blanks counts as absent and the search goes on.
std::string CompletionSyntaxContextText() {
  const std::string snapshot = PresetSnapshotFolder(ProjectPrimaryLanguage(), 1);
  std::string context;
  const std::string snapshotFile = JoinPath(snapshot, "60_Completion_Syntax_Context.md");
  if (!snapshot.empty() && FileExists(snapshotFile)) context = ReadTextFile(snapshotFile);
  const std::string key = ActivePresetKey();
  if (Trim(context).empty()) {
    const std::string presetFile = PresetCompletionSyntaxPath(key);
    if (!presetFile.empty() && FileExists(presetFile)) context = ReadTextFile(presetFile);
  }
  if (Trim(context).empty()) context = DefaultCompletionSyntaxContext(key);
  // The help bundle is added after whichever context was chosen, again trying the snapshot before
  // the preset folder. An empty bundle leaves no heading behind.
  if (UpperTrim(key) == "QRZB64") {
    std::string bundle = snapshot.empty() ? std::string() : ReadAIHelpBundle(snapshot);
    if (bundle.empty()) bundle = ReadAIHelpBundle(PresetFolder(key));
    if (!bundle.empty()) context += "\r\n\r\nQRZB64 AI syntax reference:\r\n" + bundle;
  }
  return "Editable language syntax context for completion phase:\r\n" + context;
}

// Assembles the full prompt in a fixed order: answer format, target, requirements, language rules,
// contracts, context, current source and closing reminders. `registryText` serves only to look up
// the callees, `packageText` is left out for the C root, and `guidance` is added when it is not
// blank.
std::string BuildCompletionCodingPrompt(std::string_view registryText, std::string_view row,
                                        std::string_view packageText, std::string_view guidance) {
  const PromptTarget t = DerivePromptTarget(row);
  // CheckOutputOwnershipContract makes the same call when it judges the answer, so the prompt and
  // the check agree on who may write result.txt.
  const bool owner = ClassifyOutputOwner(row);
  PromptText p;
  p.Line("/no_think");
  p.Line("You are implementing the active Velmaris completion target.");
  p.Line("Return ONLY five sections. Each marker must appear ALONE on its own line prefixed with =, and its value on "
         "the next line(s).");
  p.Line("The exact markers are =TARGETFILE, =MODE, =SYMBOL, =CODE, =BUILD_NOTES. Do not add =CODE=, colons, or "
         "markdown fences; use the = prefix exactly as shown.");
  // File, mode and symbol are dictated and not left to the model. The sample layout below is
  // filled with the same values, so the answer can copy them.
  p.Line("TARGETFILE must be exactly: " + t.targetFile);
  p.Line("MODE must be exactly: " + t.mode);
  p.Line("SYMBOL must be exactly: " + t.symbol);
  AppendModeLines(p, t.mode);
  p.Line("Visible work means compute deterministic values, validate data, update local state, or write output only "
         "when this target explicitly owns output.");
  p.Line("Do not implement this target as a status-message stub: no body that only prints loaded/ready/done/error "
         "text, no dummy local error branch, and no constants created only to make the code look busy.");
  p.Line("If this active target does not own result.txt, CODE must not contain OPEN, PRINT #, WRITE #, CLOSE #, or "
         "result.txt.");
  p.Line("BUILD_NOTES must be one short sentence.");
  p.Line("Use exactly this layout (each marker alone on its own line with the = prefix, value on the next line):");
  for (const std::string& line : {std::string("=TARGETFILE"), t.targetFile, std::string("=MODE"), t.mode,
                                  std::string("=SYMBOL"), t.symbol, std::string("=CODE"),
                                  std::string("<the complete code starts on the next line>"),
                                  std::string("=BUILD_NOTES"), std::string("<one short sentence>"), std::string()}) {
    p.Line(line);
  }
  p.Line("Preferred mutation mode: " + t.mode);
  p.Line("Owner file: " + t.ownerFile);
  p.Line("Resolved procedure file: " + t.targetFile);
  p.Line("Target file: " + t.targetFile);
  p.Line("Target symbol: " + t.symbol);
  p.Line("Stub purpose: " + StubRegistryField(row, kPurposeSummaryColumn));
  p.Line(t.cRoot ? "Actual callable interface: int " + t.symbol + "(int argc, char **argv)"
                 : "Actual callable interface: " + t.declaration);
  p.Line("## Approved project requirements");
  AppendRequirementTexts(p);
  const std::string ledgerPath = AcceptanceLedgerPath();
  // The C root gets no ledger; its prompt carries the program checks and any expected runs further
  // down.
  if (!t.cRoot && !ledgerPath.empty() && FileExists(ledgerPath)) {
    p.Line("AcceptanceLedgerPath: " + ledgerPath);
    p.Line("Acceptance ledger is canonical evidence context:");
    p.Line(ReadTextFile(ledgerPath).substr(0, kAcceptanceLedgerChars));
  }
  if (IsTargetScopedProject()) p.text += TargetScopeCompletionBlock();
  AppendCalleeLines(p, registryText, row);
  p.Line("Dossier interface note: " + StubRegistryField(row, kInterfaceSummaryColumn));
  p.Line(LanguageGuidanceText());
  // Which streams the whole program's runs fix, and what this procedure may print on them.
  if (IsCProject()) p.text += OutputStreamsPromptText(t.cRoot);
  p.Line(CompletionSyntaxContextText());
  p.text += ContractText(UpperDescription(), owner);
  // Only the C root takes this branch: it is given the checks made on the whole built program, and
  // no package text. A PowerBASIC root goes through the else branch like a leaf and gets the
  // package and the last refusal of its own id.
  if (t.cRoot) {
    p.Line("Coordinator context rule: the approved definition and structure files above are authoritative. Ignore "
           "duplicated package excerpts and implement the complete executable behavior in this source file.");
    // The expected runs, where the project has them, word for word; then what the oracle checks beside them and
    // the run its last check refused.
    if (const std::string runs = ExpectedRunsPromptSection(); !runs.empty()) p.text += runs;
    AppendProgramChecks(p);
  } else {
    p.Line("Authority rule: completion package, board feedback, and rework notes are design context only.");
    p.Line("Do not copy code-like examples from them into CODE. The current target procedure below is authoritative.");
    p.Line("Completion package context:");
    p.Line(packageText);
    AppendTargetRefusal(p, StubRegistryField(row, kStubIdColumn));
  }
  AppendCurrentSource(p, t);
  p.text += "Use only the information above. Keep prose short and return no reasoning. Never abbreviate CODE with "
            "ellipses, omissions, summaries, or pseudocode. For ReplaceFile, return every line required for the "
            "complete compilable source file, including unchanged support code.";
  // The paragraph above ends without a line break, so each optional part brings its own blank
  // line. A BASIC project without guidance ends its prompt right after that paragraph.
  if (!Trim(guidance).empty()) p.text += "\r\n\r\nBoard or retry guidance:\r\n" + std::string(guidance);
  if (IsCProject()) p.text += "\r\n\r\n" + CReminder(t.mode);
  return p.text;
}

// A short prompt without current source, package, requirement documents or callees. It names the
// owner file directly, without looking up where the procedure stands, and asks for
// ReplaceProcedureBody unless the row is the root. For a target below the root, the purpose and
// the declaration are what tells the model what to write.
std::string BuildCompactCodingPrompt(std::string_view row) {
  const std::string ownerFile = CompletionOwnerFile(row);
  const std::string stubId = StubRegistryField(row, kStubIdColumn);
  const std::string stubName = StubRegistryField(row, kStubNameColumn);
  const std::string symbol = StubProcedureName(stubId, stubName);
  const std::string purpose = StubRegistryField(row, kPurposeSummaryColumn);
  const std::string declaration = StubDeclaration(stubId, stubName);
  const bool root = IsRootCoordinatorRow(row);
  std::vector<std::string> lines = {"/no_think"};
  // The root is a whole file in both languages: the C version must leave main() out, while the
  // BASIC one must bring its own PBMAIN.
  if (root) {
    lines.push_back("Return exactly TARGETFILE, MODE, SYMBOL, CODE, BUILD_NOTES.");
    lines.push_back("TARGETFILE " + ownerFile);
    lines.push_back("MODE ReplaceFile");
    lines.push_back("SYMBOL " + symbol);
    if (IsCProject()) {
      lines.push_back("CODE must be a complete C source file defining int " + symbol +
                      "(int argc, char **argv); do not define main().");
      lines.push_back("Implement the approved command behavior, not a placeholder or status-only stub.");
      // JoinCrLf supplies the line breaks between entries, so those at the end of the block are
      // removed first to avoid a gap.
      if (const std::string streams = OutputStreamsPromptText(true); !streams.empty()) {
        lines.push_back(StripTrailingNewlines(streams));
      }
    } else {
      lines.push_back(
          "CODE must be the complete QRZB64 source file, including its existing #COMPILE directive and exactly one "
          "FUNCTION PBMAIN() AS LONG entry point. Preserve every required support procedure and implement the "
          "approved behavior; do not return a body fragment, placeholder, status-only stub, or abbreviated file.");
    }
  } else if (IsCProject()) {
    lines.insert(lines.end(), {"Return exactly these fields for a C procedure body.", "TARGETFILE " + ownerFile,
                               "MODE ReplaceProcedureBody", "SYMBOL " + symbol, "CODE",
                               "Write 2 to 8 real C statements for this purpose: " + purpose,
                               "Interface note: " + declaration,
                               "The CODE is inserted inside an existing generated void VL_* function. Do not write a "
                               "function signature, return a value, use cfg/out parameters, struct fields, helper "
                               "functions, or undeclared symbols.",
                               "Declare every variable locally inside CODE before use." +
                                   std::string(StandardOutputFixed() ? ""
                                                                     : " Keep printf strings simple and fully "
                                                                       "terminated.")});
    if (const std::string streams = OutputStreamsPromptText(false); !streams.empty()) {
      lines.push_back(StripTrailingNewlines(streams));
    }
  } else {
    // Console input and message boxes are ruled out because either would leave an unattended run
    // waiting for a user.
    lines.insert(lines.end(),
                 {"Return exactly these fields for a PowerBASIC procedure body.", "TARGETFILE " + ownerFile,
                  "MODE ReplaceProcedureBody", "SYMBOL " + symbol, "CODE",
                  "Write 2 to 8 real PowerBASIC statements for this purpose: " + purpose, "Interface: " + declaration,
                  "Do not use INPUT or LINE INPUT. Use local deterministic string or numeric values instead of "
                  "interactive console input.",
                  "Do not use MSGBOX. Follow the active target's output ownership contract exactly; only the "
                  "designated output leaf may write result.txt.",
                  "Do not use pseudo-contract names such as STATUS_SUCCESS, ParentInit, ParentStatus, PARENTSTATUS, "
                  "or undefined parent API examples.",
                  "Do not write SUB, END SUB, markdown, ellipses, comments-only code, Exit Sub only, or only Local "
                  "declarations."});
  }
  lines.push_back("BUILD_NOTES one short sentence.");
  return JoinCrLf(lines);
}

// Judges only PowerBASIC answers, and only when the approved description mentions result.txt or
// one of the two fixed markers; otherwise it returns true with `message` untouched. A target that
// is not the owner must stay clear of file output, an owner must pass three tests in turn.
bool CheckOutputOwnershipContract(std::string_view row, std::string_view answer, std::string& message) {
  if (ActiveSourceFamily() != "PB") return true;
  if (!ContainsAnyText(UpperDescription(), {"RESULT.TXT", "VELMARIS_TABLE_OK", "VELMARIS_MINIBASIC_OK"})) return true;
  // Three readings in turn: the marked section, the second section reader, then the entire answer,
  // so an answer without a readable CODE section is still judged and not taken as empty.
  std::string code = ReplySection(answer, "CODE");
  if (code.empty()) code = ReadCompletionSection(answer, "CODE");
  if (code.empty()) code = std::string(answer);
  const std::string upper = UpperText(code);
  if (!ClassifyOutputOwner(row)) {
    // A plain text search over the upper-cased code, comments and string literals included. The
    // space after OPEN and the # after the other verbs keep words such as OPENED or PRINTER from
    // matching.
    if (ContainsAnyText(upper, {"RESULT.TXT", "OPEN ", "PRINT #", "WRITE #", "CLOSE #"})) {
      message = "Non-output leaf must not contain result.txt, OPEN, PRINT #, WRITE #, or CLOSE #.";
      return false;
    }
    return true;
  }
  // All four must be present. CLOSE is looked for without #, because a bare CLOSE is valid
  // PowerBASIC and closes every open file.
  if (!(ContainsText(upper, "RESULT.TXT") && ContainsText(upper, "OPEN ") && ContainsText(upper, "PRINT #") &&
        ContainsText(upper, "CLOSE"))) {
    message = "Output owner must really create result.txt with OPEN, PRINT #, and CLOSE; building a string is not "
              "enough.";
    return false;
  }
  // A rooted path would put the file outside the execution folder, where the contract text tells
  // the owner to write it.
  if (HasRootedResultPath(code)) {
    message = "Output owner must write result.txt in the execution folder using a relative result.txt path; absolute "
              "or rooted result paths are not allowed.";
    return false;
  }
  // The exact lines are tested last, once it is clear that the code writes the file at a relative
  // path; this call supplies its own `message`.
  return CheckResultContract(code, message);
}

}  // namespace velmaris
