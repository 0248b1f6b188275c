/*
 * Judges the raw bytes of a PE image by walking its headers from front to back and stopping at the
 * first rule that is broken. U16 and I32 do no bounds checks of their own, so PeImageFailure
 * proves that a range lies in the file before it reads there. That makes the order of its checks
 * part of its correctness. Fields are stored as they are read, and those after a failed check keep
 * the values the caller passed in.
 */
#include "readiness/pe_image.h"

namespace velmaris {
namespace {

// The caller guarantees that at and at + 1 are in range. The casts to unsigned char stop bytes
// from 0x80 up from being sign-extended; 4C 01 gives 0x014C.
uint16_t U16(std::string_view bytes, int64_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

int32_t I32(std::string_view bytes, int64_t at) {
  // The bytes are joined unsigned, so a high top byte is not shifted into a sign bit; FF FF FF FF
  // then becomes -1.
  const uint32_t value = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
                         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8) |
                         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16) |
                         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
  return static_cast<int32_t>(value);
}

std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

std::string PeImageFailure(std::string_view bytes, PeImageHeaders& h) {
  h.fileSize = static_cast<int64_t>(bytes.size());
  // These 64 bytes also cover the four read at offset 60 below.
  if (h.fileSize < 64) return "Unable to read binary DOS header: ";
  if (bytes[0] != 'M' || bytes[1] != 'Z') return "Binary artifact does not start with MZ signature: ";
  h.peOffset = I32(bytes, 60);
  const int64_t pe = h.peOffset;
  if (pe < 64 || h.fileSize < pe + 4 + 20) return "Binary artifact has invalid PE header offset: ";
  // The length is given explicitly because a view built from the literal alone would end at its
  // first NUL, after "PE".
  if (bytes.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return "Binary artifact does not contain a valid PE signature: ";
  }
  const int64_t file = pe + 4;
  h.machine = U16(bytes, file);
  h.numberOfSections = U16(bytes, file + 2);
  h.sizeOfOptionalHeader = U16(bytes, file + 16);
  h.characteristics = U16(bytes, file + 18);
  if (h.machine != 0x014C && h.machine != 0x8664) return "Binary artifact has unsupported PE machine type: ";
  if (h.numberOfSections < 1) return "Binary artifact has no PE sections: ";
  const int64_t optional = file + 20;
  // The section table starts where the declared optional header ends: pe = 128 puts it at 152, and
  // a size of 224 puts the first section at 376.
  const int64_t section = optional + h.sizeOfOptionalHeader;
  // This one test covers the reads below: the furthest optional field ends at byte 112 of at least
  // 224, and the section fields end within its 40 bytes.
  if (h.sizeOfOptionalHeader < 224 || h.fileSize < section + 40) {
    return "Binary artifact is missing optional or section headers: ";
  }
  const bool dll = (h.characteristics & kPeDllCharacteristic) != 0;
  if ((h.characteristics & kPeExecutableCharacteristic) == 0 && !dll) {
    return "Binary artifact is not marked executable or DLL: ";
  }
  h.magic = U16(bytes, optional);
  if (h.magic != 0x10B && h.magic != 0x20B) return "Binary artifact has invalid PE optional-header magic: ";
  h.addressOfEntryPoint = I32(bytes, optional + 16);
  if (h.addressOfEntryPoint == 0 && !dll) return "Executable artifact has no entry point RVA: ";
  h.sizeOfImage = I32(bytes, optional + 56);
  if (h.sizeOfImage < 4096 || h.sizeOfImage > 64 * h.fileSize) return "Binary artifact has implausible SizeOfImage: ";
  // The directory count lies 16 bytes further on in the 64-bit layout (0x20B), so the magic must
  // have been checked first.
  h.numberOfRvaAndSizes = I32(bytes, optional + (h.magic == 0x20B ? 108 : 92));
  if (h.numberOfRvaAndSizes < 16) return "Binary artifact has too few PE data directories: ";
  h.firstSectionName = std::string(bytes.substr(section, 8));
  if (TrimBlanks(h.firstSectionName).empty()) return "Binary artifact first section has no name: ";
  h.virtualSize = I32(bytes, section + 8);
  h.sizeOfRawData = I32(bytes, section + 16);
  h.pointerToRawData = I32(bytes, section + 20);
  // Raw data may end exactly at the end of the file: pointer 1024 with size 3072 fits 4096 bytes,
  // size 3073 does not.
  if (h.sizeOfRawData < 1 || h.pointerToRawData < 512 ||
      static_cast<int64_t>(h.pointerToRawData) + h.sizeOfRawData > h.fileSize) {
    return "Binary artifact first section raw data is missing or outside the file: ";
  }
  if (h.virtualSize == 0) return "Binary artifact first section has no virtual size: ";
  return {};
}

}  // namespace velmaris
