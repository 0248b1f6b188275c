/*
 * Builds a program's execution graph as CSV text from a fixed table chosen by target kind, checks
 * a stored graph, and turns it into stub registry rows. The tables hold placeholders that are
 * replaced by the project's target, root procedure and owner file when the graph is first written;
 * after that the file on disk is the source, and the tables are not consulted while it exists.
 * Both public entry points that read the graph go through the same step, which writes a missing
 * graph, loads its text and gates it. The registry projection therefore works on the exact text
 * that passed the gate.
 */
#include "stubs/graph_templates.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "definition/target_scope.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "stubs/pb_stub_renderer.h"
#include "stubs/productive_evidence.h"
#include "stubs/program_graph.h"
#include "stubs/program_graph_reports.h"
#include "stubs/stub_registry.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

// Stands for the root procedure name (procedure, dependencies) or the root owner file (owner) of the template.
constexpr std::string_view kRoot = "<root>";
// Stands for the target name inside purposes and interfaces.
constexpr std::string_view kTarget = "<target>";

// One graph row before its placeholders are filled. The views point at string literals, so the
// tables need no allocation, and each row becomes owned strings only when it is copied into a
// ProgramGraphNode. Parent, level and child list are not stored here because the seeding function
// derives them from the id and position.
struct TemplateNode {
  // Unique within its table. The root must be "S000001", since the seeding code compares against
  // that literal to tell the root from its children.
  std::string_view id;
  std::string_view procedure;
  // kRoot here becomes the root owner file, not the root procedure name as it does in the
  // procedure and dependencies columns.
  std::string_view owner;
  // "Coordinator", "Leaf" or "Frontier". The gate demands children of a coordinator, and the
  // projection to the registry rewrites "Frontier" as "Undecided".
  std::string_view role;
  // "SplitPending" is the value the projection acts on: it gives the stub a size above the split
  // threshold and leaves it in the "Frontier" state.
  std::string_view status;
  // Several inputs are separated by ";", as in "CoffObjects;ResolvedSymbols".
  std::string_view inputs;
  std::string_view outputs;
  // The placeholder is replaced only when it is the whole value; other text, such as a sibling's
  // name or a free phrase, is copied as it stands.
  std::string_view dependencies;
  // kTarget is replaced wherever it occurs inside the text, here and in the interface, but not in
  // the other columns.
  std::string_view purpose;
  std::string_view interface;
  // Copied unchanged, so a placeholder written here would reach the graph file literally.
  std::string_view checks;
};

// A flat fan: the seven leaves each depend on the root directly and have a source file of their
// own. None is pending a split, so outside a fixture they enter the registry as "Frozen" but still
// "Incomplete", with the base size of 512.
constexpr TemplateNode kTargetScopedTemplate[] = {
    {"S000001", kRoot, kRoot, "Coordinator", "SplitApproved", "TargetScope", "PE32 Toolchain",
     "Approved target manifest", "Root coordinator for the authoritative ISO Modula-2 x86 toolchain target.",
     "Owns ISO language, standard modules, assembler, linker, runtime, diagnostics, and deterministic publication "
     "evidence.",
     "Every target manifest requirement is mapped to this root and must have independent native evidence."},
    {"S000002", "ISOLanguage", "iso_language.c", "Leaf", "LeafApproved", "Modula-2 source", "Native result", kRoot,
     "Implement ISO 10514 Modula-2 language semantics and diagnostics.",
     "ISO language implementation and test surface.", "Language tests pass and invalid syntax is rejected."},
    {"S000003", "StandardModules", "standard_modules.c", "Leaf", "LeafApproved", "Module source", "Module results",
     kRoot, "Implement every authoritative ISO standard module listed by the target manifest.",
     "Standard module interfaces and runtime behavior.",
     "Every listed module has independent positive and negative tests."},
    {"S000004", "Assembler", "assembler.c", "Leaf", "LeafApproved", "x86 assembly", "Relocatable object", kRoot,
     "Assemble valid i386 input and reject malformed instructions deterministically.", "Integrated x86 assembler.",
     "Assembler tests produce deterministic objects and diagnostics."},
    {"S000005", "Linker", "linker.c", "Leaf", "LeafApproved", "Relocatable objects", "PE32 executable", kRoot,
     "Resolve symbols and relocations and emit runnable i386 PE32 images.", "Integrated PE32 linker.",
     "Linker tests execute valid images and reject unresolved symbols."},
    {"S000006", "Runtime", "runtime.c", "Leaf", "LeafApproved", "Linked image", "Native execution", kRoot,
     "Provide the self-contained runtime required by generated Modula-2 programs.", "No external runtime dependency.",
     "Runtime tests execute without external Modula components."},
    {"S000007", "Diagnostics", "diagnostics.c", "Leaf", "LeafApproved", "Invalid input", "Diagnostic receipt", kRoot,
     "Emit stable source diagnostics and remove failed-build artifacts.", "Negative and no-artifact behavior.",
     "Negative tests return nonzero and leave no executable or object."},
    {"S000008", "Publication", "publication.c", "Leaf", "LeafApproved", "Evidence manifest", "Published source", kRoot,
     "Preserve checkpoints, prove determinism, and publish only a Ready target.", "Resumable release evidence.",
     "Resume and repeated-build tests pass before publication."},
};

// A chain in which each leaf's output is the next one's input, from tokens to the PE64 file, and
// each leaf after the lexer depends on its predecessor. The five leaves share one owner file, so
// an owner file does not identify a node.
constexpr TemplateNode kMiniCompilerTemplate[] = {
    {"S000001", kRoot, kRoot, "Coordinator", "SplitApproved", "VL10 source", "PE64 executable", "Approved definition",
     "Root implementation for the VL10 MiniCompiler pipeline and embedded PE64 x64 linker.",
     "Called by main; owns lexer, parser, IR, code generator, linker, command set, PE64 output, and x64 runtime proof.",
     "Exactly ten commands are documented; compiler emits runnable PE64 x64 executables for independent VL10 "
     "programs."},
    {"S000002", "Lexer", "infrastructure.c", "Leaf", "LeafApproved", "VL10 source", "Tokens", kRoot,
     "Tokenize VL10 source lines and command operands.", "void VL_S000002_Lexer(void)",
     "PUSH POP ADD SUB MUL DIV DUP JMP JZ RET are recognized."},
    {"S000003", "Parser", "infrastructure.c", "Leaf", "LeafApproved", "Tokens", "Instruction records", "Lexer",
     "Parse command tokens into executable instruction records.", "void VL_S000003_Parser(void)",
     "Parser accepts op and integer operand fields."},
    {"S000004", "IR", "infrastructure.c", "Leaf", "LeafApproved", "Instruction records", "Program result", "Parser",
     "Evaluate the composable VL10 stack-machine IR.", "void VL_S000004_IR(void)",
     "IR supports arithmetic stack and branch commands."},
    {"S000005", "CodeGenerator", "infrastructure.c", "Leaf", "LeafApproved", "Program result", "x64 entry bytes", "IR",
     "Generate x64 entry machine code for the compiled program result.", "void VL_S000005_CodeGenerator(void)",
     "Generated entry returns the compiled VL10 result."},
    {"S000006", "EmbeddedLinker", "infrastructure.c", "Leaf", "LeafApproved", "x64 entry bytes", "PE64 executable",
     "CodeGenerator", "Link generated x64 code into a runnable PE64 executable.",
     "void VL_S000006_EmbeddedLinker(void)", "PE header is x64 Machine 0x8664 with PE32+ magic 0x020B."},
};

// One node without children. The gate's usual minimums would reject such a graph, so the gate and
// the projection treat the targets that use this table separately.
constexpr TemplateNode kSingleFileTemplate[] = {
    {"S000001", kRoot, kRoot, "Coordinator", "SplitApproved", "ProjectContext", "ExecutableResult",
     "Approved definition", "Productive single-file coordinator for the approved <target> target program.",
     "Called by main; owns the complete bounded implementation and its self-test path.",
     "The coordinator contains the complete implementation, explicit validation, and deterministic runtime behavior."},
};

// The stages from CommandLine to PEWriter form a chain, after which MapWriter and SelfTests both
// depend on PEWriter, while Diagnostics hangs directly on the root. Map writing and diagnostics
// are approved leaves; the other children are still to be split. Owner file numbers follow the
// node numbers plus 18, so S000002 owns 20_ and S000010 owns 28_.
constexpr TemplateNode kLinker32Template[] = {
    {"S000001", kRoot, kRoot, "Coordinator", "SplitApproved", "ProjectContext", "LinkerResult", "Approved definition",
     "Root coordinator for the approved <target> target program.",
     "Called by main; delegates to approved top-level <target> linker modules.",
     "Top-level linker modules cover CLI, COFF parsing, symbols, layout, relocations, PE writing, maps, diagnostics, "
     "and tests."},
    {"S000002", "CommandLine", "20_CommandLine.inc", "Frontier", "SplitPending", "CommandLine", "LinkerConfig", kRoot,
     "Parse Linker32 command-line options and validate requested output behavior.",
     "Accepts argv-style options and produces linker configuration.",
     "Options for output path, subsystem, image base, entry symbol, map file, verbose mode, and help are represented."},
    {"S000003", "CoffReader", "21_CoffReader.inc", "Frontier", "SplitPending", "ObjectFiles", "CoffObjects",
     "CommandLine",
     "Read 32-bit COFF object files including headers, sections, symbols, string table, relocations, and raw data.",
     "Accepts object paths and produces parsed COFF object records.",
     "Invalid COFF input fails closed with diagnostics."},
    {"S000004", "SymbolResolver", "22_SymbolResolver.inc", "Frontier", "SplitPending", "CoffObjects", "ResolvedSymbols",
     "CoffReader", "Resolve external and internal symbols across all COFF inputs.",
     "Accepts parsed COFF objects and produces resolved symbol table.",
     "Duplicate and unresolved symbols are reported deterministically."},
    {"S000005", "SectionPlanner", "23_SectionPlanner.inc", "Frontier", "SplitPending", "CoffObjects;ResolvedSymbols",
     "SectionPlan", "SymbolResolver",
     "Merge COFF sections into deterministic PE32 output sections and assign RVAs/file offsets.",
     "Accepts COFF objects and resolved symbols and produces layout plan.",
     "text/data/rdata/bss/common sections are ordered and aligned."},
    {"S000006", "RelocationApplier", "24_RelocationApplier.inc", "Frontier", "SplitPending",
     "SectionPlan;ResolvedSymbols", "RelocatedImageData", "SectionPlanner",
     "Apply i386 absolute and relative relocations into planned output sections.",
     "Accepts section plan and resolved symbols and produces relocated section bytes.",
     "Unsupported or invalid relocations fail closed."},
    {"S000007", "PEWriter", "25_PEWriter.inc", "Frontier", "SplitPending", "RelocatedImageData", "PE32Executable",
     "RelocationApplier", "Write a valid PE32 executable image from relocated sections.",
     "Accepts relocated image data and writes DOS header, PE headers, section table, and aligned data.",
     "Generated executable has valid PE32 headers and entry point."},
    {"S000008", "MapWriter", "26_MapWriter.inc", "Leaf", "LeafApproved", "SectionPlan;ResolvedSymbols", "MapFile",
     "PEWriter", "Write deterministic map-file evidence for files, sections, symbols, RVAs, and entry point.",
     "Accepts linker plan/results and writes map file.", "Map output is stable and references every linked input."},
    {"S000009", "Diagnostics", "27_Diagnostics.inc", "Leaf", "LeafApproved", "DiagnosticEvents", "DiagnosticLog", kRoot,
     "Own fail-closed diagnostic reporting for parse, symbol, relocation, and output errors.",
     "Accepts diagnostic events and emits deterministic messages/status.",
     "Failures produce nonzero status and no successful executable."},
    {"S000010", "SelfTests", "28_SelfTests.inc", "Frontier", "SplitPending", "LinkerExecutable;Fixtures", "TestReport",
     "PEWriter", "Build and run Linker32 self-tests with tiny object fixtures and PE/map validation.",
     "Accepts generated linker executable and fixtures and reports test status.",
     "Tests verify successful link, PE headers, map output, and missing-symbol diagnostics."},
};

// A chain of frontier stages closed by one approved leaf. That leaf's dependency is a phrase
// covering the earlier stages, not a procedure name, so the dependencies column cannot be relied
// on to resolve to a node.
constexpr TemplateNode kCompilerX32Template[] = {
    {"S000001", kRoot, kRoot, "Coordinator", "SplitApproved", "ProjectContext", "ProjectContext", "Approved definition",
     "Root coordinator for the approved <target> target program.",
     "Called by PBMAIN; delegates to approved top-level <target> stages.",
     "Top-level stages exist, are ordered, and preserve target program flow."},
    {"S000002", "Lexer", "20_Lexer.inc", "Frontier", "SplitPending", "SourceText", "Tokens", kRoot,
     "Tokenize source text for the CompilerX32 proof.", "Accepts source text and produces token stream state.",
     "tokens.txt evidence can be generated from token state."},
    {"S000003", "Parser", "21_Parser.inc", "Frontier", "SplitPending", "Tokens", "ParseTree", "Lexer",
     "Parse token stream into syntax structure.", "Accepts tokens and produces AST-ready parse state.",
     "Parser decisions are traceable in ast.txt."},
    {"S000004", "AST", "22_AST.inc", "Frontier", "SplitPending", "ParseTree", "Ast", "Parser",
     "Build and validate the abstract syntax tree.", "Accepts parse state and produces AST summary.",
     "AST evidence is non-empty and stage-specific."},
    {"S000005", "IR", "23_IR.inc", "Frontier", "SplitPending", "Ast", "IR", "AST",
     "Lower AST into intermediate representation.", "Accepts AST and produces IR instructions.",
     "IR evidence contains deterministic instructions."},
    {"S000006", "Assembler", "24_Assembler.inc", "Frontier", "SplitPending", "IR", "Assembly", "IR",
     "Translate IR into x32 assembly listing.", "Accepts IR and produces assembly listing.",
     "asm.txt is generated from assembly state."},
    {"S000007", "Linker", "25_Linker.inc", "Frontier", "SplitPending", "Assembly", "LinkMap", "Assembler",
     "Link assembled sections into a final proof artifact.", "Accepts assembly listing and produces link map.",
     "linkmap.txt is generated and references prior stages."},
    {"S000008", "ResultReporter", "26_ResultReporter.inc", "Leaf", "LeafApproved", "ProjectContext", "result.txt",
     "All compiler stages", "Write final deterministic verification output files.",
     "Accepts accumulated state and writes output evidence files.",
     "result.txt reports COMPILERX32_PROOF_OK and stage counts."},
};

// The fallback table. Its five nodes, four of them below the root, clear the gate's minimum of
// four nodes and two leaves by just one node, so removing two stages would make a freshly written
// graph fail.
constexpr TemplateNode kGenericTemplate[] = {
    {"S000001", kRoot, kRoot, "Coordinator", "SplitApproved", "ProjectContext", "ProjectContext", "Approved definition",
     "Root coordinator for the approved <target> target program.",
     "Called by PBMAIN; delegates to approved top-level <target> stages.",
     "Top-level stages exist, are ordered, and preserve target program flow."},
    {"S000002", "DefinitionStage", "20_DefinitionStage.inc", "Frontier", "SplitPending", "Definition", "DomainFacts",
     "Approved definition", "Generated program stage for approved definition parsing.",
     "Consumes approved definition and records domain facts.", "Stage performs visible non-output work."},
    {"S000003", "ProcessingStage", "21_ProcessingStage.inc", "Frontier", "SplitPending", "DomainFacts", "ProjectState",
     "DefinitionStage", "Generated program stage for core processing.",
     "Consumes domain facts and computes deterministic project state.", "Stage performs visible non-output work."},
    {"S000004", "VerificationStage", "22_VerificationStage.inc", "Frontier", "SplitPending", "ProjectState",
     "VerificationFacts", "ProcessingStage", "Generated program stage for verification.",
     "Consumes project state and validates acceptance conditions.", "Stage performs visible non-output work."},
    {"S000005", "ResultReporter", "23_ResultReporter.inc", "Leaf", "LeafApproved", "VerificationFacts", "result.txt",
     "VerificationStage", "Write final deterministic result output after all stages have run.",
     "Consumes verification facts and writes final artifacts.", "Only this output leaf writes result.txt."},
};

// The template of the open project's target kind, first rule that applies.
std::span<const TemplateNode> ChosenTemplate() {
  // Order decides when a target meets more than one test, so a new rule has to be placed with that
  // in mind. The result is a span because the tables differ in length; they have static storage,
  // so it stays valid after the return.
  if (IsTargetScopedProject()) return kTargetScopedTemplate;
  if (IsMiniCompilerTarget()) return kMiniCompilerTemplate;
  if (IsMiniBasicTarget() || IsFormsLibraryTarget()) return kSingleFileTemplate;
  if (IsLinker32Target()) return kLinker32Template;
  if (IsCompilerX32Target()) return kCompilerX32Template;
  return kGenericTemplate;
}

// Compares the whole value with the placeholder, so text that merely contains "<root>" comes back
// unchanged.
std::string RootOr(std::string_view value, const std::string& root) {
  return value == kRoot ? root : std::string(value);
}

// Applied to names placed in the runtime file, where each value shares one line with its key and a
// line break inside it would start a bogus entry.
std::string CrLfFree(const std::string& text) { return TrimLine(text); }

}  // namespace

// Returns the complete CSV text, header first, without touching the disk. It reads the target and
// root names at call time, so the program target has to be derived before it is called.
std::string SeedTargetGraphTemplates() {
  const std::string target = ProgramTargetName();
  const std::string root = RootProcedureName();
  const std::string rootOwner = RootOwnerFileName();
  const std::span<const TemplateNode> nodes = ChosenTemplate();

  // The root's child list is the ids of all later entries joined by ";": the generic table gives
  // "S000002;S000003;S000004;S000005". Skipping the first entry is by position, so the root must
  // stand first in its table. For the single-file table the span is empty and so is the list.
  std::string childIds;
  for (const TemplateNode& node : nodes.subspan(1)) {
    if (!childIds.empty()) childIds.push_back(';');
    childIds.append(node.id);
  }
  std::string text = ProgramGraphHeader() + "\r\n";
  for (const TemplateNode& node : nodes) {
    // The root is recognised by id here but by position in the child list above; both must point
    // at the same entry, or the root would be listed as its own child.
    const bool isRoot = node.id == "S000001";
    ProgramGraphNode row;
    row.NodeID = std::string(node.id);
    // The graph is seeded just two levels deep: each other node hangs directly under the root at
    // level 1, whatever its dependencies say.
    row.ParentID = isRoot ? "" : "S000001";
    row.Level = isRoot ? 0 : 1;
    row.ProcedureName = RootOr(node.procedure, root);
    row.OwnerFile = node.owner == kRoot ? rootOwner : std::string(node.owner);
    row.NodeRole = std::string(node.role);
    // With a target named Demo, "approved <target> target program" becomes "approved Demo target
    // program".
    row.Purpose = ReplaceAll(node.purpose, kTarget, target);
    row.Interface = ReplaceAll(node.interface, kTarget, target);
    row.Inputs = std::string(node.inputs);
    row.Outputs = std::string(node.outputs);
    row.Dependencies = RootOr(node.dependencies, root);
    row.AcceptanceChecks = std::string(node.checks);
    row.ChildIDs = isRoot ? childIds : "";
    row.Status = std::string(node.status);
    // A seeded row claims no progress, even for nodes whose status is already approved.
    row.SourceRendered = "No";
    row.CodeCompleted = "No";
    row.BoardStatus = "Pending";
    AppendProgramGraphRow(text, row);
  }
  return text;
}

// Creates the graph and its runtime file if no graph exists yet. The success message is the same
// whether the graph was found or written, so a caller cannot tell the two apart.
bool WriteExecutionGraph(std::string& message) {
  const std::string folder = ProjectPath("31_ProgramGraph");
  if (!folder.empty()) MakeFolderTree(folder);
  const std::string graphPath = ProgramGraphCsvPath();
  // An existing graph is kept as it is, without derivation and without rewriting the runtime file.
  // This preserves later changes to the graph, and it also means that an edited template does not
  // reach a project that already has one.
  if (!graphPath.empty() && FileExists(graphPath)) {
    message = "Execution graph is available.";
    return true;
  }
  // Has to come before seeding, which reads the target and root names. On failure nothing has been
  // written but the folder, and the message is left as the derivation set it.
  if (!DeriveProgramTarget(message)) return false;
  // The path is tested first, so an unavailable path and a failed write end in the same message.
  if (graphPath.empty() || !WriteTextFileAtomic(graphPath, SeedTargetGraphTemplates())) {
    message = "Could not write execution graph.";
    return false;
  }
  // Starting state in key=value lines under one section: level 1 is current, the graph is not
  // frozen, and no level waits for verification.
  std::string runtime;
  for (const std::string& line :
       {std::string("[ProgramGraph]"), std::string("CurrentLevel=1"), std::string("GraphFrozen=No"),
        std::string("PendingVerifyLevel=0"), "TargetName=" + CrLfFree(ProgramTargetName()),
        "RootProcedure=" + CrLfFree(RootProcedureName()), std::string("LastGate=Initial graph written."),
        "LastUpdated=" + TimeStampText()}) {
    runtime += line + "\r\n";
  }
  if (!WriteTextFileAtomic(ProgramGraphRuntimePath(), runtime)) {
    message = "Could not write " + ProgramGraphRuntimePath() + ".";
    return false;
  }
  message = "Execution graph is available.";
  return true;
}

namespace {

/// Answers whether "\r\n" + id + "," occurs in "\r\n" + graph text, i.e. whether a line of the text starts with
/// the id and a comma, from a set of the lines' first fields built once; an id holding a comma or a line break,
/// which no first field holds, is looked up in the text itself.
class LineStarts {
 public:
  // Prefixing a line break lets the first line be found in the same way as the others. Lines are
  // recognised by "\r\n" alone, so in a text with bare "\n" breaks just the first line would
  // contribute an id.
  explicit LineStarts(const std::string& graphText) : searchable_("\r\n" + graphText) {
    for (size_t at = searchable_.find("\r\n"); at != std::string::npos; at = searchable_.find("\r\n", at + 2)) {
      const size_t begin = at + 2;
      const size_t end = searchable_.find_first_of(",\r\n", begin);
      // With no comma or line break left there is neither a first field to take nor a further line
      // to visit, so the scan can stop.
      if (end == std::string::npos) break;
      // A line that ends before its first comma has no first field and is skipped. For
      // "S000002,S000001,1" the field kept is "S000002". Taking the substring from a view avoids a
      // temporary string before the set makes its own copy.
      if (searchable_[end] == ',') firstFields_.emplace(std::string_view(searchable_).substr(begin, end - begin));
    }
  }
  // The match is exact: case and blanks count, and "S00000" does not match "S000002", because the
  // comma closes the field. Callers trim the id beforehand.
  bool Has(const std::string& id) const {
    // Such an id can still match across a field or line boundary in the text, for example
    // "S000002,S000001", which the set could not answer. This path scans the text on each call.
    if (id.find_first_of(",\r\n") != std::string::npos) return searchable_.find("\r\n" + id + ",") != std::string::npos;
    return firstFields_.count(id) != 0;
  }

 private:
  // Kept after construction for the fallback search in Has.
  std::string searchable_;
  // Owns its strings instead of viewing searchable_, so copying or moving the object leaves no
  // view into another object's buffer.
  std::unordered_set<std::string> firstFields_;
};

/// The gate over the graph's text (see ExecutionGraphGate).
bool GraphTextPassesGate(const std::string& graphText, std::string& message) {
  // Built before the row loop so that a coordinator may name children that appear later in the
  // file, as the root does.
  const LineStarts lineStarts(graphText);
  const bool singleFile = IsMiniBasicTarget() || IsFormsLibraryTarget();
  int nodes = 0;
  int leaves = 0;
  for (const std::string& line : ProgramGraphDataLines(graphText)) {
    const ProgramGraphNode node = ParseProgramGraphRow(line);  // every field read once
    const std::string procedure = Trim(node.ProcedureName);
    // Trimmed values are tested, so a field of blanks counts as missing. The first bad row ends
    // the gate, and its message replaces any earlier one.
    if (procedure.empty() || Trim(node.OwnerFile).empty()) {
      message = "Execution graph node is missing procedure or owner file.";
      return false;
    }
    if (Trim(node.Purpose).empty() || Trim(node.Interface).empty()) {
      message = "Execution graph node " + procedure + " is missing purpose or interface.";
      return false;
    }
    ++nodes;
    // In a single-file target the coordinator is itself the implementation, so it counts as a leaf
    // and is not asked for children. Elsewhere any role other than coordinator counts as a leaf,
    // including "Frontier".
    if (UpperTrim(node.NodeRole) != "COORDINATOR" || singleFile) {
      ++leaves;
      continue;
    }
    const std::string childIds = Trim(node.ChildIDs);
    if (childIds.empty()) {
      message = "Coordinator " + procedure + " has no children.";
      return false;
    }
    for (const std::string& part : SplitFields(childIds, ';')) {
      const std::string id = Trim(part);
      // Empty parts come from doubled or trailing separators: "S000002; ;S000003;" leads to two
      // lookups, not four.
      if (id.empty()) continue;
      if (!lineStarts.Has(id)) {
        message = "Coordinator " + procedure + " references missing child " + id + ".";
        return false;
      }
    }
  }
  // Decided before the general minimums, since a valid single-file graph has one node and would
  // fail them. Zero rows fail here as well.
  if (singleFile) {
    if (nodes == 1) {
      message = "Single-file productive target graph gate passed.";
      return true;
    }
    message = "Single-file productive target graph must contain exactly one coordinator node.";
    return false;
  }
  // A graph with a header but no rows also ends here, because the loop above never ran.
  if (nodes < 4) {
    message = "Execution graph has too few nodes for a serious project.";
    return false;
  }
  // Catches graphs made mostly of coordinators: three coordinators and one leaf reach four nodes
  // but are still rejected.
  if (leaves < 2) {
    message = "Execution graph has too few implementation leaves.";
    return false;
  }
  message = "Execution graph gate passed.";
  return true;
}

/// Writes the graph when it is missing, then reads it once into `graphText` and runs the gate over that text.
bool ReadGatedGraph(std::string& graphText, std::string& message) {
  // The caller gets the same text that was checked, so it need not read the file again and risk
  // working on a version that changed in between.
  if (!WriteExecutionGraph(message)) return false;
  graphText = ReadTextFile(ProgramGraphCsvPath());
  return GraphTextPassesGate(graphText, message);
}

}  // namespace

// Runs the gate for its verdict and message and discards the text. It is not a pure check: with no
// graph on disk it writes one first.
bool ExecutionGraphGate(std::string& message) {
  std::string graphText;
  return ReadGatedGraph(graphText, message);
}

// Rebuilds the stub registry from the graph, one row per node in graph order. A rejected graph
// returns before the registry is touched, with the gate's message. The new text starts from the
// header alone and no earlier registry is merged in, so states recorded there are replaced.
bool ProjectExecutionGraphToRegistry(std::string& message) {
  std::string graphText;
  if (!ReadGatedGraph(graphText, message)) return false;
  const bool singleFile = IsMiniBasicTarget() || IsFormsLibraryTarget();
  const bool fixture = IsOfflineTargetFixture();
  // Puts pending nodes 512 above the threshold in force, so their estimate exceeds it whatever its
  // setting: a threshold of 2000 gives 2512, while other nodes get 512.
  const int32_t splitPendingSize = EffectiveSplitThreshold() + 512;

  std::string registry = StubRegistryHeader() + "\r\n";
  for (const std::string& line : ProgramGraphDataLines(graphText)) {
    const ProgramGraphNode node = ParseProgramGraphRow(line);
    const std::string upperRole = UpperTrim(node.NodeRole);
    // Unlike the comparisons, the stored role keeps the graph's own spelling unless it is a
    // frontier.
    const std::string role = upperRole == "FRONTIER" ? std::string("Undecided") : node.NodeRole;
    // Levels count from 0 and rounds from 1: the root at level 0 gets round 1 and its children
    // round 2. The maximum keeps a negative level from producing a round below 1.
    const int32_t round = std::max<int32_t>(1, 1 + node.Level);
    const bool splitPending = UpperTrim(node.Status) == "SPLITPENDING";
    // Outside single-file targets the gate has already refused a coordinator without children; the
    // exception admits the single-file root, whose child list is empty.
    const bool coordinator = upperRole == "COORDINATOR" && (!Trim(node.ChildIDs).empty() || singleFile);

    StubRegistryRow row;
    row.StubID = node.NodeID;
    row.StubName = node.ProcedureName;
    row.StubType = "ExecutionGraph";
    row.ParentID = node.ParentID;
    row.OwnerFile = node.OwnerFile;
    // Set for pending nodes too; their need for a split shows in the estimated size and the
    // "Frontier" state instead.
    row.NeedsSplit = "No";
    row.RoundCreated = round;
    row.RoundAssigned = round;
    row.CoverageRefs = "GRAPH";
    row.PurposeSummary = node.Purpose;
    // The registry receives a declaration built from the id and procedure name, not the prose of
    // the graph's interface column.
    row.InterfaceSummary = StubDeclaration(node.NodeID, node.ProcedureName);
    row.CompletionOverrideDepth = 0;
    if (coordinator) {
      row.NodeRole = "Coordinator";
      // A single-file root is recorded as finished, with the completeness, QA and readiness fields
      // below agreeing. A coordinator with children starts open and is marked for a revisit.
      row.LifecycleState = singleFile ? "Frozen" : "Frontier";
      row.CompletenessState = singleFile ? "Complete" : "Incomplete";
      row.QaState = singleFile ? "Passed" : "Pending";
      row.RoundFinalized = singleFile ? 1 : 0;
      row.ImplementationReady = singleFile ? "Yes" : "No";
      row.EstimatedSize = 512;
      row.ChildIDs = node.ChildIDs;
      row.CompletionIndex = round;
      row.CompletionState = "NotStarted";
      row.NeedsRevisit = singleFile ? "No" : "Yes";
    } else {
      // Leaves of an offline fixture are recorded as finished at once; its frontier nodes are not,
      // so they go through the ordinary states.
      const bool complete = fixture && upperRole == "LEAF";
      row.NodeRole = role;
      row.EstimatedSize = splitPending ? splitPendingSize : 512;
      // Completion wins over a pending split for the state, though not for the size above. Outside
      // a fixture, an approved leaf becomes "Frozen" with completeness "Incomplete" and QA
      // "Pending": its place in the structure is settled while its code is not.
      row.LifecycleState = complete ? "Frozen" : (splitPending ? "Frontier" : "Frozen");
      row.CompletenessState = complete ? "Complete" : "Incomplete";
      row.QaState = complete ? "Passed" : "Pending";
      row.RoundFinalized = complete ? 1 : 0;
      row.ImplementationReady = complete ? "Yes" : "No";
    }
    AppendStubRegistryRow(registry, row);
  }
  const std::string registryPath = StubRegistryPath();
  // The checks run in order and stop at the first failure: a path must exist, then its folder is
  // made, then the whole text replaces the file.
  if (registryPath.empty() || !MakeFolderTree(ParentFolder(registryPath)) ||
      !WriteTextFileAtomic(registryPath, registry)) {
    message = "Could not write graph-projected stub registry.";
    return false;
  }
  // Runs after the registry is on disk. If it fails, the projection reports failure with the
  // message set there, although the new registry file stays in place.
  if (!MapProductiveRequirements(message)) return false;
  message = "Projected execution graph into stub registry.";
  return true;
}

}  // namespace velmaris
