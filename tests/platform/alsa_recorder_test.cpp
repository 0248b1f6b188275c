/*
 * Exercises the ALSA recorder without a sound card: how the device name is chosen, how an unknown
 * device fails, and a full recording from ALSA's null device whose saved WAV header is checked
 * against the file's size.
 */
#include "platform/audio_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_folder.h"

namespace velmaris {
namespace {

// Little-endian, built from the highest byte down: 80 3E 00 00 gives 0x3E80, 16000. The cast stops
// bytes above 0x7F from sign-extending; offset + 3 must lie inside `bytes`.
std::uint32_t Field(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

TEST(AlsaRecorder, DeviceComesFromTheEnvironment) {
  {
    ScopedEnvironment device("VELMARIS_AUDIO_DEVICE", "null");
    EXPECT_EQ(AudioDeviceName(), "null");
  }
  ScopedEnvironment unset = ScopedEnvironment::Unset("VELMARIS_AUDIO_DEVICE");
  EXPECT_EQ(AudioDeviceName(), "default");
}

TEST(AlsaRecorder, UnknownDeviceReportsAlsasError) {
  auto recorder = NewAlsaRecorder("no_such_velmaris_device");
  std::string error;
  EXPECT_FALSE(recorder->Open(error));
  // Only the prefix is compared, since the reason in the parentheses is ALSA's own wording.
  EXPECT_EQ(error.rfind("No capture device \"no_such_velmaris_device\" could be opened (", 0), 0u) << error;
  EXPECT_FALSE(recorder->Record(0, error));
  recorder->Close();
}

TEST(AlsaRecorder, RecordsPausesAndSavesFromTheNullDevice) {
  auto recorder = NewAlsaRecorder("null");
  std::string error;
  if (!recorder->Open(error)) GTEST_SKIP() << "ALSA's null device cannot capture here: " << error;
  // 44100 is tried only when 16000 is refused, so the rate in use is read from the header below.
  if (!recorder->SetFormat(16000, error) && !recorder->SetFormat(44100, error)) {
    GTEST_SKIP() << "ALSA's null device takes neither rate: " << error;
  }
  ASSERT_TRUE(recorder->Record(1000, error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(recorder->Pause(error)) << error;
  ASSERT_TRUE(recorder->Resume(error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(recorder->Stop(error)) << error;

  TempFolder folder;
  ASSERT_TRUE(recorder->Save(folder.File("null.wav"), error)) << error;
  recorder->Close();
  const std::string bytes = folder.Read("null.wav");
  // Guards the fixed offsets read below, up to byte 43.
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  EXPECT_EQ(Field(bytes, 40), bytes.size() - 44);
  EXPECT_GT(bytes.size(), 44u);  // frames were captured
  const std::uint32_t rate = Field(bytes, 24);
  // One second at two bytes per frame: at 16000 Hz, at most 32000 bytes.
  EXPECT_LE(bytes.size() - 44, rate * 2u);  // the 1000 ms limit holds
}

}  // namespace
}  // namespace velmaris
