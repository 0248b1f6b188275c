/*
 * Reads the header fields of a PE image from a byte string and tests a linked PE32 file against
 * them. The numeric fields go through one little-endian reader that takes bytes past the end as
 * zero, so ReadPeHeaders tests lengths only where the COFF header and the section name need it.
 * CheckPe32Image makes its own size tests, lets ReadPeHeaders fill the fields and returns the
 * first failure it meets, so its later tests can rely on the earlier ones.
 */
#include "foundation/pe_image.h"

namespace velmaris {
namespace {

constexpr size_t kMinimumImageBytes = 4096;
constexpr uint32_t kCoffHeaderBytes = 20;
// This is 96 bytes of fields plus 16 data directories of 8 bytes each, which agrees with the later
// demand for at least 16 directories.
constexpr uint32_t kPe32OptionalHeaderBytes = 224;
constexpr uint32_t kSectionHeaderBytes = 40;

uint32_t ReadLittleEndian(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i) {
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended into
    // the higher bits where char is signed. The bytes 4C 01 give 0x4C | (0x01 << 8) = 0x014C.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}
uint16_t U16(std::string_view b, size_t at) { return static_cast<uint16_t>(ReadLittleEndian(b, at, 2)); }
uint32_t U32(std::string_view b, size_t at) { return ReadLittleEndian(b, at, 4); }

PeCheck Failed(int code, std::string_view text) { return {code, std::string(text)}; }

}  // namespace

bool HasMzImageSize(std::string_view bytes) {
  return bytes.size() >= kMinimumImageBytes && bytes.substr(0, 2) == "MZ";
}

bool ReadPeHeaders(std::string_view bytes, PeHeaders& h) {
  if (bytes.size() < 64) return false;
  h.peOffset = U32(bytes, 60);
  const size_t pe = h.peOffset;
  // Only the signature and the COFF header must lie inside the bytes; a cut-off optional header
  // reads as zeros instead of failing here.
  if (pe + 4 + kCoffHeaderBytes > bytes.size()) return false;
  // A wrong signature is only recorded, and the function still returns true, so a caller has to
  // test signatureOk itself.
  h.signatureOk = bytes.substr(pe, 4) == std::string_view("PE\0\0", 4);
  const size_t coff = pe + 4;
  h.machine = U16(bytes, coff);
  h.sectionCount = U16(bytes, coff + 2);
  h.optionalHeaderSize = U16(bytes, coff + 16);
  h.characteristics = U16(bytes, coff + 18);
  const size_t opt = coff + kCoffHeaderBytes;
  h.magic = U16(bytes, opt);
  h.sizeOfCode = U32(bytes, opt + 4);
  h.entryPoint = U32(bytes, opt + 16);
  h.majorSubsystemVersion = U16(bytes, opt + 48);
  h.sizeOfImage = U32(bytes, opt + 56);
  h.rvaAndSizesCount = U32(bytes, opt + (h.magic == 0x20B ? 108 : 92));
  // With peOffset 128 and an optional header of 224 bytes this is 128 + 4 + 20 + 224 = 376.
  h.firstSectionOffset = static_cast<uint32_t>(opt + h.optionalHeaderSize);
  const size_t section = h.firstSectionOffset;
  // substr throws when its start lies past the end, so the length test has to come first.
  if (section + kSectionHeaderBytes <= bytes.size()) h.firstSectionName = std::string(bytes.substr(section, 8));
  h.sectionVirtualSize = U32(bytes, section + 8);
  h.sectionRawSize = U32(bytes, section + 16);
  h.sectionRawPointer = U32(bytes, section + 20);
  return true;
}

PeCheck CheckPe32Image(std::string_view bytes) {
  if (bytes.size() < kMinimumImageBytes) return Failed(21, "PE32 output is smaller than 4096 bytes");
  if (bytes.substr(0, 2) != "MZ") return Failed(21, "PE32 output does not start with MZ");
  PeHeaders h;
  const uint32_t offset = U32(bytes, 60);
  // The sum is made in 64 bits so that an offset near 4 GiB cannot wrap to a small value. The
  // lowest accepted offset, 64, needs 64 + 4 + 20 + 224 + 40 = 352 bytes.
  const uint64_t needed =
      static_cast<uint64_t>(offset) + 4 + kCoffHeaderBytes + kPe32OptionalHeaderBytes + kSectionHeaderBytes;
  if (offset < 64 || needed > bytes.size() || !ReadPeHeaders(bytes, h)) {
    return Failed(22, "PE header offset cannot contain COFF, optional, and section headers");
  }
  if (!h.signatureOk) return Failed(22, "PE signature is missing or invalid");
  if (h.machine != 0x14C) return Failed(23, "COFF Machine is not i386 0x014C");
  if (h.sectionCount == 0) return Failed(23, "COFF header declares no sections");
  if (h.optionalHeaderSize < kPe32OptionalHeaderBytes) return Failed(23, "PE32 optional header is smaller than 224 bytes");
  if ((h.characteristics & 2) == 0) return Failed(23, "COFF Characteristics does not mark an executable image");
  if (h.magic != 0x10B) return Failed(24, "Optional header magic is not PE32 0x010B");
  if (h.sizeOfCode < 512) return Failed(24, "SizeOfCode is smaller than the raw .text section");
  if (h.entryPoint == 0) return Failed(24, "AddressOfEntryPoint is zero");
  if (h.sizeOfImage < 512) return Failed(24, "SizeOfImage is implausibly small");
  if (h.majorSubsystemVersion < 4) return Failed(24, "MajorSubsystemVersion is less than 4");
  if (h.rvaAndSizesCount < 16) return Failed(24, "NumberOfRvaAndSizes is less than 16");
  const uint64_t section = h.firstSectionOffset;
  // The size test above counted on a 224-byte optional header; a larger declared size moves the
  // section header further out, so its real place is tested again.
  if (section + kSectionHeaderBytes > bytes.size()) return Failed(25, "First section header is outside the file");
  std::string_view name = bytes.substr(section, 8);
  while (!name.empty() && (name.back() == '\0' || name.back() == ' ')) name.remove_suffix(1);
  if (name.empty()) return Failed(26, "First section header has no name");
  // Pointer and size are added in 64 bits: 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32 bits and
  // pass the length test.
  const uint64_t rawEnd = static_cast<uint64_t>(U32(bytes, section + 20)) + U32(bytes, section + 16);
  if (rawEnd > bytes.size()) return Failed(26, "First section raw data extends beyond file length");
  return {};
}

}  // namespace velmaris
