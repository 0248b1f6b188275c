#pragma once
// The deterministic test provider: canned answers chosen by the phrases a prompt contains. The answers that read
// later stages' files (the offline target fixture's rules, the code patches of BASIC-family projects) are
// installed into TestProviderAnswers at start-up by their owners.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace velmaris {

/// The canned answer of the deterministic test provider, chosen only by phrases the prompt contains
/// (in any letter case). May be empty.
std::string FixtureProviderAnswer(std::string_view prompt);

/// The answers of later stages that the test provider asks first.
struct TestProviderServices {
  /// The offline target fixture's rules (readiness/offline_fixture_answers.h), asked first in fixture mode: true
  /// when a rule answers (the answer may be empty), false to let the general rules answer.
  std::function<bool(std::string_view prompt, std::string_view upperPrompt, std::string& answer)> offlineFixtureAnswer;
  /// The code patch of a BASIC-family project for its first InWork stub (stubs/deterministic_patches.h); empty when
  /// no stub is in work, so the next rule answers.
  std::function<std::string()> basicCodePatch;
};

/// The process-wide record; a rule that is not installed does not answer.
TestProviderServices& TestProviderAnswers();

/// One marker and its text.
using AnswerSection = std::pair<std::string_view, std::string_view>;
/// A section answer: every marker followed by CR LF and its text; texts joined by CR LF, no line break at the end.
/// A section with nothing after it is written as its marker alone.
std::string SectionAnswer(std::initializer_list<AnswerSection> sections);
/// The lines joined by CR LF, without a line break after the last.
std::string JoinLines(std::initializer_list<std::string_view> lines);

}  // namespace velmaris
