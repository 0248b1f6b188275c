/*
 * Runs the expert editor on a fake desktop, with speech and the AI provider replaced by scripted
 * answers. A dialog test queues a script that plays the user, then calls
 * ShowExpertDefinitionDialog, which plays the script and returns 1 for a save or 0 for a cancel.
 * For dictation, Transcribe opens a second queued dialog, the recorder; its transcript goes into
 * the profile prompt, and the scripted answer is split into sections that fill the fields. The
 * answer must therefore be set and the recorder queued before the click. Two further tests check
 * the prompt text and the control table without opening a dialog.
 */
#include "ui/expert_definition_dialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "definition/experts_library.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "providers/provider_dispatch.h"
#include "speech_test_support.h"
#include "ui/speech_recorder.h"

namespace velmaris {
namespace {

// Holds the scripted provider's next answer and the prompts it received. Tests change the answer
// members freely after SetUp, because the callback reads them only when it is called.
class ExpertDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any dialog runs, because two tests search the application log for the outcome of
    // a fill.
    fixture.sandbox.SetEnv("VL_INTERNAL_LOGGING", "1");
    SetStageProviderKey("Inspector", "AGNES");
    detail::SetScriptedProvider([this](int index, std::string_view prompt, std::string_view, std::string& result,
                                       std::string& error) {
      // The provider index goes in front of the prompt, so one comparison checks both the route
      // and the text: with the Inspector stage on AGNES the entry begins with "7|".
      prompts.push_back(std::to_string(index) + "|" + std::string(prompt));
      result = answer;
      error = answerError;
      return answerCode;
    });
  }
  // The callback captures this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { detail::SetScriptedProvider(nullptr); }

  /// The recorder that opens from Transcribe: Stop keeps the recording, Cancel discards it.
  void QueueRecorder(bool stop) {
    // The script takes `stop` by value because it runs after this method has returned. The
    // recorder uses the next queued dialog, so call this before clicking Transcribe.
    desktop.QueueDialog(
        [stop](FakeDialogHost& recorder) { recorder.Click(stop ? kRecorderStopId : kRecorderCancelId); });
  }
  std::string Log() const { return fixture.sandbox.folder.Read("Logs/Velmaris-App.log"); }
  // Takes the text after the last '|' of the first transcription call as the path. With no call
  // recorded, at(0) throws and the test fails.
  std::string RecordedPath() const {
    const std::string& call = fixture.speech.transcribe_calls.at(0);
    return call.substr(call.rfind('|') + 1);
  }

  SpeechFixture fixture;
  // Refers into `fixture`, so it has to stay declared after it: members are initialized in
  // declaration order.
  FakePlatformServices& desktop = fixture.desktop;
  std::vector<std::string> prompts;
  std::string answer;
  std::string answerError;
  // With 0 the answer is used; the failing request below returns 1, and the status then shows
  // answerError.
  int answerCode = 0;
  std::string savedId, message;
};

// The dictated text is the first argument but comes last in the prompt; the seven fields follow in
// the order of the section markers. Line breaks inside the dictation and the braces in "Review
// {x}" must come through unchanged.
TEST(ExpertProfilePrompt, IsExact) {
  EXPECT_EQ(ExpertProfilePrompt("A careful reviewer of\r\nparsers", "Parser Pro", "Reviewer", "Parsing", "Grammar",
                                "Terse", "No guessing", "Review {x}"),
            "Convert the dictated expert description into a reusable Velmaris expert profile.\r\n"
            "Use the current field values as context, then return the best complete values for all profile fields.\r\n"
            "Do not leave sections empty unless the dictated description truly gives you no basis at all.\r\n"
            "Return exactly these sections and nothing else:\r\n"
            "===NAME===\r\n===ROLE===\r\n===EXPERTISE===\r\n===FOCUS===\r\n===STYLE===\r\n===RULES===\r\n"
            "===PROMPT===\r\n"
            "\r\n"
            "Current fields:\r\n"
            "Name: Parser Pro\r\nRole: Reviewer\r\nExpertise: Parsing\r\nFocus: Grammar\r\nStyle: Terse\r\n"
            "Rules: No guessing\r\nPrompt: Review {x}\r\n"
            "\r\n"
            "Dictated description:\r\n"
            "A careful reviewer of\r\nparsers");
}

TEST(ExpertDialogLayout, FollowsTheControlTable) {
  const DialogSpec spec = ExpertDefinitionDialogSpec();
  EXPECT_EQ(spec.title, "Expert Definition");
  EXPECT_EQ(spec.width, 900);
  EXPECT_EQ(spec.height, 612);
  const struct {
    int id;
    ControlKind kind;
    Rect rect;
  } controls[] = {
      {kExpertNameId, ControlKind::TextBox, {16, 34, 300, 20}},
      {kExpertRoleId, ControlKind::TextBox, {332, 34, 300, 20}},
      {kExpertEnabledId, ControlKind::CheckBox, {650, 34, 90, 18}},
      {kExpertExpertiseId, ControlKind::EditBox, {16, 82, 860, 84}},
      {kExpertStyleId, ControlKind::EditBox, {16, 306, 860, 56}},
      {kExpertPromptId, ControlKind::EditBox, {16, 502, 860, 56}},
      {kExpertStatusId, ControlKind::Label, {16, 570, 600, 18}},
      {kExpertTranscribeId, ControlKind::Button, {582, 566, 90, 24}},
      {kExpertSaveId, ControlKind::Button, {684, 566, 90, 24}},
      {kExpertCancelId, ControlKind::Button, {786, 566, 90, 24}},
  };
  for (const auto& c : controls) {
    // Stops the test on a missing control, because the next checks dereference the result.
    ASSERT_NE(spec.Find(c.id), nullptr) << c.id;
    EXPECT_EQ(spec.Find(c.id)->kind, c.kind) << c.id;
    EXPECT_EQ(spec.Find(c.id)->rect, c.rect) << c.id;
  }
  std::vector<std::string> captions;
  // Fixed labels carry id 0. They are collected in spec order, so the comparison below also
  // catches a label that moved, vanished or was added.
  for (const ControlSpec& control : spec.controls) {
    if (control.id == 0) captions.push_back(control.caption);
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Name", "Role / Title", "Expertise Summary", "Review Focus",
                                                "Review Style", "Rules / Constraints", "Prompt Template"}));
}

TEST_F(ExpertDialogTest, ANewExpertIsSavedAndABlankNameKeepsTheDialogOpen) {
  desktop.QueueDialog([](FakeDialogHost& dialog) {
    EXPECT_TRUE(dialog.IsChecked(kExpertEnabledId));
    EXPECT_EQ(dialog.Text(kExpertStatusId), "Define a reusable expert for this and future projects.");
    // The name is still blank here. The refused save leaves the dialog open, so the same script
    // can go on and fill it in.
    dialog.Click(kExpertSaveId);
    EXPECT_FALSE(dialog.Ended());
    EXPECT_EQ(dialog.Text(kExpertStatusId), "Expert name is required.");
    dialog.Type(kExpertNameId, "Parser Pro");
    dialog.Type(kExpertRoleId, "Grammar Reviewer");
    dialog.Type(kExpertRulesId, "One\r\nTwo");
    // The box starts checked, so a single click turns it off; the saved expert must then read as
    // disabled.
    dialog.Click(kExpertEnabledId);
    dialog.Click(kExpertSaveId);
  });
  ASSERT_EQ(ShowExpertDefinitionDialog("", savedId, message), 1);
  EXPECT_EQ(message, "Expert saved.");
  // The id is derived from the name: "Parser Pro" becomes PARSER_PRO, which the edit below uses to
  // open the same expert.
  EXPECT_EQ(savedId, "PARSER_PRO");
  EXPECT_EQ(ExpertRoleTitle(savedId), "Grammar Reviewer");
  EXPECT_EQ(ExpertValue(savedId, "Rules", ""), "One\r\nTwo");
  EXPECT_FALSE(IsExpertEnabled(savedId));

  // Editing it shows what was saved; Cancel and the close box both cancel.
  for (bool closeBox : {false, true}) {
    desktop.QueueDialog([closeBox](FakeDialogHost& dialog) {
      EXPECT_EQ(dialog.Text(kExpertNameId), "Parser Pro");
      EXPECT_EQ(dialog.Text(kExpertRulesId), "One\r\nTwo");
      EXPECT_FALSE(dialog.IsChecked(kExpertEnabledId));
      EXPECT_EQ(dialog.Text(kExpertStatusId), "Editing Parser Pro.");
      // This edit must be lost. The second pass would already see it in the name field, and the
      // check after the loop covers both ways of closing.
      dialog.Type(kExpertNameId, "Changed");
      if (closeBox) {
        dialog.RequestClose();
      } else {
        dialog.Click(kExpertCancelId);
      }
    });
    EXPECT_EQ(ShowExpertDefinitionDialog("PARSER_PRO", savedId, message), 0);
    // On the first pass savedId still held PARSER_PRO from the save, so this shows that a cancel
    // clears it.
    EXPECT_EQ(savedId, "");
    EXPECT_EQ(message, "Expert editing canceled.");
  }
  EXPECT_EQ(ExpertDisplayName("PARSER_PRO"), "Parser Pro");
}

// Of the seven sections five carry usable text. ROLE answers " pass ", which counts whatever its
// case and surrounding spaces, and RULES is empty, so both keep what was typed and the status
// reports 5.
TEST_F(ExpertDialogTest, DictationFillsTheSectionsTheAnswerGives) {
  answer =
      "===NAME===\nSecurity Sage\n===ROLE===\n pass \n===EXPERTISE===\nThreat models\nand abuse paths\n"
      "===FOCUS===\nSecrets\n===STYLE===\nDirect\n===RULES===\n\n===PROMPT===\nReview as a security sage.";
  desktop.QueueDialog([&](FakeDialogHost& dialog) {
    dialog.Type(kExpertNameId, "Old name");
    dialog.Type(kExpertRoleId, "Old role");
    dialog.Type(kExpertRulesId, "Old rules");
    dialog.Click(kExpertEnabledId);  // off
    QueueRecorder(true);
    dialog.Click(kExpertTranscribeId);
    EXPECT_EQ(dialog.Text(kExpertStatusId), "Dictation transcribed and AI-filled 5 field(s).");
    EXPECT_EQ(dialog.Text(kExpertNameId), "Security Sage");
    EXPECT_EQ(dialog.Text(kExpertRoleId), "Old role");  // PASS keeps the field
    // The answer separates lines with "\n", while the edit box holds "\r\n".
    EXPECT_EQ(dialog.Text(kExpertExpertiseId), "Threat models\r\nand abuse paths");
    EXPECT_EQ(dialog.Text(kExpertRulesId), "Old rules");  // an empty section keeps it too
    EXPECT_EQ(dialog.Text(kExpertPromptId), "Review as a security sage.");
    // The answer has no section for the check box, so the fill leaves it as the user set it.
    EXPECT_FALSE(dialog.IsChecked(kExpertEnabledId));
    dialog.Click(kExpertCancelId);
  });
  EXPECT_EQ(ShowExpertDefinitionDialog("", savedId, message), 0);
  ASSERT_EQ(prompts.size(), 1u);
  // The prompt carries the values typed before the click, not the ones filled in afterwards.
  EXPECT_EQ(prompts[0], "7|" + ExpertProfilePrompt("hello world", "Old name", "Old role", "", "", "", "Old rules", ""));
  EXPECT_FALSE(FileExists(RecordedPath()));
  EXPECT_NE(Log().find("Expert editor dictation fill succeeded | fields=5"), std::string::npos);
}

TEST_F(ExpertDialogTest, AFillThatCannotFinishKeepsTheFieldsAndSaysWhy) {
  // `arrange` breaks one part of a working setup, and `requests` is the number of provider calls
  // expected: 0 when the chain stops before the AI is asked.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool stopRecording;
    std::string status;
    std::size_t requests;
  };
  const Case cases[] = {
      {"no usable section", [&] { answer = "Here is my profile: a fine reviewer."; }, true,
       "Dictation transcribed, but the AI did not return usable expert fields.", 1},
      {"request failed", [&] {
         answerCode = 1;
         answerError = "Attempt 1: busy";
       }, true,
       "Expert fill failed. Attempt 1: busy", 1},
      {"blank answer", [&] { answer = "  "; }, true, "Expert fill failed. The provider returned no text.", 1},
      {"no Inspector route", [&] { SetStageProviderKey("Inspector", ""); }, true,
       "No provider is configured for the inspector stage.", 0},
      {"transcription failed", [&] {
         fixture.speech.transcripts = {""};
         fixture.speech.transcribe_error = "HTTP 401";
       },
       true, "HTTP 401", 0},
      {"recording canceled", [] {}, false, "Recording canceled.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default answer has a usable name, so a fill that wrongly went through would replace
    // "Kept" with "Ignored".
    answer = "===NAME===\nIgnored";
    answerCode = 0;
    answerError.clear();
    prompts.clear();
    // Cleared for each case because RecordedPath looks at the first call only.
    fixture.speech.transcribe_calls.clear();
    fixture.speech.transcripts = {"hello world"};
    fixture.speech.transcribe_error.clear();
    // The case without an Inspector route empties this setting, so it is put back before each
    // case.
    SetStageProviderKey("Inspector", "AGNES");
    // Runs after the resets, which would otherwise undo it.
    c.arrange();
    desktop.QueueDialog([&](FakeDialogHost& dialog) {
      dialog.Type(kExpertNameId, "Kept");
      QueueRecorder(c.stopRecording);
      dialog.Click(kExpertTranscribeId);
      EXPECT_EQ(dialog.Text(kExpertStatusId), c.status);
      EXPECT_EQ(dialog.Text(kExpertNameId), "Kept");
      EXPECT_FALSE(dialog.Ended());
      dialog.Click(kExpertCancelId);
    });
    EXPECT_EQ(ShowExpertDefinitionDialog("", savedId, message), 0);
    EXPECT_EQ(prompts.size(), c.requests);
    // A canceled recording is not transcribed, so RecordedPath would have no call to read.
    if (c.stopRecording) {
      EXPECT_FALSE(FileExists(RecordedPath()));  // the recording never stays behind
    }
  }
  // Written by the "no usable section" case. The log is kept across the cases, so it can be
  // searched after the loop.
  EXPECT_NE(Log().find("Expert editor dictation fill skipped | no fields updated"), std::string::npos);
}

}  // namespace
}  // namespace velmaris
