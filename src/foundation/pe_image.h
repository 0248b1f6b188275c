#pragma once
// Reading the headers of a Windows PE image (offsets of the published PE/COFF format) from its bytes, and the
// structural checks the native acceptance probes and the readiness checks apply to a produced executable.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

struct PeHeaders {
  uint32_t peOffset = 0;  // e_lfanew, byte 60
  bool signatureOk = false;
  uint16_t machine = 0;
  uint16_t sectionCount = 0;
  uint16_t optionalHeaderSize = 0;
  uint16_t characteristics = 0;
  uint16_t magic = 0;
  uint32_t sizeOfCode = 0;
  uint32_t entryPoint = 0;
  uint32_t sizeOfImage = 0;
  uint16_t majorSubsystemVersion = 0;
  uint32_t rvaAndSizesCount = 0;    // optional header offset 92 (PE32) or 108 (PE32+)
  uint32_t firstSectionOffset = 0;  // file offset of the first section header
  std::string firstSectionName;     // its 8 name bytes as stored (empty when outside the bytes)
  uint32_t sectionVirtualSize = 0;
  uint32_t sectionRawSize = 0;
  uint32_t sectionRawPointer = 0;
};

/// True when the bytes are at least 4096 long and start with "MZ".
bool HasMzImageSize(std::string_view bytes);
/// Fills the headers as far as the bytes reach; false when the COFF header lies outside them.
bool ReadPeHeaders(std::string_view bytes, PeHeaders& headers);

/// The result of a structural check: code 0 and no text when the image passes.
struct PeCheck {
  int code = 0;
  std::string text;
};
/// The full PE32 check of a linker's output (codes 21 to 26 with their failure texts).
PeCheck CheckPe32Image(std::string_view bytes);

}  // namespace velmaris
