#pragma once
// SHA-256 digests of texts as 64 lower-case hexadecimal characters.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/sha256.h"

namespace velmaris {

/// 0 on success; -1 provider unavailable, -2 hash object not created, -3 hashing failed, -4 value not read.
int Sha256Bytes(const void* data, std::size_t length, Sha256Digest& digest);
std::string DigestToHex(const Sha256Digest& digest);
/// Digest of the text's bytes as 64 lower-case hex characters; empty on failure.
std::string Sha256Hex(std::string_view text);
/// Digest of the file's bytes as 64 lower-case hex characters; empty when the file cannot be read or hashed.
std::string Sha256FileHex(std::string_view path);
/// True when two digests name the same input: both were computed (not empty) and are equal. A digest that could not
/// be computed (libcrypto missing) matches nothing, not even another one that could not be computed.
bool SameDigest(std::string_view first, std::string_view second);

}  // namespace velmaris
