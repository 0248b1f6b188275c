/*
 * Builds the whole file in memory, header fields first and samples after, then hands it to
 * WriteFileAtomic.
 */
#include "platform/wav_file.h"

#include "platform/files.h"

namespace velmaris {
namespace {

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  // Shifting makes the order independent of the host: 44100 (0xAC44) in 4 bytes becomes 44 AC 00
  // 00.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string WavFileBytes(const std::vector<std::int16_t>& samples, int samples_per_second) {
  constexpr std::uint32_t kChannels = 1;
  constexpr std::uint32_t kBitsPerSample = 16;
  constexpr std::uint32_t kBlockAlign = kChannels * kBitsPerSample / 8;
  const std::uint32_t rate = static_cast<std::uint32_t>(samples_per_second);
  const std::uint32_t data_size = static_cast<std::uint32_t>(samples.size() * kBlockAlign);
  std::string out;
  out.reserve(44 + data_size);
  out += "RIFF";
  // The RIFF size leaves out its own 8 bytes of tag and size, hence 36 of the 44 header bytes: 3
  // samples give 6 data bytes, 42 here and a file of 50.
  PutLittleEndian(out, 36 + data_size, 4);
  out += "WAVE";
  out += "fmt ";
  PutLittleEndian(out, 16, 4);  // size of the PCM format block
  PutLittleEndian(out, 1, 2);   // PCM
  PutLittleEndian(out, kChannels, 2);
  PutLittleEndian(out, rate, 4);
  // Bytes per second: 44100 samples of 2 bytes give 88200.
  PutLittleEndian(out, rate * kBlockAlign, 4);
  PutLittleEndian(out, kBlockAlign, 2);
  PutLittleEndian(out, kBitsPerSample, 2);
  out += "data";
  PutLittleEndian(out, data_size, 4);
  for (std::int16_t sample : samples) PutLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
  return out;
}

bool WriteWavFile(std::string_view path, const std::vector<std::int16_t>& samples, int samples_per_second,
                  std::string& error) {
  return WriteFileAtomic(path, WavFileBytes(samples, samples_per_second), &error);
}

}  // namespace velmaris
