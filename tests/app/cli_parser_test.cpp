/*
 * Feeds token lists to ReadCliOptions and checks the result kind and the CliParseState it fills.
 * Tokens are read from left to right, an option that needs a value takes the next token, and
 * reading can end early at help, an unknown argument or an empty token. A new state is used for
 * each list because values stay in it.
 */
#include "app/cli_parser.h"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

CliReadResult Read(std::vector<std::string> tokens, CliParseState& state, std::string& bad) {
  return ReadCliOptions(tokens, state, bad);
}

TEST(CliParser, OptionFormsAndPrefixes) {
  struct Case {
    std::vector<std::string> tokens;
    CliReadResult result;
  };
  // The slash and single-dash forms exist for some options but not for --test-project. The first
  // deciding token wins: "-HELP" hides the later "--bogus", and "--bogus" hides the later
  // "--help".
  const Case cases[] = {
      {{"--RUN", "stubs:status"}, CliReadResult::Options},
      {{"/run", "stubs:status"}, CliReadResult::Options},
      {{"-Run", "stubs:status"}, CliReadResult::Options},
      {{"/PROJECT", "Demo"}, CliReadResult::Options},
      {{"/test-project", "Demo"}, CliReadResult::UnknownArgument},
      {{"-test-project", "Demo"}, CliReadResult::UnknownArgument},
      {{"/?"}, CliReadResult::Help},
      {{"-HELP", "--bogus"}, CliReadResult::Help},
      {{"--bogus", "--help"}, CliReadResult::UnknownArgument},
  };
  for (const Case& c : cases) {
    CliParseState state;
    std::string bad;
    EXPECT_EQ(Read(c.tokens, state, bad), c.result) << c.tokens[0];
  }
}

TEST(CliParser, ValuesAreTakenWhateverTheyHold) {
  CliParseState state;
  std::string bad;
  ASSERT_EQ(Read({"--run", "stubs:status", "--run", "Stubs:Run-Round", "--input-text", "two words",
                  "--stub-id", " s000123 ", "--coding-provider", "--kimi"},
                 state, bad),
            CliReadResult::Options);
  // The second --run replaces the first. The normalized spec is lower case while the raw value
  // keeps its spelling. "--kimi" is consumed as a value although it looks like an option, and
  // normalizes to an empty provider.
  EXPECT_EQ(state.run_spec, "stubs:run-round");
  EXPECT_EQ(state.raw_run_value, "Stubs:Run-Round");
  EXPECT_EQ(state.input_text, "two words");
  EXPECT_EQ(state.stub_id, "S000123");
  EXPECT_EQ(state.raw_coding_provider, "--kimi");
  EXPECT_EQ(state.coding_provider, "");
}

TEST(CliParser, EmptyTokenEndsTheOptionsAndAMissingValueIsEmpty) {
  CliParseState state;
  std::string bad;
  // The first empty token is the value of --input-text, so reading goes on. The second stands
  // where an option is expected and ends it, which is why "--bogus" is not reported.
  EXPECT_EQ(Read({"--input-text", "", "--stage", "stubs", "", "--bogus"}, state, bad), CliReadResult::Options);
  EXPECT_EQ(state.input_text, "");
  EXPECT_EQ(state.stage_key, "STUBS");
  CliParseState last;
  EXPECT_EQ(Read({"--stage"}, last, bad), CliReadResult::Options);
  EXPECT_EQ(last.stage_key, "");
}

TEST(CliParser, MaxIterationsRoundsHalvesToEven) {
  const std::pair<const char*, int> cases[] = {{"2.5", 2}, {"3.5", 4}, {"x", 0}, {"7", 7}, {"-1.4", -1}};
  for (const auto& [text, expected] : cases) {
    CliParseState state;
    std::string bad;
    Read({"--max-iterations", text}, state, bad);
    EXPECT_EQ(state.max_iterations, expected) << text;
  }
}

}  // namespace
}  // namespace velmaris
