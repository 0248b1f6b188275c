/*
 * Stands in for a language model behind an HTTP server: it recognises each prompt by a fixed
 * opening text and answers with text built for that kind. A request passes from Answer through
 * PromptOf and KindOf to one answer function of the table, and optionally through the caller's
 * change hook. The answer functions keep no state of their own; the planned mistakes and those
 * already made reach them through ScriptState. Several answers quote each other's wording, names
 * and output, so a change to one usually needs the same change in the others. The counters and the
 * made mistakes are guarded by one mutex.
 */
#include "support/scripted_model.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <utility>

#include "lib/http/htp_text.h"
#include "support/endpoint_replies.h"

namespace velmaris::testing_support {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// Reading a prompt
// ---------------------------------------------------------------------------------------------------------------

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

/// The decoded JSON string that starts at `at` (just after its opening quote).
std::string JsonStringAt(std::string_view body, size_t at) {
  std::string out;
  for (size_t i = at; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') break;
    // A backslash that is the last character of the body has nothing to escape, so it is copied as
    // it is.
    if (c != '\\' || i + 1 >= body.size()) {
      out += c;
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        // One UTF-16 unit, or a surrogate pair written as two escapes.
        std::u16string units(1, static_cast<char16_t>(std::stoul(std::string(body.substr(i + 1, 4)), nullptr, 16)));
        i += 4;
        if (units[0] >= 0xD800 && units[0] < 0xDC00 && body.substr(i + 1, 2) == "\\u") {
          units += static_cast<char16_t>(std::stoul(std::string(body.substr(i + 3, 4)), nullptr, 16));
          i += 6;
        }
        out += HTP_WideToUtf8(units);
        break;
      }
      // Covers the escaped quote, backslash and slash, which stand for themselves.
      default: out += e;
    }
  }
  return out;
}

/// The user message of a chat-completions request body (the last "content" string).
std::string PromptOf(std::string_view body) {
  // The search runs from the end because the last message is the one to answer. The same
  // characters inside a prompt cannot match, since their quotes are escaped in the body. A body
  // with a space after the colon, or with content that is not a string, gives an empty prompt.
  const std::string_view key = "\"content\":\"";
  const size_t at = body.rfind(key);
  return at == std::string_view::npos ? std::string() : JsonStringAt(body, at + key.size());
}

/// The rest of the line after the first `label` in `text`, trimmed.
std::string ValueAfter(std::string_view text, std::string_view label) {
  const size_t at = text.find(label);
  if (at == std::string_view::npos) return {};
  const size_t start = at + label.size();
  // The value ends at the first CR or LF after the label. A label that itself ends in a line break
  // therefore reads the following line, which ChildContract uses.
  const size_t end = text.find_first_of("\r\n", start);
  std::string value(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(value.begin());
  return value;
}

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) {
    out += line;
    out += "\n";
  }
  return out;
}

/// The mistakes a run is to make, and those it has made so far (each is made once).
struct ScriptState {
  const ScriptedModelMistakes& planned;
  ScriptedModelMistakes& made;
};

// ---------------------------------------------------------------------------------------------------------------
// The answers
// ---------------------------------------------------------------------------------------------------------------

/// The refined definition as a model writes it that follows the refine prompt: every line names a text the program
/// prints, an exit code or the --self-test command that shows it.
std::string RefinedDefinition(const std::string&, ScriptState&) {
  // The phrase "no persistence" in the text below is also what ExpectedRuns looks for before it
  // declares that the program uses no files.
  return Lines({
      "Build a minimal C command-line smoke program whose --self-test command runs the whole program.",
      "It has exactly one feature, one command, one flow, and one subsystem, all shown by --self-test.",
      "Feature: Greeting and sum check printing SUM=5",
      "Flow: Print \"Hello from Velmaris\" then SUM=5 then PASS",
      "Subsystem: Core self-test printing PASS",
      "Command: --self-test",
      "Running the program with --self-test prints the deterministic greeting line \"Hello from Velmaris\".",
      "The self-test then computes 2 + 3, prints SUM=5 and prints PASS when the result is 5, and exits with code 0.",
      "The self-test output ends with the usage line \"Usage: program --self-test\".",
      "Any other argument or no argument prints \"Usage: program --self-test\" and exits with code 2.",
      "There is no interactive input, no persistence and no other arithmetic in --self-test.",
  });
}

std::string BoardVerdict(const std::string& prompt, ScriptState& state) {
  // The slip needs all three: it is planned, it has not happened yet, and the board is reviewing
  // the Definition stage. Boards of other stages are approved without using it up.
  if (state.planned.firstDefinitionBoardRejects && !state.made.firstDefinitionBoardRejects &&
      Contains(prompt, "Review the current Definition stage result")) {
    // Set before the answer goes out, so the next definition review, by another expert or after
    // the rework, is approved.
    state.made.firstDefinitionBoardRejects = true;
    return Lines({"===VERDICT===", "Reject", "===SUMMARY===",
                  "The definition does not say which exit code the self-test returns on success.",
                  "===IMPROVEMENTS===", "- State that --self-test exits with code 0 after printing PASS."});
  }
  return Lines({"===VERDICT===", "Approve", "===SUMMARY===",
                "The stage result matches the approved greeting and 2 + 3 self-test scope.", "===IMPROVEMENTS===",
                "PASS"});
}

std::string BoardRework(const std::string& prompt, ScriptState& state) {
  // A rejected definition is answered with the full definition text again; the other stages get
  // only a one-line remark.
  if (Contains(prompt, "rejected the current Definition stage result")) return RefinedDefinition(prompt, state);
  return Lines({"The stage result applies the board feedback without changing the approved scope."});
}

std::string StructureSections(const std::string&, ScriptState&) {
  // The same lists as the definition's label lines, each naming what the self-test shows of it.
  return Lines({"===FEATURES===", "Greeting and sum check printing SUM=5",
                "===FLOW===", "Print \"Hello from Velmaris\" then SUM=5 then PASS", "===SUBSYSTEMS===",
                "Core self-test printing PASS", "===COMMANDS===", "--self-test", "===LANGUAGES===", "MinGW32"});
}

/// The requirement ids the expected-runs prompt lists, joined by ", " (REQ-000001 when it lists none).
std::string RequirementIdsOf(std::string_view prompt) {
  // std::min turns a missing heading (npos) into the end of the prompt. The rows are then empty,
  // where substr would throw on npos.
  const size_t from = std::min(prompt.size(), prompt.find("Requirement rows ("));
  // Without the closing heading the count becomes very large and substr cuts it at the end of the
  // prompt, so the rest counts as rows.
  const std::string_view rows = prompt.substr(from, prompt.find("Approved definition:", from) - from);
  std::string ids;
  for (size_t at = rows.find("REQ-"); at != std::string_view::npos; at = rows.find("REQ-", at + 1)) {
    // An id is ten characters, "REQ-" and six more, as in REQ-000001.
    const std::string id(rows.substr(at, 10));
    // An id that the rows repeat is listed once: REQ-000001, REQ-000002, REQ-000001 gives
    // "REQ-000001, REQ-000002".
    if (ids.find(id) == std::string::npos) ids += (ids.empty() ? "" : ", ") + id;
  }
  return ids.empty() ? "REQ-000001" : ids;
}

/// The runs of the smoke program the definition describes, written before its code: the self-test's whole output,
/// the usage line and exit code 2 for a wrong argument and for none, and the --version line where the definition
/// names it.
std::string ExpectedRuns(const std::string& prompt, ScriptState&) {
  // Only the text from the heading on counts as the definition, so wording in the instructions
  // before it cannot switch the optional parts on. Without the heading it is empty and both are
  // left out.
  const std::string definition = prompt.substr(std::min(prompt.size(), prompt.find("Approved definition:")));
  const std::string ids = RequirementIdsOf(prompt);
  // The list starts with a ten-character id, so this cuts out the first one. Run 1 claims to show
  // every id, the other runs only this one.
  const std::string first = ids.substr(0, 10);
  std::string runs = Contains(definition, "no persistence") ? "FILES: none\n\n" : "";
  // These outputs and exit codes have to match the root source that Coding writes for ReplaceFile:
  // greeting, SUM=5, PASS and usage line with code 0, and the usage line alone with code 2 for a
  // wrong or missing argument.
  runs += Lines({"RUN 1: the self-test prints the greeting, the sum and PASS", "SHOWS: " + ids, "ARGS: --self-test",
                 "INPUT: none", "EXIT: 0", "STDOUT EXACTLY:", "| Hello from Velmaris", "| SUM=5", "| PASS",
                 "| Usage: program --self-test", "END RUN", "", "RUN 2: an unknown argument is refused",
                 "SHOWS: " + first, "ARGS: --bogus", "INPUT: none", "REFUSED ARGUMENT", "EXIT: 2", "STDOUT EXACTLY:",
                 "| Usage: program --self-test", "END RUN", "", "RUN 3: no argument prints the usage line",
                 "SHOWS: " + first, "ARGS:", "INPUT: none", "EXIT: 2", "STDOUT EXACTLY:",
                 "| Usage: program --self-test", "END RUN"});
  if (Contains(definition, "--version prints the version line \"Velmaris smoke 1.0\"")) {
    runs += Lines({"", "RUN 4: the version line", "SHOWS: " + first, "ARGS: --version", "INPUT: none", "EXIT: 0",
                   "STDOUT EXACTLY:", "| Velmaris smoke 1.0", "END RUN"});
  }
  return runs;
}

/// The id and name of the stub a force-dialog question names ("... S000002 DefinitionStage ...").
struct StubNamed {
  std::string id;
  std::string name;
};
StubNamed StubAfter(std::string_view prompt, std::string_view lead) {
  // The id and the name are the first two words after the lead. If the lead is absent, the stream
  // is empty and so are both fields.
  std::istringstream words(ValueAfter(prompt, lead));
  StubNamed stub;
  words >> stub.id >> stub.name;
  return stub;
}

/// The children this model splits a stage into end in "_01_<Part>" and "_02_<Part>": each is one final procedure.
bool IsFinalProcedure(const StubNamed& stub) {
  // The marks come from the names ChildList hands out. They end the decomposition: a stage is
  // split into two, and each of those then gets a child count of 0.
  return stub.name.find("_01_") != std::string::npos || stub.name.find("_02_") != std::string::npos;
}

std::string SplitCount(const std::string& prompt, ScriptState&) {
  if (IsFinalProcedure(StubAfter(prompt, "How many child units should "))) {
    return Lines({"===CHILD_COUNT===", "0", "===RATIONALE===", "The stub already is one small final procedure."});
  }
  return Lines({"===CHILD_COUNT===", "2", "===RATIONALE===",
                "The stage computes the sum and checks it as two separate procedures."});
}

std::string ChildList(const std::string& prompt, ScriptState&) {
  const std::string name = StubAfter(prompt, "Split ").name;
  // Each line is a name, a bar and a purpose. The parent's name is the prefix, so DefinitionStage
  // yields DefinitionStage_01_ComputeSum, which IsFinalProcedure recognises later.
  return Lines({"===CHILDREN===", name + "_01_ComputeSum | Adds the fixed operands 2 and 3 and keeps the sum.",
                name + "_02_CheckSum | Compares the sum with 5 and decides whether the check passes."});
}

std::string ParentContract(const std::string&, ScriptState&) {
  // Serves both the first contract and its correction, so a correction request gets the same text
  // again.
  return Lines({"===PARENT_PURPOSE===", "Coordinates the sum check by calling its two children in a fixed order.",
                "===PARENT_INTERFACE===",
                "void parent procedure with no parameters; it calls the first child and then the second child.",
                "===PARENT_SPLITNOTES===", "The parent owns the call order; the children are stateless procedures.",
                "===PARENT_GUIDANCE===", "Call the first child and then the second child; both take no parameters."});
}

std::string ChildContract(const std::string& prompt, ScriptState&) {
  // The label includes the line break after the heading, so the value is the line below it. The
  // break must be CR LF, as in the prompt.
  const std::string name = ValueAfter(prompt, "===NAME===\r\n");
  // The name given in the prompt is repeated unchanged as the heading value, in the signature and
  // as the file name: for Unit_01_X that is "void Unit_01_X(void)" and "Unit_01_X.c".
  return Lines({"===NAME===", name, "===ESTIMATEDSIZE===", "400", "===PURPOSE===",
                "Computes part of the deterministic 2 + 3 check.", "===INTERFACE===", "void " + name + "(void)",
                "===DEPENDENCIES===", "None.", "===CALLERS===", "The parent coordinator.", "===GUIDANCE===",
                "Compute the value with local variables only.", "===OWNERFILE===", name + ".c",
                "===UPSTREAM_TODOS==="});
}

std::string MaxRefined(const std::string&, ScriptState&) {
  return Lines({"===MAXREFINED===", "Yes", "===PURPOSE===", "Runs one small deterministic step of the self-test.",
                "===INTERFACE===", "void procedure with no parameters", "===DEPENDENCIES===", "None.",
                "===CALLERS===", "The root coordinator.", "===SPLITNOTES===",
                "The unit is one small procedure; splitting it further adds nothing.", "===GUIDANCE===",
                "Compute with local variables only.", "===MAXREFINED_REASON===",
                "The unit already is one final procedure.", "===UPSTREAM_TODOS==="});
}

void AddCall(std::vector<std::string>& calls, std::string call) {
  // Keeps the order of first appearance and drops repeats, since the same callee can be listed in
  // both places CalleeCalls reads. A second entry would make the generated code call it twice.
  if (std::find(calls.begin(), calls.end(), call) == calls.end()) calls.push_back(std::move(call));
}

/// The calls the prompt lists for the target's callees, in order: the package's lines ("Actual generated C call:
/// VL_S000008_Name();") and the callee lines of the prompt itself ("- S000008 Name -> void VL_S000008_Name(void)").
std::vector<std::string> CalleeCalls(std::string_view prompt) {
  constexpr std::string_view kLead = "Actual generated C call: ";
  std::vector<std::string> calls;
  for (size_t at = prompt.find(kLead); at != std::string_view::npos; at = prompt.find(kLead, at + 1)) {
    const size_t start = at + kLead.size();
    const size_t end = prompt.find(';', start);
    if (end == std::string_view::npos) break;
    // The + 1 keeps the semicolon, so the stored text is a complete statement.
    AddCall(calls, std::string(prompt.substr(start, end + 1 - start)));
  }
  constexpr std::string_view kCallees = "Direct lower-level stubs this target may call:";
  const size_t list = prompt.find(kCallees);
  if (list == std::string_view::npos) return calls;
  std::istringstream lines{std::string(prompt.substr(list + kCallees.size()))};
  std::string line;
  // The stream starts right behind the heading text, so this drops the rest of the heading's own
  // line.
  std::getline(lines, line);
  constexpr std::string_view kVoid = "-> void ";
  // The list ends at the first line that does not begin with "- ".
  while (std::getline(lines, line) && line.rfind("- ", 0) == 0) {
    const size_t at = line.find(kVoid);
    const size_t open = line.find('(', at);
    // A callee line without a void signature is passed over and the list goes on.
    if (at == std::string::npos || open == std::string::npos) continue;
    // The name between "-> void " and the bracket becomes a call without arguments: "- S000008
    // Name -> void VL_S000008_Name(void)" gives "VL_S000008_Name();". That is the spelling of the
    // package lines, so AddCall can tell repeats.
    AddCall(calls, line.substr(at + kVoid.size(), open - at - kVoid.size()) + "();");
  }
  return calls;
}

std::string Coding(const std::string& prompt, ScriptState& state) {
  // File, mode and symbol are copied from the prompt, which demands them exactly; the mode also
  // chooses the shape of the code below.
  const std::string targetFile = ValueAfter(prompt, "TARGETFILE must be exactly:");
  const std::string mode = ValueAfter(prompt, "MODE must be exactly:");
  const std::string symbol = ValueAfter(prompt, "SYMBOL must be exactly:");
  std::string code;
  // Checked before the mode, so the very first coding prompt gets the slip, whatever it asks for.
  if (state.planned.brokenFirstCode && !state.made.brokenFirstCode) {
    // The deliberate slip: an undeclared name the build reports, repaired by the next answer.
    state.made.brokenFirstCode = true;
    code = Lines({"int sum = 2 + three;", "printf(\"SUM=%d\\n\", sum);"});
  } else if (mode == "ReplaceFile") {
    // The root: the command line, the greeting, its stages in order, then the sum it checks itself.
    code = Lines({"#include <stdio.h>", "#include <string.h>", "#include \"project_stubs.h\"", "",
                  "int " + symbol + "(int argc, char **argv) {", "    int sum;",
                  "    if (argc < 2 || strcmp(argv[1], \"--self-test\") != 0) {",
                  "        printf(\"Usage: program --self-test\\n\");", "        return 2;", "    }",
                  "    printf(\"Hello from Velmaris\\n\");"});
    // The callees run between the greeting and the root's own sum, in the order the prompt lists
    // them. Anything they print would appear there, in the middle of the output the expected runs
    // fix.
    for (const std::string& call : CalleeCalls(prompt)) code += "    " + call + "\n";
    code += Lines({"    sum = 2 + 3;", "    printf(\"SUM=%d\\n\", sum);", "    if (sum != 5) {",
                   "        printf(\"FAIL\\n\");", "        return 1;", "    }", "    printf(\"PASS\\n\");",
                   "    printf(\"Usage: program --self-test\\n\");", "    return 0;", "}"});
  } else if (const std::vector<std::string> calls = CalleeCalls(prompt); !calls.empty()) {
    // A coordinator body: its children in the order the contract names them.
    for (const std::string& call : calls) code += call + "\n";
  } else if (Contains(prompt, "The procedure prints on standard")) {
    // A leaf refused for printing where the expected runs fix the program's output: it keeps its value and leaves
    // the printing to the root.
    code = Lines({"int first = 2;", "int second = 3;", "volatile int sum = first + second;",
                  "if (sum != 5) sum = 0;"});
  } else {
    // A leaf body as models write it: it computes its part of the check and prints what it found with printf.
    code = Lines({"int first = 2;", "int second = 3;", "int sum = first + second;",
                  "printf(\"SUM=%d %s\\n\", sum, sum == 5 ? \"PASS\" : \"FAIL\");"});
  }
  return Lines({"=TARGETFILE", targetFile, "=MODE", mode, "=SYMBOL", symbol, "=CODE", code, "=BUILD_NOTES",
                "Implements the deterministic 2 + 3 self-test step."});
}

std::string Inspector(const std::string&, ScriptState&) {
  return Lines({"===VERDICT===", "APPROVE", "===SUMMARY===",
                "The source implements the approved greeting and 2 + 3 check, and the build and test passed.",
                "===IMPROVEMENTS===", "PASS"});
}

/// One prompt kind: the opening text that names it, and how a good model answers it.
struct PromptKind {
  // The name is also the key in KindCounts and the first argument of the change hook, so renaming
  // a kind affects the tests that use either.
  std::string_view name;
  std::string_view opening;
  std::string (*answer)(const std::string& prompt, ScriptState& state);
};

// The kind of a prompt is the one whose opening text appears first in it.
constexpr PromptKind kPromptKinds[] = {
    {"definition-refine", "Rewrite the following project description so it becomes shorter", RefinedDefinition},
    {"board-expert", "You are a member of a Velmaris Board of Experts.", BoardVerdict},
    {"board-rework", "A Velmaris Board of Experts rejected the current", BoardRework},
    {"structure", "Based on the approved project description below, produce exactly these sections",
     StructureSections},
    {"expected-runs", "Write the expected runs of the program that the approved definition below describes.",
     ExpectedRuns},
    {"split-count", "How many child units should ", SplitCount},
    {"child-list", "child units.\r\nRationale:", ChildList},
    {"parent-contract", "Now write the coordinator contract for the parent unit.", ParentContract},
    {"child-contract", "Now write a complete technical contract for one child unit.", ChildContract},
    {"parent-correction", "We are correcting only the parent coordinator contract after QA feedback.",
     ParentContract},
    {"child-correction", "We are correcting one child contract after QA feedback.", ChildContract},
    {"max-refined", "the tech lead deciding whether to stop decomposition", MaxRefined},
    {"coding", "You are implementing the active Velmaris completion target.", Coding},
    {"inspector", "Review this Velmaris implementation attempt.", Inspector},
};

const PromptKind* KindOf(std::string_view prompt) {
  const PromptKind* first = nullptr;
  // Starting at npos means an opening that is not found can never win, and a prompt without any
  // known opening returns null. The earliest position decides, not the table order: a prompt that
  // starts with the coding text and quotes the inspector text further down is a coding prompt.
  size_t firstAt = std::string_view::npos;
  for (const PromptKind& kind : kPromptKinds) {
    const size_t at = prompt.find(kind.opening);
    if (at < firstAt) {
      first = &kind;
      firstAt = at;
    }
  }
  return first;
}

std::string FirstLine(std::string_view text) { return std::string(text.substr(0, text.find_first_of("\r\n"))); }

}  // namespace

ScriptedModelEndpoint::ScriptedModelEndpoint(ScriptedModelMistakes mistakes, ScriptedAnswerChange change)
    : mistakes_(mistakes), change_(std::move(change)) {
  // The handler keeps a pointer to this object, so the endpoint has to stay at its address while
  // the server can still call it.
  server_.SetHandler([this](const RecordedRequest& request) { return Answer(request); });
}

std::string ScriptedModelEndpoint::BaseUrl() const { return server_.Url("/v1"); }

// Both model lists report this one id. The chat answers do not look at the model a request names.
std::string ScriptedModelEndpoint::ModelId() { return "qwen2.5-coder-14b-instruct@q4_k_m"; }

std::map<std::string, int> ScriptedModelEndpoint::KindCounts() const {
  // Copied under the lock, so a test can read the counts while the server is still answering.
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

std::vector<std::string> ScriptedModelEndpoint::UnknownPrompts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unknown_;
}

double ScriptedModelEndpoint::AnsweringSeconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answering_seconds_;
}

ScriptedResponse ScriptedModelEndpoint::Answer(const RecordedRequest& request) {
  // Taken before the lock, so time spent waiting behind another request counts towards
  // AnsweringSeconds.
  const auto started = std::chrono::steady_clock::now();
  const std::string path = request.Path();
  ScriptedResponse response = ScriptedResponse::Text(404, "not found");
  // Held for the whole answer, so requests are answered one at a time and a planned mistake cannot
  // be made twice by two parallel requests. The change hook runs under it as well and must not
  // call KindCounts, UnknownPrompts or AnsweringSeconds, which take the same mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  if (request.method == "GET" && path == "/api/v1/models") {
    response = ScriptedResponse::Json(200, NativeModelListBody({ModelId()}));
  } else if (request.method == "GET" && path == "/v1/models") {
    response = ScriptedResponse::Json(200, ModelListBody({ModelId()}));
  } else if (request.method == "POST" && path == "/v1/chat/completions") {
    const std::string prompt = PromptOf(request.body);
    const PromptKind* kind = KindOf(prompt);
    if (kind == nullptr) {
      ++counts_["unknown"];
      // An unrecognised prompt still gets a 200 answer, so the run goes on; its first line is kept
      // so that a test can show which prompt no opening matched.
      unknown_.push_back(FirstLine(prompt));
      response = ScriptedResponse::Json(200, ChatCompletionBody("I cannot answer this request."));
    } else {
      ++counts_[std::string(kind->name)];
      // Refers to the members and does not copy them, so a mistake marked as made stays marked for
      // later requests.
      ScriptState state{mistakes_, made_};
      const std::string answer = kind->answer(prompt, state);
      std::optional<ScriptedResponse> changed;
      // The hook sees the finished answer and may replace the entire response, status included. An
      // empty result keeps the normal answer. The kind has already been counted in either case.
      if (change_) changed = change_(kind->name, prompt, answer);
      response = changed ? *changed : ScriptedResponse::Json(200, ChatCompletionBody(answer));
    }
  }
  // Reached by the 404 replies too, so the total covers each request and not only chat.
  answering_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return response;
}

}  // namespace velmaris::testing_support
