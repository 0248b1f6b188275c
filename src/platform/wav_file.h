#pragma once
// Our own WAV writer: 16-bit PCM, one channel.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The bytes of a canonical 44-byte-header WAV file holding `samples` (16-bit mono) at `samples_per_second`.
std::string WavFileBytes(const std::vector<std::int16_t>& samples, int samples_per_second);

/// Writes the WAV file to a temporary sibling and renames it over `path`; `error` says why it failed.
bool WriteWavFile(std::string_view path, const std::vector<std::int16_t>& samples, int samples_per_second,
                  std::string& error);

}  // namespace velmaris
