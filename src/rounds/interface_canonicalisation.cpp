/*
 * Rewrites the child contract lines of a split so that export names, signatures and guidance
 * follow from the parent's interface and guidance text. CanonicalizeChildContracts builds one
 * Parent, takes the command family and status type from it once, and then derives the remaining
 * parts for the children line by line. The rules are substring tests on upper-cased text, tried in
 * a fixed order where the first hit wins, and an empty result means "try the next rule". The
 * preset selects C or PowerBASIC output. The public helpers build a Parent of their own and
 * forward to the same internal functions.
 */
#include "rounds/interface_canonicalisation.h"

#include <iterator>
#include <vector>

#include "foundation/project_profile.h"
#include "foundation/text_helpers.h"
#include "rounds/force_package_parsing.h"
#include "rounds/force_text.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

using detail::Contains;
using detail::ContainsAny;

/// The parent contract's interface and guidance with their upper-cased join (PU) and the language mode, worked
/// out once per package.
struct Parent {
  // The two views point into the caller's strings, so a Parent must not outlive them; only the
  // upper-cased join is its own copy.
  std::string_view interfaceText;
  std::string_view guidance;
  std::string upper;
  // Fixed when the Parent is built, so name, parameters and status type of one package are worked
  // out for the same language.
  bool cMode;
};

Parent ParentOf(std::string_view interfaceText, std::string_view guidance) {
  return Parent{interfaceText, guidance, UpperText(std::string(interfaceText) + " " + std::string(guidance)),
                IsMinGwPreset()};
}

// The parent text is in upper case because it is looked up in Parent::upper; the parameters keep
// the spelling that goes into the signature.
struct ParameterRule {
  std::string_view parentText;
  std::string_view parameters;
};

// The parent has to hold the whole list with exactly these blanks and commas. If it holds several
// of them, the earlier row wins.
constexpr ParameterRule kPowerBasicParameters[] = {
    {"BYVAL STATEREF AS LONG, BYVAL DIRECTIVENAME AS STRING, BYVAL TOKENSTREAM AS STRING",
     "BYVAL StateRef AS LONG, BYVAL DirectiveName AS STRING, BYVAL TokenStream AS STRING"},
    {"BYVAL STATEREF AS LONG, BYVAL TOKENSTREAM AS STRING", "BYVAL StateRef AS LONG, BYVAL TokenStream AS STRING"},
    {"BYVAL STATEREF AS LONG, BYVAL CMDCODE AS INTEGER, BYVAL ARG1 AS STRING, BYVAL ARG2 AS STRING",
     "BYVAL StateRef AS LONG, BYVAL CmdCode AS INTEGER, BYVAL Arg1 AS STRING, BYVAL Arg2 AS STRING"},
};

/// A row of the action table: one of two name words, every parent word, and the parameter list.
struct ActionRule {
  std::string_view nameWord1;
  std::string_view nameWord2;
  std::string_view parentWord1;
  std::string_view parentWord2;  // empty when one parent word is enough
  std::string_view parameters;
};

// Row order matters where name words overlap. A name with VALIDAT fits the first two rows and
// reaches the second only if the parent lacks TOKENSTREAMREF or COMMANDSETMASK; a name with REPORT
// tries the pipeline row before the diagnostic one.
constexpr ActionRule kActionParameters[] = {
    {"VALIDAT", "SYNTAX", "TOKENSTREAMREF", "COMMANDSETMASK",
     "BYVAL StateRef AS LONG, BYVAL TokenStreamRef AS LONG, BYVAL CommandSetMask AS LONG"},
    {"KEYWORD", "VALIDAT", "PIPELINEVALIDATEKEYWORDS", "", "BYVAL StateRef AS LONG, BYVAL TokenStream AS STRING"},
    {"OPERAND", "VERIFY", "PIPELINEVERIFYOPERANDS", "", "BYVAL StateRef AS LONG, BYVAL OperandList AS STRING"},
    {"ERROR", "REPORT", "PIPELINEREPORTERRORS", "",
     "BYVAL StateRef AS LONG, BYVAL ErrorCode AS LONG, BYVAL Context AS STRING"},
    {"DIAGNOSTIC", "REPORT", "SOURCECONTEXT", "LINENUMBER",
     "BYVAL StateRef AS LONG, BYVAL SourceContext AS LONG, BYVAL LineNumber AS LONG, BYVAL ErrorCode AS LONG"},
};

struct NameRule {
  std::string_view parentWord;
  std::string_view exportName;
};

// The order of the rules decides, not the position in the parent text. Empty when none fits, which
// lets the caller go on to its next source of a name.
std::string FirstParentMatch(std::string_view parentUpper, std::initializer_list<NameRule> rules) {
  for (const NameRule& rule : rules) {
    if (Contains(parentUpper, rule.parentWord)) return std::string(rule.exportName);
  }
  return {};
}

// Gives a name in every case, so ExportNameOf cannot return an empty one. For a child
// "LoadHandler" the family "ExecuteCmd_" yields "ExecuteCmd_LOAD", and "CmdDirective_" yields
// "CmdDirective_LOAD_Process".
std::string LastResortExportName(bool cMode, std::string_view family, std::string_view childName) {
  if (cMode) return "vl_child_process";
  if (family == "CmdDirectiveProcess") return std::string(family);
  if (family == "CmdDirective_") return "CmdDirective_" + InstructionVerb(childName) + "_Process";
  return std::string(family) + InstructionVerb(childName);
}

std::string KnownExportOf(const Parent& parent, std::string_view childName);
std::string CExportOf(const Parent& parent, std::string_view childName);

// Goes from the most specific source to the most general: names spelled out by the parent, the C
// naming scheme, the stub id, the module and action pattern, and then the family fallback. A step
// runs only while the name is still empty, so changing the order changes the exports of existing
// children.
std::string ExportNameOf(const Parent& parent, std::string_view family, std::string_view childName) {
  std::string name = KnownExportOf(parent, childName);
  if (name.empty() && parent.cMode) name = CExportOf(parent, childName);
  if (name.empty()) {
    const std::string token = StubIdToken(childName);
    // The parent must show the unit pattern, as a template or with a real id, and the child name
    // must carry an id: "S00012_Lexer" then gives "UnitS00012Process".
    if (!token.empty() && ContainsAny(parent.upper, {"UNIT[CHILDID]PROCESS", "UNITS000"})) {
      name = "Unit" + token + "Process";
    }
  }
  if (name.empty() && ContainsAny(parent.upper, {"CHILDNAME_ACTION", "MODULENAME_STAGEACTION"})) {
    name = ModuleActionName(childName);
  }
  if (name.empty()) name = LastResortExportName(parent.cMode, family, childName);
  return name;
}

// Picks one of four texts by language and writer role. The full signature is quoted inside, so the
// guidance names the same export as the signature column. The writer texts permit creating the
// result file; the other two rule out direct file IO.
std::string ChildGuidance(bool cMode, bool writer, std::string_view signature) {
  const std::string sig(signature);
  if (cMode) {
    if (writer) {
      return "Implement this child as the designated stateless C result writer that exports exactly " + sig +
             ". Use only the parent-owned context and approved result contract data. "
             "Return zero for success and a documented negative status for failure without translation or "
             "suppression. This is the only child allowed to create or overwrite the approved result file, and it "
             "must write exactly the approved result contract lines. It must not use static mutable state, sibling "
             "calls, callbacks, unchecked buffers, or child-owned diagnostics policy.";
    }
    return "Implement this child as a stateless C unit that exports exactly " + sig +
           ". Use only the parent-owned context and parent-approved helpers. "
           "Return zero for success and a documented negative status for failure without translation or "
           "suppression. This child does not use direct file IO, console streams, static mutable state, sibling "
           "calls, callbacks, unchecked buffers, or child-owned diagnostics policy.";
  }
  if (writer) {
    return "Implement this child as the designated stateless PowerBASIC result writer that exports exactly " + sig +
           ". Use only the opaque StateRef and parent-approved result contract data. "
           "StateRef is a parent-owned LONG handle; child code treats it as opaque and never dereferences it "
           "directly. Return zero for success and negative status codes for failure without translation or "
           "suppression. This is the only child allowed to OPEN, PRINT #, CLOSE, create, or overwrite result.txt, "
           "and it must write exactly the approved result contract lines. It must not use console streams, static "
           "mutable state, sibling calls, callbacks, raw arrays, pointers, OS handles, or child-owned diagnostics "
           "policy.";
  }
  return "Implement this child as a stateless PowerBASIC unit that exports exactly " + sig +
         ". Use only the opaque StateRef and parent-delegated helpers for state access. "
         "StateRef is a parent-owned LONG handle; child code treats it as opaque and never dereferences it "
         "directly. Return zero for success and negative status codes for failure without translation or "
         "suppression. This child does not use direct file IO, console streams, static mutable state, sibling "
         "calls, callbacks, raw arrays, pointers, OS handles, or child-owned diagnostics policy.";
}

}  // namespace

bool IsMinGwPreset() { return IsMinGwPresetKey(ProjectPresetKey()); }

namespace {

std::string StatusTypeOf(const Parent& parent) {
  if (parent.cMode) return "int";
  // The closing parenthesis ties the test to a return type: a parameter such as "BYVAL CmdCode AS
  // INTEGER" in the middle of a list does not count, while "...) AS INTEGER" does. Without either
  // form the type is LONG.
  return ContainsAny(parent.upper, {") AS INTEGER", "-> INTEGER"}) ? "INTEGER" : "LONG";
}

std::string ParameterListOf(const Parent& parent) {
  if (parent.cMode) return CParameterList(std::string(parent.interfaceText) + " " + std::string(parent.guidance));
  for (const ParameterRule& rule : kPowerBasicParameters) {
    if (Contains(parent.upper, rule.parentText)) return std::string(rule.parameters);
  }
  // A parent that matches no row still gets a usable list, with the state handle as the only
  // parameter.
  return "BYVAL StateRef AS LONG";
}

// A row applies only if the child name has one of its name words and the parent has its parent
// words. A child "KeywordCheck" under a parent with PipelineValidateKeywords gets StateRef and
// TokenStream. In C mode, or when no row applies, the parent's general list is used.
std::string ActionParameterListOf(const Parent& parent, std::string_view childName) {
  if (!parent.cMode) {
    const std::string n = UpperText(childName);
    for (const ActionRule& rule : kActionParameters) {
      if (!Contains(n, rule.nameWord1) && !Contains(n, rule.nameWord2)) continue;
      if (Contains(parent.upper, rule.parentWord1) &&
          (rule.parentWord2.empty() || Contains(parent.upper, rule.parentWord2))) {
        return std::string(rule.parameters);
      }
    }
  }
  return ParameterListOf(parent);
}

// Tested from the top, so a parent that shows several patterns gets the earliest one.
// LastResortExportName appends the verb directly to the result, which is why the trailing
// underscores belong to it; "CmdExecute" has none and gives "CmdExecuteLOAD".
std::string FamilyOf(const Parent& parent) {
  const std::string& pu = parent.upper;
  if (Contains(pu, "FUNCTION CMDDIRECTIVEPROCESS(")) return "CmdDirectiveProcess";
  if (Contains(pu, "CMDDIRECTIVE_") && Contains(pu, "_PROCESS")) return "CmdDirective_";
  if (Contains(pu, "EXECUTECMD_")) return "ExecuteCmd_";
  if (Contains(pu, "COMMANDEXEC_")) return "CommandExec_";
  return "CmdExecute";
}

// Tries three sources in turn: exports the parent names outright, the module and stage template,
// and the pipeline template. Both the child name and the parent text must fit; otherwise the
// result is empty.
std::string KnownExportOf(const Parent& parent, std::string_view childName) {
  const std::string n = UpperText(childName);
  const std::string& pu = parent.upper;
  std::string name;
  // A name with both kinds of words, such as "SyntaxReport", is treated as a validator and the
  // reporter names are not tried in this step.
  if (ContainsAny(n, {"VALIDAT", "SYNTAX"})) {
    name = FirstParentMatch(pu, {{"CMDSYNTAX_VALIDATE", "CmdSyntax_Validate"},
                                 {"CHILDVALIDATETOKENS", "ChildValidateTokens"},
                                 {"COMMANDSYNTAXVALIDATOR_VALIDATETOKENS", "CommandSyntaxValidator_ValidateTokens"}});
  } else if (ContainsAny(n, {"DIAGNOSTIC", "REPORT"})) {
    name = FirstParentMatch(
        pu, {{"DIAGREPORTER_FORMAT", "DiagReporter_Format"},
             {"CHILDREPORTDIAGNOSTICS", "ChildReportDiagnostics"},
             {"COMPILERDIAGNOSTICREPORTER_REPORTDIAGNOSTICS", "CompilerDiagnosticReporter_ReportDiagnostics"}});
  }
  // Reached also when the child name had a fitting word but the parent held none of the listed
  // exports.
  if (name.empty() && Contains(pu, "MODULENAME_STAGEACTION")) {
    if (Contains(n, "LEXICAL")) {
      name = "LexicalAnalyzerModule_LexicalScan";
    } else if (ContainsAny(n, {"SYNTAX", "PARSER"})) {
      name = "SyntaxParserEngine_SyntaxValidate";
    } else if (ContainsAny(n, {"ERROR", "DIAGNOSTIC", "REPORT"})) {
      name = "ErrorReportingSubsystem_ReportDiagnostics";
    }
  }
  if (name.empty() && ContainsAny(pu, {"PIPELINE[TASK]", "PIPELINEVALIDATEKEYWORDS"})) {
    if (ContainsAny(n, {"KEYWORD", "VALIDAT"})) {
      name = "PipelineValidateKeywords";
    } else if (ContainsAny(n, {"OPERAND", "VERIFY"})) {
      name = "PipelineVerifyOperands";
    } else if (ContainsAny(n, {"ERROR", "REPORT"})) {
      name = "PipelineReportErrors";
    }
  }
  return name;
}

std::string CExportOf(const Parent& parent, std::string_view childName) {
  if (!parent.cMode) return {};
  const std::string p = std::string(parent.interfaceText) + " " + std::string(parent.guidance);
  const std::string k = ReplaceAll(ReplaceAll(UpperText(childName), "_", ""), " ", "");
  constexpr std::string_view kPrefix = "VL_CHILD_";
  size_t from = 0;
  while (true) {
    const size_t at = p.find(kPrefix, from);
    if (at == std::string::npos) break;
    const size_t open = p.find('(', at);
    if (open == std::string::npos) break;
    const std::string candidate = Trim(std::string_view(p).substr(at, open - at));
    const std::string key = ReplaceAll(ReplaceAll(UpperText(candidate), kPrefix, ""), "_", "");
    if (!key.empty() && Contains(k, key)) return candidate;
    from = open + 1;
  }
  // Builds a name from the child's own parts when the parent offered none. The part before the
  // first underscore is dropped, so "S0001_LEXER_SCAN" leaves module LEXER and action SCAN, and
  // "S0001_LEXER" keeps the default action. A name without an underscore gives an empty result,
  // and ExportNameOf goes on to its next rule.
  const std::string s = UpperText(SafeIdentifier(childName));
  const size_t underscore = s.find('_');
  if (underscore == std::string::npos) return {};
  const std::string r = s.substr(underscore + 1);
  std::string module = r;
  std::string action = "Process";
  const size_t split = r.find('_');
  if (split != std::string::npos) {
    module = r.substr(0, split);
    action = r.substr(split + 1);
    const size_t next = action.find('_');
    if (next != std::string::npos) {
      const std::string first = action.substr(0, next);
      // A purely numeric part is not an action: "02_SCAN" becomes "SCAN", whereas "SCAN_FAST" is
      // cut to "SCAN". An empty part, left by a double underscore, passes this test too and is
      // skipped.
      const bool digitsOnly = first.find_first_not_of("0123456789") == std::string::npos;
      action = digitsOnly ? action.substr(next + 1) : first;
    }
  }
  return "vl_child_" + LowerText(CIdentifierToken(module)) + "_" + LowerText(CIdentifierToken(action));
}

// C puts the status type in front, as in "int vl_child_process(void *ctx)"; PowerBASIC puts it
// last, as in "FUNCTION CmdExecuteLOAD(BYVAL StateRef AS LONG) AS LONG".
std::string SignatureOf(bool cMode, std::string_view exportName, std::string_view parameters,
                        std::string_view statusType) {
  const std::string call = std::string(exportName) + "(" + std::string(parameters) + ")";
  if (cMode) return std::string(statusType) + " " + call;
  return "FUNCTION " + call + " AS " + std::string(statusType);
}

}  // namespace

std::string ChildStatusType(std::string_view interfaceText, std::string_view guidance) {
  return StatusTypeOf(ParentOf(interfaceText, guidance));
}

// Takes the text between the first opening parenthesis and the next closing one, so "int run(ctx_t
// *c, int n)" gives "ctx_t *c, int n". A missing pair or an empty list falls back to a plain
// context pointer.
std::string CParameterList(std::string_view text) {
  const size_t open = text.find('(');
  const size_t close = open == std::string_view::npos ? open : text.find(')', open + 1);
  if (close == std::string_view::npos) return "void *ctx";
  const std::string inner = Trim(text.substr(open + 1, close - open - 1));
  // PowerBASIC wording in the list would not compile as C, so it is replaced as well. The test is
  // on an upper-cased copy; the returned list keeps its spelling.
  if (inner.empty() || ContainsAny(UpperText(inner), {"BYVAL", " AS ", "FUNCTION ", "SUB "})) return "void *ctx";
  return inner;
}

std::string ChildParameterList(std::string_view interfaceText, std::string_view guidance) {
  return ParameterListOf(ParentOf(interfaceText, guidance));
}

// Builds a fresh Parent, including the upper-cased join, on each call; code that handles many
// children should share one, as CanonicalizeChildContracts does.
std::string ChildParameterListForAction(std::string_view interfaceText, std::string_view guidance,
                                        std::string_view childName) {
  return ActionParameterListOf(ParentOf(interfaceText, guidance), childName);
}

std::string CommandDirectiveFamily(std::string_view interfaceText, std::string_view guidance) {
  return FamilyOf(ParentOf(interfaceText, guidance));
}

std::string KnownChildExportName(std::string_view interfaceText, std::string_view guidance,
                                 std::string_view childName) {
  return KnownExportOf(ParentOf(interfaceText, guidance), childName);
}

// Empty outside C mode, and also when the child name gives no usable parts.
std::string CChildExportName(std::string_view interfaceText, std::string_view guidance, std::string_view childName) {
  return CExportOf(ParentOf(interfaceText, guidance), childName);
}

std::string InstructionVerb(std::string_view childName) {
  const std::string u = UpperText(childName);
  // The order of this list decides when a name holds several verbs: "LoadStoreUnit" gives "LOAD".
  // A found verb is returned in upper case, while the fallback is the whole name in Pascal form.
  for (std::string_view verb : {"LOAD", "STORE", "JUMP", "ADD", "HALT"}) {
    if (Contains(u, verb)) return std::string(verb);
  }
  return PascalName(SafeIdentifier(childName));
}

// Returns the first run of letters and digits that begins with S000, in upper case: "parser
// s00012_lex" gives "S00012", since the underscore ends the run. Empty when there is none.
std::string StubIdToken(std::string_view text) {
  const std::string u = UpperText(text);
  const size_t at = u.find("S000");
  if (at == std::string::npos) return {};
  size_t end = at;
  while (end < u.size() && ((u[end] >= '0' && u[end] <= '9') || (u[end] >= 'A' && u[end] <= 'Z'))) ++end;
  return u.substr(at, end - at);
}

std::string ModuleActionName(std::string_view childName) {
  std::string base = SafeIdentifier(childName);
  // Only the part after the last underscore names the module, so an id prefix does not get into
  // the export.
  const size_t last = base.rfind('_');
  if (last != std::string::npos) base = base.substr(last + 1);
  base = PascalName(base);
  const std::string upper = UpperText(base);
  std::string verb = "Process";
  // The first group that fits sets the verb, so a name with both PARSER and TEST gets "Parse"
  // rather than "Validate"; without a hit it stays "Process".
  if (ContainsAny(upper, {"LEXER", "LEXICAL"})) {
    verb = "Tokenize";
  } else if (Contains(upper, "PARSER")) {
    verb = "Parse";
  } else if (Contains(upper, "AST")) {
    verb = "Build";
  } else if (Contains(upper, "SEMANTIC")) {
    verb = "Check";
  } else if (Contains(upper, "OPTIM")) {
    verb = "Optimize";
  } else if (ContainsAny(upper, {"EMIT", "CODE"})) {
    verb = "Emit";
  } else if (ContainsAny(upper, {"VALID", "TEST"})) {
    verb = "Validate";
  }
  // Cuts the base at the verb so that it is not repeated: "TokenEmitter" becomes "Token_Emit". A
  // base that starts with the verb is left whole, as cutting would leave nothing: "Parser" becomes
  // "Parser_Parse".
  const size_t at = base.find(verb);
  if (at != std::string::npos && at > 0) base = base.substr(0, at);
  return base + "_" + verb;
}

std::string ChildSignature(std::string_view exportName, std::string_view parameters, std::string_view statusType) {
  return SignatureOf(IsMinGwPreset(), exportName, parameters, statusType);
}

// All three groups must be found somewhere in the joined text, not necessarily in one field.
// "Opens result.txt and writes the status" qualifies; naming the file without an opening or
// printing word does not.
bool IsResultWriterChild(std::string_view name, std::string_view purpose, std::string_view interfaceText,
                         std::string_view guidance) {
  const std::string t = UpperText(std::string(name) + " " + std::string(purpose) + " " + std::string(interfaceText) +
                                  " " + std::string(guidance));
  return Contains(t, "RESULT.TXT") && ContainsAny(t, {"WRITE", "OUTPUT", "REPORT"}) &&
         ContainsAny(t, {"OPEN", "PRINT #", "VELMARIS_"});
}

// Returns the number of lines rewritten; a text without non-blank lines gives 0 and is left
// untouched. The parent row supplies the caller named in the contract and the basis for the owner
// file.
int CanonicalizeChildContracts(std::string& childContractLines, std::string_view parentInterface,
                               std::string_view parentGuidance, std::string_view parentRow) {
  const Parent parent = ParentOf(parentInterface, parentGuidance);
  const std::string family = FamilyOf(parent);
  const std::string statusType = StatusTypeOf(parent);
  const std::string calledBy = "Called only by " + StubRegistryField(parentRow, kStubIdColumn) + " " +
                               StubRegistryField(parentRow, kStubNameColumn) + ".";
  // Lines are taken by their position among the non-blank ones: the rewrite drops blank lines, so a plain line
  // number would skip the children after a blank line.
  std::vector<std::string> lines = detail::CleanNonBlankLines(childContractLines);
  if (lines.empty()) return 0;
  int rewritten = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> columns = SplitFields(lines[i], '|');
    // Counts columns from 1 and gives an empty string past the end, so a line with too few fields
    // is still filled out to the full set.
    auto column = [&columns](size_t n) { return n <= columns.size() ? columns[n - 1] : std::string(); };
    const std::string name = column(1);
    const std::string exportName = ExportNameOf(parent, family, name);
    const std::string parameters = ActionParameterListOf(parent, name);
    const std::string signature = SignatureOf(parent.cMode, exportName, parameters, statusType);
    // Judged from the line's old purpose, interface and guidance, because the rewrite below
    // replaces all three.
    const bool writer = IsResultWriterChild(name, column(3), column(4), column(7));
    // The name and the second column are carried over; the other six are derived, so whatever the
    // line held there is discarded. The order of the entries is the column order of the contract
    // line.
    const std::string newColumns[] = {
        name,
        column(2),
        "Implements " + name + " as one parent-orchestrated stateless unit that exposes " + exportName +
            " and returns only the parent-approved status convention.",
        signature,
        "Depends only on parent-owned state handles, shared constants, and active language preset types.",
        calledBy,
        ChildGuidance(parent.cMode, writer, signature),
        ResolveChildOwnerFile(parentRow, "", name),
    };
    // The first column stands outside the loop so that the line has no leading separator: eight
    // columns are joined by seven bars.
    std::string newLine = FlattenContractText(newColumns[0]);
    for (size_t k = 1; k < std::size(newColumns); ++k) {
      newLine += '|';
      newLine += FlattenContractText(newColumns[k]);
    }
    detail::ReplaceChildContractLineIn(lines, name, newLine);
    ++rewritten;
  }
  childContractLines = JoinCrLf(lines);
  return rewritten;
}

}  // namespace velmaris
