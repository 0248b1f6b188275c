/*
 * Computes SHA-256 digests of texts and files as hex; a failed read or hash becomes an empty
 * string, which SameDigest never matches.
 */
#include "foundation/text_digest.h"

#include "platform/files.h"

namespace velmaris {

int Sha256Bytes(const void* data, std::size_t length, Sha256Digest& digest) {
  return ComputeSha256(data, length, digest);
}

std::string DigestToHex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    // High half first: 0x3f becomes "3f".
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0f]);
  }
  return hex;
}

std::string Sha256Hex(std::string_view text) {
  Sha256Digest digest{};
  if (Sha256Bytes(text.data(), text.size(), digest) != 0) return {};
  return DigestToHex(digest);
}

std::string Sha256FileHex(std::string_view path) {
  std::string bytes;
  // Hashes the raw bytes, not ReadTextFile's normalized text, so a change of line endings alone
  // changes the digest.
  if (!ReadFileBytes(path, bytes)) return {};
  return Sha256Hex(bytes);
}

bool SameDigest(std::string_view first, std::string_view second) {
  return !first.empty() && first == second;
}

}  // namespace velmaris
