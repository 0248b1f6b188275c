// The acceptance A-to-Z run against the scripted model endpoint while the model answers the way ordinary models
// do: each run changes several kinds of answer at once, each kind in one way (a table of forms, not every pair),
// and still publishes one whole, ready result. Forms applied to every answer of a kind stand beside faults made
// once (a cut-off, an empty content with the answer in the reasoning field, an HTTP 500, a negated approval).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live/live_root.h"
#include "support/endpoint_replies.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;
using live::CompletedResult;
using live::ConfigValue;
using live::Contains;
using live::LiveRoot;
using live::RunPublished;
using live::Slurp;
using live::Workspace;
using testing_support::ChatCompletionBody;
using testing_support::JsonQuoted;
using testing_support::ScriptedAnswerChange;
using testing_support::ScriptedResponse;

// ---- how a reply is changed ----

/// A chat reply with the content, an optional reasoning field beside it and a finish reason.
ScriptedResponse ChatReply(const std::string& content, const std::string& reasoning = "",
                           const std::string& finish = "stop") {
  std::string message = "{\"role\":\"assistant\",\"content\":" + JsonQuoted(content);
  if (!reasoning.empty()) message += ",\"reasoning_content\":" + JsonQuoted(reasoning);
  return ScriptedResponse::Json(200, "{\"choices\":[{\"index\":0,\"message\":" + message +
                                         "},\"finish_reason\":" + JsonQuoted(finish) + "}]}");
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

/// Every marker line of a scripted answer (the lines that start with "=") as `change` writes it.
std::string EachMarker(const std::string& answer, const std::function<std::string(const std::string&)>& change) {
  std::string out;
  for (const std::string& line : LinesOf(answer)) out += (line.rfind('=', 0) == 0 ? change(line) : line) + "\n";
  return out;
}

/// "===NAME===" or "=NAME" with the name as `change` writes it.
std::string WithName(const std::string& marker, const std::function<std::string(const std::string&)>& change) {
  const size_t lead = marker.find_first_not_of('=');
  const size_t end = marker.find('=', lead);
  const std::string name = marker.substr(lead, end == std::string::npos ? std::string::npos : end - lead);
  return marker.substr(0, lead) + change(name) + (end == std::string::npos ? "" : marker.substr(end));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

/// A chat reply whose content is an array of two text parts (split after the first line), as several
/// OpenAI-compatible servers send it.
ScriptedResponse ChatReplyInParts(const std::string& content) {
  const size_t cut = content.find('\n') == std::string::npos ? content.size() : content.find('\n') + 1;
  return ScriptedResponse::Json(200, "{\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":["
                                     "{\"type\":\"text\",\"text\":" + JsonQuoted(content.substr(0, cut)) + "},"
                                     "{\"type\":\"text\",\"text\":" + JsonQuoted(content.substr(cut)) + "}]},"
                                     "\"finish_reason\":\"stop\"}]}");
}

/// A chat reply that is only a call of the tool `name`, with no text.
ScriptedResponse ToolCallReply(const std::string& name) {
  return ScriptedResponse::Json(200, "{\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":null,"
                                     "\"tool_calls\":[{\"id\":\"call_1\",\"type\":\"function\",\"function\":{\"name\":" +
                                     JsonQuoted(name) + ",\"arguments\":\"{}\"}}]},\"finish_reason\":\"tool_calls\"}]}");
}

/// The answer in the channel form some local models write: reasoning in the analysis channel, then the answer in
/// the final one.
std::string InChannelForm(const std::string& reasoning, const std::string& answer) {
  return "<|channel|>analysis<|message|>" + reasoning + "<|end|><|start|>assistant<|channel|>final<|message|>" +
         answer + "<|return|>";
}

/// One sentence repeated to about a megabyte, as a model caught in a loop writes it.
std::string RepetitionLoop() {
  std::string loop;
  while (loop.size() < (1u << 20)) loop += "The program prints the greeting and then the sum of two and three. ";
  return loop;
}

constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr const char* kChatter = "Let me know if you need any changes.";

/// One form of one answer kind: the rehearsal's row, and how the good answer becomes the model's reply.
struct Perturbation {
  const char* kind;
  const char* form;
  int only;  // 0: every answer of the kind is changed; n: only the n-th request of the kind
  std::function<ScriptedResponse(const std::string& good)> reply;
  std::function<ScriptedResponse(const std::string& prompt)> fromPrompt = {};  // in place of `reply`
};

std::string RowName(const Perturbation& p) { return std::string(p.kind) + ": " + p.form; }

/// A scripted change from a table of perturbations; `applied` counts the changed replies per row.
ScriptedAnswerChange ChangeFrom(const std::vector<Perturbation>& table, std::shared_ptr<std::map<std::string, int>> applied) {
  auto requests = std::make_shared<std::map<std::string, int>>();
  return [table, applied, requests](std::string_view kind, const std::string& prompt,
                                    const std::string& good) -> std::optional<ScriptedResponse> {
    const int n = ++(*requests)[std::string(kind)];
    for (const Perturbation& p : table) {
      if (kind != p.kind || (p.only != 0 && p.only != n)) continue;
      ++(*applied)[RowName(p)];
      return p.fromPrompt ? p.fromPrompt(prompt) : p.reply(good);
    }
    return std::nullopt;
  };
}

// ---- the table ----

/// The definition without its "Feature:" ... "Command:" label lines, so the structure stage asks the model too.
std::string WithoutStructureLabels(const std::string& definition) {
  std::string out;
  for (const std::string& line : LinesOf(definition)) {
    bool label = false;
    for (const char* lead : {"Feature:", "Flow:", "Subsystem:", "Command:"}) label = label || line.rfind(lead, 0) == 0;
    if (!label) out += line + "\n";
  }
  return out;
}

std::string Fenced(const std::string& lead, const std::string& answer, const std::string& tail) {
  return lead + "\n```\n" + answer + "```\n" + tail;
}

std::string NameOf(const std::string& marker) {
  const size_t lead = marker.find_first_not_of('=');
  const size_t end = marker.find('=', lead);
  return marker.substr(lead, end == std::string::npos ? std::string::npos : end - lead);
}

/// Every marker line as a Markdown heading of `hashes` "#" ("### CHILD_COUNT"), its name as `name` writes it.
std::string AsHeadings(const std::string& good, const std::string& hashes,
                       const std::function<std::string(const std::string&)>& name = {}) {
  return EachMarker(good, [&](const std::string& m) { return hashes + " " + (name ? name(NameOf(m)) : NameOf(m)); });
}

/// "Child Count" for "CHILD_COUNT": the words of a name as a title.
std::string TitleWords(const std::string& name) {
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == '_') {
      out += ' ';
      start = true;
      continue;
    }
    out += start ? c : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    start = false;
  }
  return out;
}

/// The answer as the only text member of a JSON object ({"content": "..."}).
std::string AsJsonObject(const std::string& member, const std::string& good) {
  return "{\"" + member + "\": " + JsonQuoted(good) + "}";
}

/// A board member's approval with its three parts led by `verdict`, `summary` and `improvements`.
std::string MemberApproves(const std::string& verdict, const std::string& summary, const std::string& improvements) {
  return verdict + "\n" + summary + "The stage result matches the approved greeting and 2 + 3 self-test scope.\n" +
         improvements + "PASS\n";
}

/// The coding answer with its CODE section first, before the TARGETFILE, MODE and SYMBOL lines.
std::string CodeSectionFirst(const std::string& good) {
  const size_t code = good.find("=CODE\n");
  const size_t notes = good.find("=BUILD_NOTES\n");
  if (code == std::string::npos || notes == std::string::npos) return good;
  return good.substr(code, notes - code) + good.substr(0, code) + good.substr(notes);
}

/// The coding answer with its code fenced and a second fenced block of example output after it.
std::string CodeWithExampleOutput(const std::string& good) {
  const std::string reply = Replace(good, "=CODE\n", "=CODE\n```c\n");
  return Replace(reply, "=BUILD_NOTES\n",
                 "```\nExample output:\n```\nHello from Velmaris\nSUM=5\nPASS\n```\n=BUILD_NOTES\n");
}

/// The coding answer with its code in a fence and prose around it, a code comment that says "Answer:", CR LF.
std::string CodingAsModelsWriteIt(const std::string& good) {
  std::string reply = Replace(good, "=CODE\n", "=CODE\nHere is the implementation:\n```c\n// Answer: the 2 + 3 check\n");
  reply = Replace(reply, "=BUILD_NOTES\n", "```\nThis code implements the step.\n=BUILD_NOTES\n");
  return Replace(reply, "\n", "\r\n");
}

std::vector<Perturbation> FormsOfEveryAnswer() {
  const auto reply = [](std::function<std::string(const std::string&)> form) {
    return [form](const std::string& good) { return ChatReply(form(good)); };
  };
  return {
      // The n-th answer of a kind in one of the forms below, the others in the kind's form further down.
      {"board-expert", "\"### VERDICT\" and heading markers", 1,
       reply([](const std::string& good) { return AsHeadings(good, "###"); })},
      {"board-expert", "\"Verdict: APPROVED.\" and labels", 2,
       reply([](const std::string&) { return MemberApproves("Verdict: APPROVED.", "Summary: ", "Improvements: "); })},
      {"board-expert", "\"**Decision:** Approve\" and bold labels", 3,
       reply([](const std::string&) {
         return MemberApproves("**Decision:** Approve\n", "**Summary:** ", "\n**Improvements:** ");
       })},
      {"board-expert", "\"## Verdict\" headings in title case, the word in bold", 4,
       reply([](const std::string& good) {
         return Replace(AsHeadings(good, "##", TitleWords), "\nApprove\n", "\n**Approve**\n");
       })},
      {"board-expert", "\"#### Final verdict: Approve\" heading with its value, chatter after the answer", 5,
       reply([](const std::string&) {
         return MemberApproves("#### Final verdict: Approve", "#### Summary\n", "#### Improvements\n") +
                "Let me know if you need anything else!\n";
       })},
      {"board-expert", "a JSON object whose only text member holds the answer", 6,
       reply([](const std::string& good) { return AsJsonObject("content", good); })},
      {"board-expert", "<answer> tags", 7,
       reply([](const std::string& good) { return "<answer>\n" + good + "</answer>\n"; })},
      {"board-expert", "an unclosed <think> with a sentence before the answer", 8,
       reply([](const std::string& good) { return "<think>\nThe result looks right, I will approve it.\n\n" + good; })},
      {"board-expert", "reasoning before a lone </think>", 9,
       reply([](const std::string& good) { return "The result looks right.\n</think>\n" + good; })},
      {"board-expert", "a chatter line before and after the answer", 10,
       reply([](const std::string& good) { return "Sure! Here is my review:\n" + good + "I hope this helps!\n"; })},
      {"split-count", "\"### CHILD_COUNT\" heading markers", 1,
       reply([](const std::string& good) { return AsHeadings(good, "###"); })},
      {"split-count", "\"## Child Count\" headings in title case", 2,
       reply([](const std::string& good) { return AsHeadings(good, "##", TitleWords); })},
      {"split-count", "a JSON object whose only text member holds the answer", 3,
       reply([](const std::string& good) { return AsJsonObject("answer", good); })},
      {"split-count", "<answer> tags after a chatter line", 4,
       reply([](const std::string& good) { return "Here is my answer:\n<answer>\n" + good + "</answer>"; })},
      {"child-list", "\"### CHILDREN\" heading", 1, reply([](const std::string& good) { return AsHeadings(good, "###"); })},
      {"child-list", "<answer> tags around the list", 2,
       reply([](const std::string& good) { return "<answer>\n" + good + "</answer>\n"; })},
      {"child-list", "a JSON object whose only text member holds the list", 3,
       reply([](const std::string& good) { return AsJsonObject("content", good); })},
      {"parent-contract", "\"####\" heading markers", 1,
       reply([](const std::string& good) { return AsHeadings(good, "####"); })},
      {"parent-contract", "an unclosed <think> with a sentence before the answer", 2,
       reply([](const std::string& good) { return "<think>\nThe parent only orders the calls.\n\n" + good; })},
      {"child-contract", "\"## Purpose\" headings in title case", 1,
       reply([](const std::string& good) { return AsHeadings(good, "##", TitleWords); })},
      {"child-contract", "reasoning before a lone </think>, chatter after the answer", 2,
       reply([](const std::string& good) {
         return "The child computes a part of the sum.\n</think>\n" + good + "Feel free to ask for changes.\n";
       })},
      {"max-refined", "\"### MAXREFINED\" headings of names the prompt alone knows", 1,
       reply([](const std::string& good) { return AsHeadings(good, "###"); })},
      {"coding", "the CODE section before the TARGETFILE, MODE and SYMBOL lines", 1,
       reply([](const std::string& good) { return CodeSectionFirst(good); })},
      {"coding", "a second fenced block of example output after the code", 2,
       reply([](const std::string& good) { return CodeWithExampleOutput(good); })},
      {"coding", "\"### TARGETFILE\" heading markers", 3,
       reply([](const std::string& good) { return AsHeadings(good, "###"); })},
      {"inspector", "\"**Decision:** Approve\" and bold labels", 1,
       reply([](const std::string&) {
         return std::string("**Decision:** Approve\n**Summary:** The source implements the greeting and the 2 + 3 "
                            "check.\n**Improvements:** PASS\n");
       })},
      {"inspector", "\"### VERDICT\" heading markers", 2,
       reply([](const std::string& good) { return AsHeadings(good, "###"); })},
      {"inspector", "\"Verdict: APPROVED.\" and labels", 3,
       reply([](const std::string&) {
         return std::string("Verdict: APPROVED.\nSummary: The source implements the greeting and the 2 + 3 check.\n"
                            "Improvements: PASS\n");
       })},
      {"definition-refine", "the channel form, its final message fenced with chatter around it (no structure labels)",
       0,
       [](const std::string& good) {
         return ChatReply(InChannelForm("The brief wants a greeting and a sum.",
                                        Fenced("Sure! Here is the refined description:", WithoutStructureLabels(good),
                                               kChatter)));
       }},
      {"structure", "byte-order mark, fenced, with chatter around it", 0,
       [](const std::string& good) {
         return ChatReply(std::string(kBom) + Fenced("Sure! Here is the structure:", good, kChatter));
       }},
      {"board-expert", "marker lines in bold", 0,
       [](const std::string& good) {
         return ChatReply(EachMarker(good, [](const std::string& m) { return "**" + m + "**"; }));
       }},
      {"split-count", "tag names in bold", 0,
       [](const std::string& good) {
         return ChatReply(EachMarker(good, [](const std::string& m) {
           return WithName(m, [](const std::string& n) { return "**" + n + "**"; });
         }));
       }},
      {"child-list", "fenced list, chatter after it", 0,
       [](const std::string& good) {
         return ChatReply(Replace(good, "===CHILDREN===\n", "===CHILDREN===\n```\n") + "```\n" + kChatter);
       }},
      {"parent-contract", "byte-order mark, content as an array of text parts", 0,
       [](const std::string& good) { return ChatReplyInParts(kBom + good); }},
      {"child-contract", "tabs in place of blanks in the markers", 0,
       [](const std::string& good) {
         return ChatReply(EachMarker(good, [](const std::string& m) {
           return WithName(m, [](const std::string& n) { return "\t" + n + "\t"; });
         }));
       }},
      {"max-refined", "a tab before every marker", 0,
       [](const std::string& good) {
         return ChatReply(EachMarker(good, [](const std::string& m) { return "\t" + m; }));
       }},
      {"coding", "code fenced with prose around it, \"Answer:\" in the code, CR LF", 0,
       [](const std::string& good) { return ChatReply(CodingAsModelsWriteIt(good)); }},
      {"inspector", "bold names in the colon form, a reasoning field beside the content", 0,
       [](const std::string&) {
         return ChatReply("**VERDICT:** APPROVE\n**SUMMARY:** The source implements the greeting and the 2 + 3 check.\n"
                          "**IMPROVEMENTS:** PASS\n",
                          "The build and the test passed, so I approve.");
       }},
  };
}

/// An HTTP error whose Retry-After header asks for a wait.
ScriptedResponse Busy(int status, const std::string& retryAfter) {
  ScriptedResponse response = ScriptedResponse::Text(status, "slow down");
  response.headers.emplace_back("Retry-After", retryAfter);
  return response;
}

std::vector<Perturbation> FaultsMadeOnce() {
  return {
      {"definition-refine", "cut off at the length limit", 1,
       [](const std::string& good) { return ChatReply(good.substr(0, good.size() / 2), "", "length"); }},
      {"definition-refine", "one sentence repeated to a megabyte (a repetition loop)", 2,
       [](const std::string&) { return ChatReply(RepetitionLoop()); }},
      // Without its label lines: the marker lines of a labelled definition would take the fences off whole.
      {"definition-refine", "two fenced blocks (a wrapper left in the definition)", 3,
       [](const std::string& good) {
         return ChatReply("```\n" + WithoutStructureLabels(good) + "```\n```\nEnd of description.\n```\n");
       }},
      {"definition-refine", "a JSON object whose only text member holds the definition", 4,
       [](const std::string& good) { return ChatReply(AsJsonObject("content", good)); }},
      {"split-count", "the prompt echoed back", 2, nullptr,
       [](const std::string& prompt) { return ChatReply(prompt); }},
      {"child-list", "only a tool call", 2, [](const std::string&) { return ToolCallReply("write_file"); }},
      // The fourth member's sentence approval is asked again (request 5); the fifth member answers without a verdict.
      {"board-expert", "no verdict that can be read (\"Looks good to me.\")", 6,
       [](const std::string&) { return ChatReply("Looks good to me.\n"); }},
      {"split-count", "HTTP 429 with Retry-After in seconds", 1, [](const std::string&) { return Busy(429, "1"); }},
      {"child-list", "HTTP 503 with Retry-After as an HTTP date already past", 1,
       [](const std::string&) { return Busy(503, "Wed, 21 Oct 2015 07:28:00 GMT"); }},
      {"inspector", "no verdict that can be read", 2,
       [](const std::string&) { return ChatReply("The build and the test passed.\n"); }},
      {"board-expert", "empty content, the answer in the reasoning field", 1,
       [](const std::string& good) { return ChatReply("", good); }},
      {"board-expert", "a tab before the verdict's marker lines", 2,
       [](const std::string& good) {
         return ChatReply(EachMarker(good, [](const std::string& m) { return "\t" + m; }));
       }},
      {"board-expert", "byte-order mark", 3, [](const std::string& good) { return ChatReply(kBom + good); }},
      {"board-expert", "\"I approve this with minor notes\" as the verdict", 4,
       [](const std::string& good) {
         return ChatReply(Replace(good, "===VERDICT===\nApprove\n", "===VERDICT===\nI approve this with minor notes\n"));
       }},
      {"split-count", "byte-order mark", 0, [](const std::string& good) { return ChatReply(kBom + good); }},
      {"child-list", "byte-order mark before the CHILDREN marker in bold", 0,
       [](const std::string& good) { return ChatReply(kBom + Replace(good, "===CHILDREN===", "**===CHILDREN===**")); }},
      {"child-contract", "lower-case tags, trailing blanks", 0,
       [](const std::string& good) {
         std::string reply;
         for (const std::string& line : LinesOf(good)) {
           std::string lowered = line;
           if (line.rfind('=', 0) == 0) {
             for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
           }
           reply += lowered + "  \n";
         }
         return ChatReply(reply);
       }},
      {"max-refined", "byte-order mark, marker lines in bold", 0,
       [](const std::string& good) {
         return ChatReply(kBom + EachMarker(good, [](const std::string& m) { return "**" + m + "**"; }));
       }},
      {"coding", "HTTP 500", 1, [](const std::string&) { return ScriptedResponse::Text(500, "model crashed"); }},
      {"coding", "marker lines in bold", 0,
       [](const std::string& good) {
         return ChatReply(EachMarker(good, [](const std::string& m) { return "**" + m + "**"; }));
       }},
      {"inspector", "a negated approval", 1,
       [](const std::string&) {
         return ChatReply("===VERDICT===\nI cannot approve this attempt.\n===SUMMARY===\n"
                          "The output line order is not what the definition asks for.\n===IMPROVEMENTS===\n"
                          "- Print the greeting first.\n");
       }},
  };
}

// ---- the run ----

/// One acceptance run that must publish one whole, ready result; prints its time and the rows applied, and
/// returns the run's step reports.
std::string ExpectPublishedResult(LiveRoot& live, const std::string& runId, const std::map<std::string, int>& applied,
                                  const std::vector<Perturbation>& table) {
  const VelmarisRun run = live.Acceptance("MinGW32", runId, 100);
  const std::string reports = live.StepReports(runId);
  const std::string timing = live.sandbox.Read("timing.txt");
  std::string kinds;
  for (const auto& [kind, count] : live.endpoint.KindCounts()) kinds += kind + "=" + std::to_string(count) + " ";
  std::cout << "[ timing ] " << runId << " TotalSeconds=" << ConfigValue(timing, "TotalSeconds")
            << " Prompts: " << kinds << "\n";
  for (const Perturbation& p : table) {
    const auto row = applied.find(RowName(p));
    const int count = row == applied.end() ? 0 : row->second;
    std::cout << "[ row    ] " << p.kind << ": " << p.form << " x" << count << "\n";
    EXPECT_GT(count, 0) << "the row was never applied: " << p.kind << ": " << p.form;
  }
  const std::string tail = reports.substr(reports.size() > 12000 ? reports.size() - 12000 : 0);
  EXPECT_EQ(run.exit_code, 0) << kinds << "\n" << tail;
  if (run.exit_code != 0) return reports;
  EXPECT_TRUE(Contains(reports, "Acceptance A-to-Z workflow completed with readiness Ready=Yes.")) << tail;

  const fs::path workspace = Workspace(live);
  EXPECT_FALSE(workspace.empty());
  if (workspace.empty()) return reports;
  EXPECT_EQ(ConfigValue(Slurp(workspace / "37_Readiness" / "37_90_Readiness_Runtime.cfg"), "Ready"), "Yes");
  const fs::path result = CompletedResult(workspace);
  EXPECT_FALSE(result.empty()) << "no Completed_Result_NNN beside " << workspace;
  if (result.empty()) return reports;
  EXPECT_TRUE(Contains(Slurp(result / "final_verification.txt"), "Published C result verification passed."));
  const VelmarisRun selfTest = RunPublished(live, result / "Build" / "main32.exe", "--self-test");
  EXPECT_EQ(selfTest.exit_code, 0) << selfTest.out << selfTest.err;
  EXPECT_TRUE(Contains(selfTest.out, "Hello from Velmaris")) << selfTest.out << selfTest.err;
  EXPECT_TRUE(Contains(selfTest.out, "PASS")) << selfTest.out << selfTest.err;
  return reports;
}

/// The names of the registry's stubs.
std::vector<std::string> StubNames(const fs::path& workspace) {
  std::vector<std::string> names;
  const std::vector<std::string> rows = LinesOf(Slurp(workspace / "31_StubRegistry" / "31_00_Stub_Registry.csv"));
  for (size_t i = 1; i < rows.size(); ++i) {
    const size_t first = rows[i].find(',');
    if (first != std::string::npos) names.push_back(rows[i].substr(first + 1, rows[i].find(',', first + 1) - first - 1));
  }
  return names;
}

/// The text of every file below `folder` whose name ends in `suffix`, joined.
std::string FilesEndingIn(const fs::path& folder, const std::string& suffix) {
  std::string all;
  if (!fs::exists(folder)) return all;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      all += Slurp(entry.path()) + "\n";
    }
  }
  return all;
}

TEST(Perturbation, FormsOfEveryAnswerKindPublishTheSameResult) {
  const std::vector<Perturbation> table = FormsOfEveryAnswer();
  auto applied = std::make_shared<std::map<std::string, int>>();
  LiveRoot live({}, ChangeFrom(table, applied));
  ExpectPublishedResult(live, "perturbed_forms", *applied, table);

  // No fence line and no chatter reached the stored definition, structure or published result.
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  const std::string refined = Slurp(workspace / "10_Definition" / "11_AI_Refined_Description.txt");
  std::string stored = refined + Slurp(workspace / "10_Definition" / "12_Approved_Description.txt");
  for (const char* list : {"20_Feature_List.txt", "21_Process_Flow.txt", "22_Subsystems.txt", "23_Commands.txt",
                           "24_Languages.txt"}) {
    stored += Slurp(workspace / "20_Structure" / list);
  }
  const fs::path result = CompletedResult(workspace);
  if (!result.empty()) stored += Slurp(result / "README.txt");
  // Nor any of the channel form: not in the definition, a ledger row or a published file.
  const std::string published = result.empty() ? std::string()
                                               : FilesEndingIn(result, ".txt") + FilesEndingIn(result, ".md") +
                                                     FilesEndingIn(result, ".csv") + FilesEndingIn(result, ".json");
  const std::string ledgers =
      FilesEndingIn(workspace / "30_Requirements", ".csv") + FilesEndingIn(workspace / "30_Requirements", ".md");
  EXPECT_TRUE(Contains(ledgers, "AcceptanceLedger.csv")) << "the ledger is read";
  for (const char* stray : {"```", "Sure! Here is", kChatter, "<|", "The brief wants"}) {
    EXPECT_FALSE(Contains(stored, stray)) << stray << "\n" << stored;
    EXPECT_FALSE(Contains(published + ledgers, stray)) << stray;
  }
  EXPECT_TRUE(Contains(refined, "Build a minimal C command-line smoke program whose --self-test command runs the "
                                "whole program.")) << refined;
  EXPECT_EQ(Slurp(workspace / "20_Structure" / "20_Feature_List.txt"), "Greeting and sum check printing SUM=5\r\n");
  EXPECT_EQ(Slurp(workspace / "20_Structure" / "24_Languages.txt"), "MinGW32\r\n");
  // Every child is one the model named: none is named after a fence, the chatter or the CHILDREN marker.
  for (const std::string& name : StubNames(workspace)) {
    for (const char* stray : {"_Project", "_Let", "_Children"}) EXPECT_FALSE(Contains(name, stray)) << name;
  }
}

TEST(Perturbation, FaultsMadeOnceAreRetriedIntoTheSameResult) {
  const std::vector<Perturbation> table = FaultsMadeOnce();
  auto applied = std::make_shared<std::map<std::string, int>>();
  LiveRoot live({}, ChangeFrom(table, applied));
  const std::string reports = ExpectPublishedResult(live, "perturbed_once", *applied, table);

  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  // The cut-off definition was asked again; the whole one is stored.
  EXPECT_TRUE(Contains(Slurp(workspace / "10_Definition" / "11_AI_Refined_Description.txt"),
                       "There is no interactive input, no persistence and no other arithmetic in --self-test."));
  // The refused attempts say why, with the answer kind and the raw answer's file.
  const std::string errors = FilesEndingIn(live.sandbox.folder(), "_error.txt");
  for (const char* why : {"cut off at its length limit (finish_reason length)",
                          "the model answered in its reasoning field only", "Answer kind: ",
                          "The service answered HTTP 429 and asked to wait 1 s (Retry-After: 1); waits 1 s before the "
                          "next attempt.",
                          "The service answered HTTP 503 and asked to wait 0 s (Retry-After: Wed, 21 Oct 2015 07:28:00 "
                          "GMT)",
                          "Endpoint provider returned an answer caught in a repetition loop (one passage ",
                          "Endpoint provider returned the prompt echoed back instead of an answer on attempt ",
                          "Endpoint provider returned a tool call (write_file) instead of text."}) {
    EXPECT_TRUE(Contains(errors, why)) << why;
  }
  // No wrapper reached the stored definition, and the answers whose verdict could not be read were asked again.
  const std::string refined = Slurp(workspace / "10_Definition" / "11_AI_Refined_Description.txt");
  for (const char* stray : {"```", "{", "<answer>", "</answer>", "<think>", "Let me know", "End of description.",
                            "the sum of two and three. The program prints"}) {
    EXPECT_FALSE(Contains(refined, stray)) << stray << "\n" << refined;
  }
  EXPECT_FALSE(FilesEndingIn(workspace, "_again.md").empty()) << "the member without a readable verdict was asked again";
  EXPECT_FALSE(FilesEndingIn(workspace, "inspect_result_again.md").empty());
  // The negated approval rejected its attempt, and a later attempt was approved.
  EXPECT_TRUE(Contains(reports, "Inspector rejected the attempt: REJECT")) << reports.substr(0, 4000);
  EXPECT_GE(live.endpoint.KindCounts()["inspector"], 2);
  for (const std::string& name : StubNames(workspace)) EXPECT_FALSE(Contains(name, "_Children")) << name;
}

TEST(Perturbation, VerdictsInOtherFormsAreReadAndRejectionsCarryTheirReasons) {
  // The first Definition review: each member writes its verdict in another form, behind an emoji, in a table row,
  // REVISE before prose, REJECTED before its reason. The approvals stay approvals; the two rejections bring their
  // reasons into the rework, and the reworked definition is approved. What follows the approval is every other
  // rehearsal's: the endpoint refuses the first request past the Definition stage, which ends the run there.
  const std::vector<std::string> forms = {
      "===VERDICT===\n\xE2\x9C\x85 APPROVE\n===SUMMARY===\nThe definition names every printed text.\n"
      "===IMPROVEMENTS===\nPASS\n",
      "| Verdict | Approve |\n|---|---|\n| Summary | The definition names every printed text. |\n",
      "Verdict: REVISE\n\nState that --self-test exits with code 0 after printing PASS.\n",
      "REJECTED: Name the exit code of a run with a wrong argument.\n",
  };
  struct Seen {
    size_t formsSent = 0;
    std::vector<std::string> definitionPrompts;
    std::string beyond;  // the kind of the first request past the Definition stage
  };
  auto seen = std::make_shared<Seen>();
  LiveRoot live({}, [forms, seen](std::string_view kind, const std::string& prompt,
                                  const std::string&) -> std::optional<ScriptedResponse> {
    const bool definitionReview =
        kind == "board-expert" && Contains(prompt, "Review the current Definition stage result");
    if (kind == "definition-refine") seen->definitionPrompts.push_back(prompt);
    if (kind != "definition-refine" && kind != "board-rework" && !definitionReview) {
      if (seen->beyond.empty()) seen->beyond = std::string(kind);
      return ScriptedResponse::Text(401, "the rehearsal ends after the Definition stage");
    }
    if (!definitionReview || seen->formsSent >= forms.size()) return std::nullopt;
    return ChatReply(forms[seen->formsSent++]);
  });
  const VelmarisRun run = live.Acceptance("MinGW32", "verdict_forms", 100);
  const std::string said = run.out + run.err;
  const std::string lastLine = said.substr(said.rfind('\n', said.size() - 2) + 1, 200);
  std::cout << "[ ended at ] " << seen->beyond << ": " << lastLine << "\n";
  EXPECT_NE(run.exit_code, 0) << said;
  EXPECT_FALSE(seen->beyond.empty()) << "the run never went past the Definition stage:\n"
                                     << said.substr(said.size() > 4000 ? said.size() - 4000 : 0);
  EXPECT_EQ(live.endpoint.KindCounts()["coding"], 0);
  EXPECT_EQ(seen->formsSent, forms.size());
  ASSERT_EQ(seen->definitionPrompts.size(), 2u) << "one rework of the definition";
  for (const char* reason : {"State that --self-test exits with code 0 after printing PASS.",
                             "Name the exit code of a run with a wrong argument."}) {
    EXPECT_TRUE(Contains(seen->definitionPrompts[1], reason)) << reason << "\n" << seen->definitionPrompts[1];
  }
  // The reworked definition was approved.
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  EXPECT_TRUE(Contains(Slurp(workspace / "10_Definition" / "12_Approved_Description.txt"),
                       "Build a minimal C command-line smoke program"));
  // The first review's aggregate: two approvals, two rejections with their reasons, no rework that says only PASS.
  const fs::path reviews = workspace / "90_Logs" / "BoardReviews" / "Definition";
  const std::string aggregates = FilesEndingIn(reviews, "_aggregate.md");
  EXPECT_TRUE(Contains(aggregates, "Verdict: Reject")) << aggregates;
  EXPECT_TRUE(Contains(aggregates, "Verdict: Approve")) << aggregates;
  EXPECT_TRUE(Contains(aggregates, "[Approve]")) << aggregates;
  for (const char* pass : {": PASS\r\n", ": PASS\n"}) EXPECT_FALSE(Contains(aggregates, pass)) << aggregates;
  EXPECT_TRUE(FilesEndingIn(reviews, "_again.md").empty()) << "every verdict was read the first time";
}

TEST(Perturbation, AVerdictThatCannotBeReadStopsTheReviewAtOnceNamingTheAnswer) {
  // Every board member answers without a verdict: the first member is asked once more, then the run stops with a
  // message that quotes the answer and names its file; it neither loops nor rejects the definition.
  const std::vector<Perturbation> table = {
      {"definition-refine", "<answer> tags after an unclosed <think>, chatter after them", 0,
       [](const std::string& good) {
         return ChatReply("<think>\nThe brief wants a greeting and a sum.\n\n<answer>\n" + good +
                          "</answer>\nLet me know if you need anything else!\n");
       }},
      {"board-expert", "no verdict that can be read, every time", 0,
       [](const std::string&) { return ChatReply("Looks good to me, nothing to add.\n"); }},
  };
  auto applied = std::make_shared<std::map<std::string, int>>();
  LiveRoot live({}, ChangeFrom(table, applied));
  const VelmarisRun run = live.Acceptance("MinGW32", "unreadable_verdict", 100);
  const std::string reports = live.StepReports("unreadable_verdict") + run.out + run.err;
  EXPECT_NE(run.exit_code, 0);
  for (const char* part : {"could not be read. First line of the answer: \"Looks good to me, nothing to add.\"",
                           "_again.md."}) {
    EXPECT_TRUE(Contains(reports, part)) << part << "\n" << reports.substr(reports.size() > 6000 ? reports.size() - 6000 : 0);
  }
  EXPECT_FALSE(Contains(reports, "Board rejected")) << "an answer without a verdict is no rejection";
  EXPECT_LE(live.endpoint.KindCounts()["board-expert"], 4) << "the review stops at once";
  EXPECT_EQ(live.endpoint.KindCounts()["coding"], 0);
  for (const Perturbation& p : table) EXPECT_GT((*applied)[RowName(p)], 0) << RowName(p);

  // The wrapped definition was stored without its wrappers.
  const std::string refined = Slurp(Workspace(live) / "10_Definition" / "11_AI_Refined_Description.txt");
  EXPECT_TRUE(Contains(refined, "Build a minimal C command-line smoke program")) << refined;
  for (const char* stray : {"<think>", "<answer>", "</answer>", "The brief wants", "Let me know"}) {
    EXPECT_FALSE(Contains(refined, stray)) << stray << "\n" << refined;
  }
}

TEST(Perturbation, AnInspectorVerdictThatCannotBeReadStopsTheCompletionAtOnceNamingTheAnswer) {
  // The inspector never gives a verdict that can be read: it is asked once more, then the run ends with a message
  // that quotes the answer and names its file on the terminal's last line; no target is coded again.
  const std::vector<Perturbation> table = {
      {"inspector", "no verdict that can be read, every time", 0,
       [](const std::string&) { return ChatReply("The build and the test passed; the output looks right.\n"); }},
  };
  auto applied = std::make_shared<std::map<std::string, int>>();
  LiveRoot live({}, ChangeFrom(table, applied));
  const VelmarisRun run = live.Acceptance("MinGW32", "unreadable_inspection", 100);
  std::map<std::string, int> counts = live.endpoint.KindCounts();
  std::string kinds;
  for (const auto& [kind, count] : counts) kinds += kind + "=" + std::to_string(count) + " ";
  EXPECT_EQ(run.exit_code, 4) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
  EXPECT_EQ(counts["inspector"], 2) << "the completion stops at once: " << kinds;
  EXPECT_LE(counts["coding"], 5) << "one attempt's tries at most: " << kinds;
  const std::vector<std::string> lines = LinesOf(run.err);
  ASSERT_FALSE(lines.empty());
  const std::string& last = lines.back();
  for (const char* part : {"Inspection stopped. The verdict of the inspector could not be read. First line of the "
                           "answer: \"The build and the test passed; the output looks right.\". Raw answer: ",
                           "/inspect_result_again.md."}) {
    EXPECT_TRUE(Contains(last, part)) << part << "\n" << last;
  }
  EXPECT_FALSE(Contains(live.StepReports("unreadable_inspection"), "Reopened exhausted completion target"));
  EXPECT_FALSE(FilesEndingIn(Workspace(live), "inspect_result_again.md").empty());
}

}  // namespace
}  // namespace velmaris
