/*
 * Checks the byte layout of generated WAV data and how it reaches the disk. Header fields are read
 * back from the raw bytes at fixed offsets, so a shifted or wrongly sized field is reported by
 * name.
 */
#include "platform/wav_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// Reads a little-endian number by going from the last byte to the first: 80 3E 00 00 gives 0x3E80,
// which is 16000. The cast to unsigned char keeps bytes above 0x7F from being sign-extended into
// the upper bits.
std::uint32_t Field(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

TEST(WavFile, HeaderDescribesSixteenBitMonoPcm) {
  const std::vector<std::int16_t> samples(16000, 0x1234);  // one second
  const std::string bytes = WavFileBytes(samples, 16000);
  ASSERT_EQ(bytes.size(), 44u + 32000u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(Field(bytes, 4, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  struct Case {
    const char* field;
    std::size_t offset;
    int size;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"format size", 16, 4, 16},    {"PCM", 20, 2, 1},           {"channels", 22, 2, 1},
      {"rate", 24, 4, 16000},        {"bytes per second", 28, 4, 32000}, {"alignment", 32, 2, 2},
      {"bits per sample", 34, 2, 16}, {"data size", 40, 4, 32000},
  };
  for (const Case& c : cases) EXPECT_EQ(Field(bytes, c.offset, c.size), c.value) << c.field;
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(Field(bytes, 44, 2), 0x1234u);  // little-endian samples

  // No samples still give a full header: 44 bytes, data size 0 and 44100 * 2 = 88200 bytes per
  // second.
  const std::string fallback = WavFileBytes({}, 44100);
  EXPECT_EQ(fallback.size(), 44u);
  EXPECT_EQ(Field(fallback, 28, 4), 88200u);
  EXPECT_EQ(Field(fallback, 40, 4), 0u);
}

TEST(WavFile, WritesThroughATemporarySibling) {
  TempFolder folder;
  const std::string path = folder.File("clip.wav");
  folder.Write("clip.wav", "old");
  std::string error;
  ASSERT_TRUE(WriteWavFile(path, std::vector<std::int16_t>(10, 1), 16000, error)) << error;
  // 44 header bytes plus 10 samples of 2 bytes, with nothing of the old content left.
  EXPECT_EQ(folder.Read("clip.wav").size(), 64u);
  EXPECT_EQ(ListFolder(folder.path()).size(), 1u);  // no temporary file left behind

  EXPECT_FALSE(WriteWavFile(folder.File("missing/clip.wav"), {}, 16000, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velmaris
