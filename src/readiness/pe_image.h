#pragma once
// A structural reader of Portable Executable (PE) images: the DOS header, the PE signature, the file and optional
// headers and the first section header, read little-endian from the file's bytes. Nothing is executed.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// The header fields the checks read. Four-byte fields are signed (a value with the top bit set is negative).
struct PeImageHeaders {
  int64_t fileSize = 0;
  int32_t peOffset = 0;  // e_lfanew
  uint16_t machine = 0;
  uint16_t numberOfSections = 0;
  uint16_t sizeOfOptionalHeader = 0;
  uint16_t characteristics = 0;
  uint16_t magic = 0;
  int32_t addressOfEntryPoint = 0;
  int32_t sizeOfImage = 0;
  int32_t numberOfRvaAndSizes = 0;
  std::string firstSectionName;  // the 8 name bytes as stored
  int32_t virtualSize = 0;
  int32_t sizeOfRawData = 0;
  int32_t pointerToRawData = 0;
};

inline constexpr uint16_t kPeDllCharacteristic = 0x2000;
inline constexpr uint16_t kPeExecutableCharacteristic = 0x0002;

/// Checks the image bytes in the fixed order of the binary check and fills the headers read so far. Returns the
/// message of the first failing check (each ends in ": " for the caller's path), or empty when every structural
/// check passes. The size floor of 4096 bytes is the caller's.
std::string PeImageFailure(std::string_view bytes, PeImageHeaders& headers);

}  // namespace velmaris
