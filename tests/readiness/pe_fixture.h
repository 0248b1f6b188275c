#pragma once
// A minimal PE image that passes every structural check of the binary artifact check, with setters for the
// fields the checks read, so a test can break exactly one of them.

#include <cstdint>
#include <string>

namespace velmaris {

class PeFixture {
 public:
  /// An i386 executable of `size` bytes: e_lfanew 64, one ".text" section at raw offset 512 of 512 bytes.
  explicit PeFixture(size_t size = 4096) : bytes_(size, '\0') {
    bytes_[0] = 'M';
    bytes_[1] = 'Z';
    Set32(60, 64);
    bytes_.replace(64, 4, std::string("PE\0\0", 4));
    SetFile(0, 0x014C);
    SetFile(2, 1);
    SetFile(16, 224);
    SetFile(18, 0x0102);
    SetOptional16(0, 0x10B);
    SetOptional32(16, 0x1000);
    SetOptional32(56, 0x3000);
    SetOptional32(92, 16);
    bytes_.replace(Section(), 8, std::string(".text\0\0\0", 8));
    SetSection32(8, 0x200);
    SetSection32(16, 512);
    SetSection32(20, 512);
  }

  void Set16(size_t at, uint16_t value) {
    bytes_[at] = static_cast<char>(value & 0xFF);
    bytes_[at + 1] = static_cast<char>(value >> 8);
  }
  void Set32(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  size_t PeOffset() const {
    return static_cast<unsigned char>(bytes_[60]) | (static_cast<unsigned char>(bytes_[61]) << 8);
  }
  size_t Optional() const { return PeOffset() + 24; }
  size_t Section() const {
    const size_t at = PeOffset() + 20;
    return Optional() + (static_cast<unsigned char>(bytes_[at]) | (static_cast<unsigned char>(bytes_[at + 1]) << 8));
  }
  void SetFile(size_t offset, uint16_t value) { Set16(PeOffset() + 4 + offset, value); }
  void SetOptional16(size_t offset, uint16_t value) { Set16(Optional() + offset, value); }
  void SetOptional32(size_t offset, uint32_t value) { Set32(Optional() + offset, value); }
  void SetSection32(size_t offset, uint32_t value) { Set32(Section() + offset, value); }
  /// Moves the PE header to `offset` (the old bytes stay; the headers are written afresh there).
  void MovePeHeader(uint32_t offset) {
    const std::string headers = bytes_.substr(64, 24 + 224 + 40);
    Set32(60, offset);
    bytes_.replace(offset, headers.size(), headers);
  }

  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace velmaris
