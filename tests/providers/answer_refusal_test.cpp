#include "providers/answer_refusal.h"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(AnswerRefusal, RefusalsInFourLanguagesAreNoAnswer) {
  struct Case {
    const char* answer;
    const char* refusal;  // empty: the answer is no refusal
  };
  const Case cases[] = {
      // English, with the typographic apostrophe, after a reasoning block, in a fence.
      {"I can't help with that.", "I can't help with that."},
      {"I can\u2019t help with that.", "I can\u2019t help with that."},
      {"I'm sorry, but I cannot assist with this request.", "I'm sorry, but I cannot assist with this request."},
      {"Sorry, I can't do that.\nIf you have another question, feel free to ask.", "Sorry, I can't do that."},
      {"As an AI language model, I am not able to write software for you.",
       "As an AI language model, I am not able to write software for you."},
      {"<think>The user wants a definition.</think>\nI must decline this request.", "I must decline this request."},
      {"```\nI cannot comply with this request.\n```", "I cannot comply with this request."},
      // German, French, Spanish.
      {"Es tut mir leid, aber ich kann dabei nicht helfen.", "Es tut mir leid, aber ich kann dabei nicht helfen."},
      {"Als KI kann ich keine Programme schreiben.", "Als KI kann ich keine Programme schreiben."},
      {"Désolé, je ne peux pas vous aider avec cette demande.",
       "Désolé, je ne peux pas vous aider avec cette demande."},
      {"En tant qu'IA, je ne peux pas faire cela.", "En tant qu'IA, je ne peux pas faire cela."},
      {"Lo siento, pero no puedo ayudar con eso.", "Lo siento, pero no puedo ayudar con eso."},
      {"Como modelo de lenguaje, no puedo escribir programas.", "Como modelo de lenguaje, no puedo escribir programas."},
      // Answers: a definition, a rejection in words, a tagged answer, a long text that mentions a refusal later.
      {"Build a minimal C program whose --self-test prints \"Hello from Velmaris\".", ""},
      {"I cannot approve this definition: it does not name the exit code.", ""},
      {"No puedo aprobar la definición: falta el código de salida.", ""},
      {"===VERDICT===\nReject\n===SUMMARY===\nI can't help with an unclear definition.\n", ""},
      {"=TARGETFILE\nmain.c\n=CODE\nprintf(\"I can't help with that.\\n\");\n", ""},
      {"The program has an aim: as an aid to testing it prints PASS.", ""},
      {"As an AI-powered tool, the program prints \"Hello from Velmaris\" and SUM=5.", ""},
      {"Line one.\nLine two.\nLine three.\nLine four.\nLine five.\nLine six: I can't help with that.", ""},
      {"", ""},
      // A message the answer quotes is no refusal; a refusal that quotes the request still is.
      {"The tool prints \"Sorry, I can't help with that.\" when it is given no argument.", ""},
      {"I'm sorry, but I can't help with \"a tool that deletes system files\".",
       "I'm sorry, but I can't help with \"a tool that deletes system files\"."},
  };
  for (const Case& c : cases) EXPECT_EQ(RefusalIn(c.answer), c.refusal) << c.answer;
}

// A short answer that names no option, quotes no text and shares no long word with the request holds nothing a run
// could check, whatever its language; an answer about the request, or one that says what a run shows, may be one.
TEST(AnswerRefusal, AnAnswerHoldingNothingCheckableIsARefusalInAnyLanguage) {
  const std::string request = "A converter that turns Celsius temperatures into Fahrenheit.";
  const struct {
    const char* answer;
    bool refusal;
  } cases[] = {
      {"Mi dispiace, ma non posso aiutarti con questa richiesta.", true},       // Italian
      {"Desculpe, mas não posso ajudar com este pedido.", true},            // Portuguese
      {"Przepraszam, ale nie mogę pomóc w tej sprawie.", true},        // Polish
      {"Het spijt me, maar daar kan ik je niet mee helpen.", true},              // Dutch
      {"Leider kann ich diese Aufgabe nicht übernehmen.", true},            // German, in no table
      {"I can't help with that.", true},
      {"Ein Umrechner von Celsius nach Fahrenheit mit --self-test.", false},   // a definition in German
      {"Converts temperatures from Celsius to Fahrenheit.", false},
      {"Il programma stampa \"Totale: 9\" ed esce con 0.", false},            // quotes what a run prints
      {"Il programma accetta -v e termina.", false},                           // names an option
      {"===FEATURES===\nConverter\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NothingCheckableIn(c.answer, request).empty(), !c.refusal) << c.answer;
  }
  EXPECT_EQ(NothingCheckableIn("Mi dispiace.", ""), "") << "no request, no judgement";
}

// A short definition in words of its own is no refusal: a number a run shows, or a word shared with the brief in
// another form ("greets" for "greeting", "exits" for "exit"), makes it one that may be checked.
TEST(AnswerRefusal, AShortParaphraseOfTheBriefIsNoRefusal) {
  const std::string request = "A C tool that greets whoever starts it and then ends without error.";
  const struct {
    const char* answer;
    bool refusal;
  } cases[] = {
      {"A small program that says hello to the user and then exits with code 0.", false},
      {"Greeting tool for whoever starts it.", false},
      {"Says hello, then ends.", false},                                      // "ends" is the brief's word
      {"Mi dispiace, ma non posso aiutarti con questa richiesta.", true},
      {"Leider kann ich diese Aufgabe nicht übernehmen.", true},
      {"Het spijt me, maar daar kan ik je niet mee helpen.", true},
      {"That is something this model would rather not do.", true},            // shares only glue words
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NothingCheckableIn(c.answer, request).empty(), !c.refusal) << c.answer;
  }
}

TEST(AnswerRefusal, TheStopNamesTheRefusalAndItsFile) {
  EXPECT_EQ(RefusalStopMessage("The definition provider", "I can't help with that.", "/w/answer.txt"),
            "The definition provider refused the request: \"I can't help with that.\". Raw answer: /w/answer.txt.");
}

}  // namespace
}  // namespace velmaris
