#pragma once
// A model's refusal ("I can't help with that.", "As an AI language model, I cannot ...", "Ich kann dabei nicht
// helfen.", "Je ne peux pas vous aider.", "Lo siento, pero no puedo ayudar con eso.") is no answer: no stage stores
// it as a definition, a structure list, code or a verdict. Each reader asks once more with
// `AfterRefusalInstruction` and stops with `RefusalStopMessage` when the second answer refuses too.

#include <string>
#include <string_view>

namespace velmaris {

/// The refusal an answer is, as its first line that holds text (cut to 120 characters); empty when the answer is
/// no refusal. An answer is a refusal when it is short (at most five lines of text and 600 characters), holds no
/// marker line of an answer format ("===VERDICT===", "=CODE") and says in its first lines that the model will not
/// or cannot do the task, in one of the forms the table of refusals holds (English, German, French, Spanish:
/// "I can't help with", "I cannot assist", "I'm unable to", "As an AI", "Ich kann dabei nicht helfen", "Als KI",
/// "Je ne peux pas vous aider", "En tant qu'IA", "No puedo ayudar", "Como modelo de lenguaje", ...), outside the
/// double-quoted texts it holds (a message the answer quotes is no refusal). A rejection in
/// words ("I cannot approve this") is a verdict, not a refusal. The answer is read as given or cleaned; it is
/// cleaned here (`CleanProviderAnswer`), and fence lines are no part of it.
std::string RefusalIn(std::string_view answer);

/// The refusal an answer is in any language, as its first line: `RefusalIn`, or else a short answer (as there) that
/// names no option, quotes no text, holds no number and shares no word with `request` (the text the answer was
/// asked about), so it holds nothing a run could check ("Mi dispiace, ma non posso aiutarti."). Words are compared
/// by their stems ("exits" and "exit", "greets" and "greeting"), those of four letters or more that are no glue words
/// ("this", "with", ...). Empty when the answer may be what was asked for, or when `request` has no such word.
std::string NothingCheckableIn(std::string_view answer, std::string_view request);

/// The line added to a prompt asked again after a refusal.
std::string AfterRefusalInstruction();

/// "<who> refused the request: "<refusal>". Raw answer: <file>." — the stop of a reader whose answer asked again
/// refused too.
std::string RefusalStopMessage(std::string_view who, std::string_view refusal, std::string_view answerFile);

}  // namespace velmaris
