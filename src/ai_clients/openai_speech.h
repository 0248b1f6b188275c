#pragma once
// Speech-to-text through the transcription endpoint (the dictation road of the application).

#include <string>
#include <string_view>

namespace velmaris {

/// The transcript of an audio file as the service returns it ("text" format, untrimmed); empty on
/// failure, with the reason in the thread's error state.
std::u16string AIU_SpeechToText(std::string_view audioPath, std::string_view language, std::u16string_view prompt);
std::u16string AIU_SpeechToText_Gpt4oTranscribe(std::string_view audioPath, std::string_view language,
                                                std::u16string_view prompt);
std::u16string AIU_SpeechToText_Gpt4oMiniTranscribe(std::string_view audioPath, std::string_view language,
                                                    std::u16string_view prompt);
std::u16string AIU_SpeechToText_Gpt4oTranscribeDiarize(std::string_view audioPath, std::string_view language,
                                                       std::u16string_view prompt);

}  // namespace velmaris
