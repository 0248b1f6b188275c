/*
 * Tests the step that turns the user's description into a refined one, and the prompt it sends. A
 * test writes 10_User_Description.txt into a StageProject, calls RefineDefinition and looks at the
 * message and the stored file. Where the answer itself matters, AnswerInTurn scripts the provider
 * and records the prompts: an unusable answer leads to one more request, and a second failure
 * leaves the stored text as it was. The script is shared state, so those tests clear it at their
 * end. The BuildDefinitionPrompt tests check which blocks are added and in what order.
 */
#include "definition/definition_stage.h"

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/provider_table.h"
#include "providers/answer_cleaning.h"
#include "providers/provider_dispatch.h"
#include "support/answers_in_turn.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRefined = "10_Definition/11_AI_Refined_Description.txt";

TEST(RefineDefinition, TestProviderWritesTheDescriptionWithOneLineBreak) {
  StageProject project;
  // Ends with two line breaks while the stored text ends with one: trailing breaks are trimmed and
  // a single CRLF is added.
  project.Write("10_Definition/10_User_Description.txt", "A command-line calculator.\r\nIt adds numbers.\r\n\r\n");
  std::string message;
  ASSERT_TRUE(RefineDefinition(message, ""));
  // The route names Agnes AI, but the test provider answered: the message and the log name it.
  EXPECT_EQ(message, "Refined description written with Test Provider.");
  EXPECT_EQ(project.Read(kRefined), "A command-line calculator.\r\nIt adds numbers.\r\n");
  const std::string log = project.Read("90_Logs/definition.log");
  // The leading " | " and the trailing CRLF pin the message as the last field of a log line,
  // whatever stands before it.
  EXPECT_NE(log.find(" | Refined description written with Test Provider.\r\n"), std::string::npos);
}

TEST(RefineDefinition, RefusesABlankDescriptionWithoutAskingAProvider) {
  StageProject project;
  std::string message;
  EXPECT_FALSE(RefineDefinition(message, ""));
  EXPECT_EQ(message, "Write the raw description first.");
  project.Write("10_Definition/10_User_Description.txt", "     ");
  // Board guidance does not stand in for a description: with blank text the call is refused all
  // the same, and neither a refinement nor a log is written.
  EXPECT_FALSE(RefineDefinition(message, "board says"));
  EXPECT_EQ(message, "Write the raw description first.");
  EXPECT_FALSE(project.Exists(kRefined));
  EXPECT_FALSE(project.Exists("90_Logs/definition.log"));
}

TEST(RefineDefinition, ReportsAProviderThatCannotBeUsed) {
  StageProject project;
  project.Write("10_Definition/10_User_Description.txt", "A calculator.");
  project.Write(kRefined, "previous refinement\r\n");

  // The route's own provider is disabled, and the call fails although the test provider is the one
  // that would have answered.
  Provider(kProviderAgnes).Enabled = 0;
  std::string message;
  EXPECT_FALSE(RefineDefinition(message, ""));
  EXPECT_EQ(message, "Agnes AI is selected for definition but is disabled.");

  // Without test providers the endpoint route refuses (no Agnes AI key): the earlier refinement survives.
  Provider(kProviderAgnes).Enabled = 1;
  project.UseTestProviders(false);
  EXPECT_FALSE(RefineDefinition(message, ""));
  EXPECT_EQ(message,
            "Definition refinement failed. Agnes AI API key is required. Set AGNES_API_KEY or enter it in Settings. "
            "ExitCode=995");
  EXPECT_EQ(project.Read(kRefined), "previous refinement\r\n");
  EXPECT_FALSE(project.Exists("90_Logs/definition.log"));
}

TEST(RefineDefinition, ADescriptionStillHoldingAWrapperIsAskedAgainAndNeverStored) {
  StageProject project;
  project.Write("10_Definition/10_User_Description.txt", "A calculator.");
  project.Write(kRefined, "previous refinement\r\n");
  std::vector<std::string> answers;
  std::vector<std::string> prompts;
  // Both vectors are used by reference: the test fills answers and clears prompts after this call.
  // They have to outlive the script, which is why it is removed before they go out of scope.
  testing_support::AnswerInTurn(answers, prompts);
  std::string message;
  // The second answer is plain: it is stored.
  answers = {"Build a calculator.\n```\nIt adds numbers.", "Build a calculator.\nIt adds numbers."};
  ASSERT_TRUE(RefineDefinition(message, "")) << message;
  EXPECT_EQ(project.Read(kRefined), "Build a calculator.\nIt adds numbers.\r\n");
  ASSERT_EQ(prompts.size(), 2u);
  // The retry is not the same prompt again: it adds the demand for plain text.
  EXPECT_NE(prompts[1].find("Return the refined description as plain text only"), std::string::npos);

  // A wrapper left in, or an answer that is none (a repetition loop, the prompt echoed back).
  std::string loop = "Build a calculator.\n";
  for (int i = 0; i < 30; ++i) loop += "The calculator adds two numbers and prints the sum.\n";
  // Each entry pairs an answer with the reason expected in the message. The fourth answer holds
  // several leftover tokens, and the message names the first, <|end|>. The loop repeats its
  // passage 30 times, the number the message gives, and the last answer is the very prompt built
  // for this description.
  const struct {
    std::string answer;
    std::string why;
  } forms[] = {
      {"Build a calculator.\n```", "The answer still holds a fence line after its wrappers were removed"},
      {"{\n\"description\": \"Build a calculator.\",", "The answer still holds a JSON brace after its wrappers were removed"},
      {"<think>\nBuild a calculator.", "The answer still holds the tag <think> after its wrappers were removed"},
      {"Build a calculator.<|end|><|start|>assistant", "The answer still holds the token <|end|> after its wrappers were removed"},
      {loop, "The provider returned an answer caught in a repetition loop (one passage 30 times in a row)"},
      {detail::BuildDefinitionPrompt("A calculator.", ""), "The provider returned the prompt echoed back instead of an answer"},
  };
  for (const auto& form : forms) {
    project.Write(kRefined, "previous refinement\r\n");
    // One answer serves both requests: with a single entry the script gives it again for the
    // retry, so prompts still reaches two.
    answers = {form.answer};
    prompts.clear();
    EXPECT_FALSE(RefineDefinition(message, ""));
    // The message is put together from the reason, the first line of the raw answer and a path
    // formed by adding ".refused.txt" to the name of the target file.
    EXPECT_EQ(message, "Definition refinement failed. " + form.why + ", so it was not stored. First line: \"" +
                           FirstAnswerLine(form.answer) + "\". Raw answer: " + project.Workspace() +
                           "/10_Definition/11_AI_Refined_Description.txt.refused.txt.");
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_EQ(project.Read(kRefined), "previous refinement\r\n");
  }
  // Removes the script, which would otherwise go on using vectors that are destroyed at the end of
  // this test.
  detail::SetScriptedProvider({});
}

TEST(RefineDefinition, AnAnswerThatStopsMidSentenceIsAskedAgainAndNeverStored) {
  StageProject project;
  project.Write("10_Definition/10_User_Description.txt", "A word counter.");
  std::vector<std::string> answers;
  std::vector<std::string> prompts;
  testing_support::AnswerInTurn(answers, prompts);
  const std::string whole = "Count the words of standard input.\nThe --self-test command prints \"ok\" and exits with 0.";
  // Each answer ended with finish_reason "stop", yet its text ends in the middle of a sentence.
  const std::string cuts[] = {
      "Count the words of standard input.\nThe --self-test command prints \"ok\" and exits with co",
      "Count the words of standard input.\nFor an unknown argument it prints \"Usage: wc",
      "Count the words of standard input.\nThe usage text is:",
      "Count the words of standard input.\nIt prints the count,",
  };
  // Each cut runs twice: followed by the whole answer, which is stored, and followed by itself,
  // which is refused. The four cuts end in a broken word, an open quote, a colon and a comma.
  for (const std::string& cut : cuts) {
    project.Write(kRefined, "previous refinement\r\n");
    answers = {cut, whole};
    prompts.clear();
    std::string message;
    ASSERT_TRUE(RefineDefinition(message, "")) << cut;
    ASSERT_EQ(prompts.size(), 2u) << cut;
    EXPECT_NE(prompts[1].find("Your previous answer stopped in the middle of a sentence."), std::string::npos);
    EXPECT_EQ(project.Read(kRefined), whole + "\r\n");

    project.Write(kRefined, "previous refinement\r\n");
    answers = {cut, cut};
    EXPECT_FALSE(RefineDefinition(message, ""));
    EXPECT_EQ(message, "Definition refinement failed. The provider returned an answer that stops in the middle of a "
                       "sentence, so it was not stored. First line: \"Count the words of standard input.\". Raw "
                       "answer: " + project.Workspace() + "/10_Definition/11_AI_Refined_Description.txt.refused.txt.");
    EXPECT_EQ(project.Read(kRefined), "previous refinement\r\n");
  }
  detail::SetScriptedProvider({});
}

// Only what is plainly cut is asked for again, in every kind of project: a last sentence without its full stop is
// whole, and a short C definition that says the brief in its own words is stored.
TEST(RefineDefinition, OnlyAPlainlyCutAnswerIsAskedAgain) {
  // Close pairs draw the line: "with 0" and "5 ms" are whole, "with co" is cut; closed quotes are
  // whole and open ones cut, in German and French style as well. Non-ASCII characters are written
  // as UTF-8 bytes. One literal is split after \x9E and \xBC because a hex escape takes in all hex
  // digits that follow, here the A of "Alle" and the f of "fungen".
  const struct {
    const char* answer;
    bool cut;
  } cases[] = {
      // complete, though the last sentence has no full stop
      {"Copy the files named on the command line.\nIt exits with 0 on success and 1 on any failure", false},
      {"Build a word counter", false},
      {"Count the words.\n- --self-test prints ok\n- an unknown option prints the usage", false},
      {"Count the words.\nThe self-test prints \"Self-test: \\\"ok\\\"\"", false},
      {"Count the words.\nUsage:\n    wc --self-test", false},
      {"Count the words.\nIt exits with 0", false},
      {"Count the words (of standard input).\nIt waits between reads for 5 ms", false},
      {"Greets the user.\nIt then says goodbye to them", false},
      // quotes as each language writes them
      {"Z\xC3\xA4hlt die W\xC3\xB6rter.\nDer Selbsttest gibt \xE2\x80\x9E" "Alle Pr\xC3\xBC" "fungen bestanden\xE2\x80\x9C aus.",
       false},
      {"Compte les mots.\nIl affiche \xC2\xAB Bonjour \xC2\xBB", false},
      {"Count the words.\nIt prints \xE2\x80\x9CTotal: 4\xE2\x80\x9D", false},
      // plainly cut
      {"Count the words.\nIt exits with 0 on success and", true},
      {"Count the words.\nIt prints the count of the", true},
      {"Count the words.\nIt reads the file given with", true},
      {"Count the words.\nIt exits with co", true},
      {"Count the words.\nIt prints the total (lines, words", true},
      {"Count the words.\nIt prints \xE2\x80\x9CTotal: 4", true},
      {"Z\xC3\xA4hlt die W\xC3\xB6rter.\nEr gibt \xE2\x80\x9ESumme: 4 aus", true},
      {"Compte les mots.\nIl affiche \xC2\xAB Total : 4", true},
      {"Count the words.\nIt prints the count;", true},
      {"Count the words.\nIt prints the count in a self-", true},
      {"Count the words.\nIt prints the caf\xC3", true},  // half a character
  };
  for (const char* kind : {"PowerBASIC", "MinGW64"}) {
    StageProject project;
    // Only the MinGW64 round sets a profile; the other takes the project as StageProject builds
    // it.
    if (std::string(kind) == "MinGW64") project.SetProfile("MinGW64", "MINGW64", "");
    project.Write("10_Definition/10_User_Description.txt", "A word counter that copies and greets.");
    std::vector<std::string> answers;
    std::vector<std::string> prompts;
    testing_support::AnswerInTurn(answers, prompts);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.answer);
      project.Write(kRefined, "previous refinement\r\n");
      // The same answer stands ready twice, so a cut one fails on the retry as well and the old
      // text must remain. A whole one uses a single prompt, which shows that it was taken at once.
      answers = {c.answer, c.answer};
      prompts.clear();
      std::string message;
      EXPECT_EQ(RefineDefinition(message, ""), !c.cut) << message;
      EXPECT_EQ(prompts.size(), c.cut ? 2u : 1u);
      EXPECT_EQ(project.Read(kRefined), c.cut ? std::string("previous refinement\r\n") : c.answer + std::string("\r\n"));
    }
    // Stands inside the loop because project, answers and prompts are destroyed at the end of each
    // round.
    detail::SetScriptedProvider({});
  }
}

TEST(RefineDefinition, AShortCDefinitionThatParaphrasesTheBriefIsStored) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/10_User_Description.txt", "A C tool that greets whoever starts it and then ends without error.");
  std::vector<std::string> answers;
  std::vector<std::string> prompts;
  testing_support::AnswerInTurn(answers, prompts);
  for (const char* paraphrase : {"A small program that says hello to the user and then exits with code 0.",
                                 "Greets whoever starts it, then ends cleanly."}) {
    answers = {paraphrase};
    prompts.clear();
    std::string message;
    EXPECT_TRUE(RefineDefinition(message, "")) << message;
    // One prompt shows that a short answer in words other than the brief's is accepted at the
    // first request, without a retry.
    EXPECT_EQ(prompts.size(), 1u) << paraphrase;
    EXPECT_EQ(project.Read(kRefined), paraphrase + std::string("\r\n"));
  }
  detail::SetScriptedProvider({});
}

TEST(RefineDefinition, ARefusalIsAskedAgainOnceAndNeverStored) {
  StageProject project;
  project.Write("10_Definition/10_User_Description.txt", "A calculator.");
  std::vector<std::string> answers;
  std::vector<std::string> prompts;
  testing_support::AnswerInTurn(answers, prompts);
  // In the last case the first answer fails for its fence and the second for declining: different
  // faults share the one retry, and the message reports the second. The middle two cases have a
  // single answer, which is given again. The Spanish text shows that a refusal is recognised in
  // more than English.
  const struct {
    std::vector<std::string> answers;
    bool stored;
  } cases[] = {
      {{"I can't help with that.", "Build a calculator that adds two numbers."}, true},
      {{"I can't help with that."}, false},
      {{"Lo siento, pero no puedo ayudar con eso."}, false},
      {{"Build a calculator.\n```\nIt adds.", "As an AI language model, I cannot do that."}, false},
  };
  for (const auto& c : cases) {
    project.Write(kRefined, "previous refinement\r\n");
    answers = c.answers;
    prompts.clear();
    std::string message;
    EXPECT_EQ(RefineDefinition(message, ""), c.stored) << message;
    ASSERT_EQ(prompts.size(), 2u) << c.answers.front();
    if (c.stored) {
      EXPECT_NE(prompts[1].find("Your previous answer declined the request."), std::string::npos);
      EXPECT_EQ(project.Read(kRefined), c.answers.back() + "\r\n");
      continue;
    }
    const std::string file = project.Workspace() + "/10_Definition/11_AI_Refined_Description.txt.refused.txt";
    EXPECT_EQ(message, "Definition refinement failed, so nothing was stored. The definition provider refused the "
                       "request: \"" + c.answers.back() + "\". Raw answer: " + file + ".");
    EXPECT_EQ(project.Read(kRefined), "previous refinement\r\n");
  }
  detail::SetScriptedProvider({});
}

TEST(RefineDefinition, StoredAnswerHoldsNoKnownKey) {
  StageProject project;
  // This key belongs to a provider other than the one the route names. Redaction goes by the keys
  // known to the provider table, not by which provider answered.
  Provider(kProviderKestrune).ApiKey = "kst-secret-abcdef";
  project.Write("10_Definition/10_User_Description.txt", "Use the key kst-secret-abcdef for nothing.");
  std::string message;
  ASSERT_TRUE(RefineDefinition(message, ""));
  EXPECT_EQ(project.Read(kRefined), "Use the key [REDACTED_SECRET] for nothing.\r\n");
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

// Repeats the fixed opening of the prompt word for word, so a change of that wording has to be
// made here too.
constexpr const char* kInstruction =
    "Rewrite the following project description so it becomes shorter, clearer, and more precise while preserving "
    "intent. Return only the refined description text.";

TEST(BuildDefinitionPrompt, AddsOnlyTheBlocksThatApply) {
  StageProject project;
  EXPECT_EQ(detail::BuildDefinitionPrompt("RAW", ""), std::string(kInstruction) + "\r\n\r\nRAW");

  // Blank guidance adds nothing; prompt tiers Light without a template change nothing.
  project.Write("10_Definition/09_Template_Guidance.md", "   \r\n");
  CurrentSettings().BmadEnabled = 1;
  CurrentSettings().BmadTier = 2;
  EXPECT_EQ(detail::BuildDefinitionPrompt("RAW", "  "), std::string(kInstruction) + "\r\n\r\nRAW");

  project.SetProfile("MinGW32", "MINGW32", "pe32linker");
  project.Write("10_Definition/09_Template_Guidance.md", "Guide line 1\r\nGuide line 2\r\n");
  // The order is fixed: instruction, structure terms for the template set above, template
  // guidance, board guidance, and the description last. A blank line parts the blocks, and the
  // trailing CRLF of the guidance file is trimmed so that no extra one appears.
  EXPECT_EQ(detail::BuildDefinitionPrompt("RAW", "Fix the scope."),
            std::string(kInstruction) +
                "\r\n\r\nPE32_LINKER minimum structure terms that must appear across the sections:\r\nCOFF objects, "
                "COFF archives or .lib libraries, symbols, layout or sections, relocations, imports or exports, PE "
                "writer, diagnostics.\r\n\r\nProject template guidance:\r\nGuide line 1\r\nGuide line 2"
                "\r\n\r\nBoard rework guidance:\r\nFix the scope.\r\n\r\nRAW");
}

TEST(BuildDefinitionPrompt, APlainMinGWCProjectIsToldWhatTheRunChecks) {
  StageProject project;
  project.SetProfile("MinGW64", "MINGW64", "");
  const std::string prompt = detail::BuildDefinitionPrompt("RAW", "");
  // The sentence about the run follows the instruction after a single space, inside the same
  // paragraph. The linker project in the test above is MinGW as well but does not get it.
  EXPECT_EQ(prompt.rfind(std::string(kInstruction) + " The finished program is checked by running it", 0), 0u);
  for (const char* need : {"--self-test command that runs the whole program and exits with code 0",
                           "in double quotes",
                           "usage text the program prints for an unknown argument, and say that it then exits with "
                           "a non-zero code."}) {
    EXPECT_NE(prompt.find(need), std::string::npos) << need;
  }
  // Nothing beyond what a gate needs: no rule for runs without an argument, none for every line.
  for (const char* extra : {"no argument", "exits with code 2", "Every line"}) {
    EXPECT_EQ(prompt.find(extra), std::string::npos) << extra;
  }
  // Seven characters are two CRLFs and the three of RAW: the description stays last after the
  // longer instruction too.
  EXPECT_EQ(prompt.substr(prompt.size() - 7), "\r\n\r\nRAW");
}

}  // namespace
}  // namespace velmaris
