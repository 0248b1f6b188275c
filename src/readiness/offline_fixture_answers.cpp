/*
 * Answers the workflow's prompts with fixed or generated text in place of a provider.
 * OfflineFixtureAnswer recognises a prompt by phrases in it and hands it to one of the builders.
 * Planning prompts get mostly constant sections, while a coding prompt gets C source chosen by the
 * registry row in work. A marker file on disk makes the first coding prompt return an empty reply,
 * and later ones get the code. FixtureResponsibilityName supplies the seven names behind both the
 * child list and the coordinator's calls.
 */
#include "readiness/offline_fixture_answers.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "definition/target_scope.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "providers/tagged_sections.h"
#include "providers/test_provider.h"
#include "stubs/completion_metadata.h"
#include "stubs/source_tree.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Yields one line of generated C, indented by four spaces to sit in a function body.
std::string PutsLine(std::string_view text) { return "    puts(" + QuoteText(text) + ");"; }

// The generated line checks argc before it reads argv[1], and looks at the first argument alone:
// an option given second is not recognised.
std::string OptionTest(std::string_view option, std::string_view action) {
  return "    if (argc > 1 && strcmp(argv[1], " + QuoteText(option) + ") == 0) { " + std::string(action) + " }";
}

// Builds the root's C function. The three option tests return before a child is called, so --help
// ends with 0, --invalid with 2 and --unresolved with 3, and none of them prints a PASS line.
// --self-test has no branch of its own: it falls through to the child calls and the two PASS
// lines, the texts the acceptance probe looks for.
std::string CoordinatorCode(const std::string& symbol) {
  std::vector<std::string> lines = {
      "#include <stdio.h>",
      "#include <string.h>",
      "#include \"project_stubs.h\"",
      "",
      "int " + symbol + "(int argc, char **argv) {",
      "    int i;",
      OptionTest("--help", "puts(\"ISO_MODULA2_X86_PE32_TOOLCHAIN\"); return 0;"),
      OptionTest("--invalid", "fputs(\"diagnostic: invalid syntax\\n\", stderr); return 2;"),
      OptionTest("--unresolved", "fputs(\"diagnostic: unresolved symbol\\n\", stderr); return 3;"),
  };
  // Emits vl_child_isolanguage_process() for 1 up to vl_child_publication_process() for 7. The
  // bound must agree with the "7" in FixtureChildCountAnswer and the loop in
  // FixtureChildListAnswer.
  for (int i = 1; i <= 7; ++i) {
    lines.push_back("    vl_child_" + LowerText(FixtureResponsibilityName(i)) + "_process();");
  }
  lines.push_back("    for (i = 1; i < argc; ++i) { if (argv[i] == NULL) return 4; }");
  // Printed after the children have returned and the arguments were checked, so a run that leaves
  // with 4 shows neither line.
  lines.push_back(PutsLine("ISO_STANDARD_MODULES=PASS"));
  lines.push_back(PutsLine("ISO_MODULA2_SELF_TEST=PASS"));
  lines.push_back("    return 0;");
  lines.push_back("}");
  return JoinCrLf(lines) + std::string(kCrLf);
}

// The module names come from FixtureModuleList already quoted and separated by commas, so they go
// straight between the braces. The generated loop takes its length from the array itself and needs
// no count from here.
std::string StandardModulesCode(const std::string& symbol) {
  const std::vector<std::string> lines = {
      "#include <stdio.h>",
      "#include \"project_stubs.h\"",
      "",
      "void " + symbol + "(void) {",
      "    static const char *modules[] = {" + FixtureModuleList() + "};",
      "    unsigned int i;",
      "    for (i = 0; i < sizeof(modules) / sizeof(modules[0]); ++i) printf(\"MODULE_%s=PASS\\n\", modules[i]);",
      PutsLine("ISO_STANDARD_MODULES=PASS"),
      "}",
  };
  return JoinCrLf(lines) + std::string(kCrLf);
}

// The body for a stub without special handling: it prints one marker built from the stub's name. A
// name "Linker", if SafeIdentifier leaves it alone, gives ISO_MODULA2_LINKER_PASS.
std::string MarkerProcedureCode(const std::string& symbol, std::string_view stubName) {
  const std::vector<std::string> lines = {
      "#include <stdio.h>",
      "#include \"project_stubs.h\"",
      "",
      "void " + symbol + "(void) {",
      PutsLine("ISO_MODULA2_" + UpperText(SafeIdentifier(stubName)) + "_PASS"),
      "}",
  };
  return JoinCrLf(lines) + std::string(kCrLf);
}

// The search is case-sensitive, so phrases must be written in capitals to match the upper-cased
// prompt.
bool Has(std::string_view upperPrompt, std::string_view phrase) {
  return upperPrompt.find(phrase) != std::string_view::npos;
}

std::string FixtureChildCountAnswer() {
  return SectionAnswer({{"===CHILD_COUNT===", "7"},
                        {"===RATIONALE===",
                         "One bounded child owns each mandatory ISO language, module, assembler, linker, runtime, "
                         "diagnostics, and publication responsibility."}});
}

std::string FixtureMaxRefinedAnswer() {
  return SectionAnswer(
      {{"===MAXREFINED===", "Yes"},
       {"===PURPOSE===", "The bounded target responsibility is complete at the approved leaf boundary."},
       {"===INTERFACE===", "The generated callable interface remains stable."},
       {"===DEPENDENCIES===", "Only approved generated project inputs."},
       {"===CALLERS===", "The generated ISO Modula-2 coordinator."},
       {"===SPLITNOTES===", "No further split is required for this bounded target leaf."},
       {"===GUIDANCE===", "Preserve deterministic native behavior and explicit diagnostics."},
       {"===MAXREFINED_REASON===", "Target manifest responsibility is bounded and independently testable."}});
}

// The open gaps section is left empty on purpose of the verdict: a Passed package lists none.
std::string FixturePackageReviewAnswer() {
  return SectionAnswer({{"===VERDICT===", "Passed"},
                        {"===SUMMARY===", "Target fixture package is complete and deterministic."},
                        {"===OPEN_GAPS===", ""},
                        {"===MAX_REFINED===", "No"},
                        {"===MAX_REFINED_NOTES===", "No open gaps."}});
}

}  // namespace

std::string ProviderFixtureFailurePath() {
  return ProjectPath("35_Completion/ProviderFixtureFailureInjected.cfg");
}

// The file's presence alone decides; its content is not read back.
bool IsProviderFixtureFailureInjected() {
  if (!IsOfflineTargetFixture()) return false;
  const std::string path = ProviderFixtureFailurePath();
  return !path.empty() && FileExists(path);
}

bool InjectProviderFixtureFailure() {
  // An existing marker counts as success and keeps its first timestamp.
  if (IsProviderFixtureFailureInjected()) return true;
  const std::string path = ProviderFixtureFailurePath();
  if (path.empty()) return false;
  // The marker lies in a subfolder that may not exist yet, so the folder is made before the write.
  MakeFolderTree(ParentFolder(path));
  std::string text;
  for (const std::string& line :
       {std::string("[ProviderFixtureFailure]"), std::string("FailureKind=EmptyProviderResponse"),
        std::string("Recovery=CompletionRetry"), std::string("InjectedBy=VelmarisOfflineFixture"),
        "Timestamp=" + TimeStampText()}) {
    text.append(line);
    text.append(kCrLf);
  }
  return WriteTextFileAtomic(path, text);
}

// Counts from 1: 1 gives ISOLanguage and 6 gives Diagnostics. The seventh name is the fallback, so
// 7 gives Publication, but so does every other index outside 1 to 6, including 0 and negative
// ones.
std::string FixtureResponsibilityName(int index) {
  static constexpr std::array<std::string_view, 6> kNames = {"ISOLanguage", "StandardModules", "Assembler",
                                                             "Linker",      "Runtime",         "Diagnostics"};
  if (index >= 1 && index <= static_cast<int>(kNames.size())) return std::string(kNames[index - 1]);
  return "Publication";
}

std::string FixtureModuleList() {
  // Loaded first, as the count and the values below are taken from the manifest.
  LoadTargetScopeManifest();
  std::string list;
  const int32_t count = TargetModuleCount();
  for (int32_t i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    // Pads to three digits to form the key: 7 becomes Module007 and 12 becomes Module012. The size
    // test also keeps the unsigned subtraction from wrapping once a number has more than three
    // digits.
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    const std::string value = TargetManifestValue("StandardModules", "Module" + number);
    // A gap in the numbering is skipped. As the comma depends on the list being non-empty, a
    // missing Module001 does not leave a leading comma.
    if (value.empty()) continue;
    if (!list.empty()) list.append(", ");
    list.append(QuoteText(value));
  }
  return list;
}

std::string FixtureChildListAnswer() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 7; ++i) {
    const std::string name = FixtureResponsibilityName(i);
    // The literal "0" gives two-digit numbers, 01 to 07, and holds for single digits only: a tenth
    // child would read 010.
    lines.push_back("MAIN_ISO_Modula-2_x86_PE32_Toolchain_0" + std::to_string(i) + "_" + name +
                    " | Implement the " + name + " responsibility for the ISO Modula-2 x86 PE32 toolchain.");
  }
  return JoinCrLf(lines);
}

// The prototype here is literal text, while FixtureCodeAnswer derives the root's symbol from its
// registry row. A change of the root's name therefore does not reach this answer. Its parameters
// match the int argc, char **argv signature that CoordinatorCode emits.
std::string FixtureParentContractAnswer() {
  return JoinCrLf({"===PARENT_PURPOSE===",
                   "Coordinate ISO language, standard modules, assembler, linker, runtime, diagnostics, and "
                   "publication in deterministic dependency order.",
                   "===PARENT_INTERFACE===",
                   "int VL_S000001_MAIN_ISO_Modula_2_x86_PE32_Toolchain(int argc, char **argv);",
                   "===PARENT_SPLITNOTES===",
                   "The root is a coordinator; each child owns one manifest-defined toolchain responsibility.",
                   "===PARENT_GUIDANCE===",
                   "Validate command-line input, invoke children in manifest order, preserve deterministic "
                   "diagnostics, and return nonzero for invalid syntax or unresolved symbols."});
}

std::string FixtureChildContractAnswer(std::string_view prompt) {
  // The name is cut from the prompt in its original case; a missing or blank one becomes
  // TargetUnit, so the identifiers below are not built from nothing.
  std::string name = Trim(ReplySection(prompt, "NAME"));
  if (name.empty()) name = "TargetUnit";
  const std::string safe = SafeIdentifier(name);
  // A name containing MAIN_ISO, in any case, is assigned to coordinator.c; another gets a file of
  // its own, so Linker, if SafeIdentifier keeps it, goes to linker.c.
  const std::string ownerFile =
      UpperText(safe).find("MAIN_ISO") != std::string::npos ? "coordinator.c" : LowerText(safe) + ".c";
  return JoinCrLf({"===NAME===", name, "===ESTIMATEDSIZE===", "128", "===PURPOSE===",
                   "Implement the manifest-defined " + name + " responsibility with native deterministic behavior.",
                   "===INTERFACE===", "void vl_child_" + LowerText(safe) + "_process(void);", "===DEPENDENCIES===",
                   "Only the generated project headers and the authoritative target manifest.", "===CALLERS===",
                   "Called by the generated ISO Modula-2 toolchain coordinator.", "===GUIDANCE===",
                   "Validate inputs, perform the concrete target-domain operation, emit stable diagnostics, and "
                   "return explicit status.",
                   "===OWNERFILE===", ownerFile, "===UPSTREAM_TODOS===", ""});
}

// Generates the source for the stub in work, with file and symbol taken from its registry row.
// Outside fixture mode or without such a row the result is empty, which OfflineFixtureAnswer
// reports as not answered.
std::string FixtureCodeAnswer() {
  if (!IsOfflineTargetFixture()) return {};
  const std::string registry = ReadTextFile(StubRegistryPath());
  const std::string id = FindInWorkStubId(registry);
  const std::string row = FindStubRegistryRow(registry, id);
  if (Trim(row).empty()) return {};
  const std::string stubId = StubRegistryField(row, kStubIdColumn);
  const std::string stubName = StubRegistryField(row, kStubNameColumn);
  // A hyphen cannot stand in a C identifier, so any that are left become underscores.
  const std::string symbol = ReplaceAll(SafeIdentifier(StubProcedureName(stubId, stubName)), "-", "_");

  std::string file;
  std::string code;
  const std::string upperId = UpperTrim(stubId);
  // Two ids have fixed files and bodies of their own, whatever owner the registry names: the root,
  // which needs the argc/argv form, and S000003, which lists the modules. The remaining ids share
  // the marker body.
  if (upperId == "S000001") {
    file = "coordinator.c";
    code = CoordinatorCode(symbol);
  } else if (upperId == "S000003") {
    file = "standard_modules.c";
    code = StandardModulesCode(symbol);
  } else {
    // An owner that is not a plain name inside 40_Source is answered with the infrastructure file instead.
    file = LowerText(Trim(StubRegistryField(row, kOwnerFileColumn)));
    if (!IsBareSourceFileName(file)) file = "infrastructure.c";
    code = MarkerProcedureCode(symbol, stubName);
  }
  return JoinCrLf({"TARGETFILE:40_Source\\" + file, "MODE:ReplaceFile", "SYMBOL:" + symbol, "CODE:" + code,
                   "BUILD_NOTES:Offline target fixture generated native source from the authoritative ISO "
                   "Modula-2 manifest."});
}

// The first matching branch wins, so the order matters: a prompt with NAME, ESTIMATEDSIZE, PURPOSE
// and MAXREFINED gets the child contract, not the max-refined answer. MAXREFINED and MAX_REFINED
// are different phrases and lead to different branches. The original prompt is passed along with
// the upper-cased one because the child contract needs the name as it was written.
bool OfflineFixtureAnswer(std::string_view prompt, std::string_view upperPrompt, std::string& answer) {
  if (Has(upperPrompt, "HOW MANY CHILD UNITS SHOULD") || Has(upperPrompt, "===CHILD_COUNT===")) {
    answer = FixtureChildCountAnswer();
  } else if (Has(upperPrompt, "===CHILDREN===") && Has(upperPrompt, "CHILDPROCEDURENAME")) {
    answer = "===CHILDREN===\r\n" + FixtureChildListAnswer();
  } else if (Has(upperPrompt, "===PARENT_PURPOSE===") && Has(upperPrompt, "===PARENT_INTERFACE===")) {
    answer = FixtureParentContractAnswer();
  } else if (Has(upperPrompt, "===NAME===") && Has(upperPrompt, "===ESTIMATEDSIZE===")) {
    answer = FixtureChildContractAnswer(prompt);
  } else if (Has(upperPrompt, "MAXREFINED") && Has(upperPrompt, "===PURPOSE===")) {
    answer = FixtureMaxRefinedAnswer();
  } else if (Has(upperPrompt, "OPEN_GAPS") && Has(upperPrompt, "MAX_REFINED")) {
    answer = FixturePackageReviewAnswer();
  } else if (Has(upperPrompt, "TARGETFILE MUST BE EXACTLY") || Has(upperPrompt, "CODING ATTEMPT")) {
    // Without its marker the injected failure would repeat on every attempt: it is given only once it is recorded.
    if (!IsProviderFixtureFailureInjected() && InjectProviderFixtureFailure()) {
      // True with an empty answer means the prompt was handled and the reply is empty, unlike
      // false. If the marker could not be written, this branch is not taken and the code is given
      // at once.
      answer.clear();
      return true;
    }
    answer = FixtureCodeAnswer();
    return !Trim(answer).empty();
  } else {
    // An unrecognised prompt leaves the caller's answer string as it was.
    return false;
  }
  return true;
}

}  // namespace velmaris
