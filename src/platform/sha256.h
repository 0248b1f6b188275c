#pragma once
// SHA-256 over OpenSSL's EVP interface (libcrypto loaded by the first digest).

#include <array>
#include <cstddef>

namespace velmaris {

using Sha256Digest = std::array<unsigned char, 32>;

/// Hashes `length` bytes into `digest`. 0 on success; -1 when the algorithm (or libcrypto) is unavailable, -2 when
/// the hash context cannot be created or started, -3 when hashing fails, -4 when the value cannot be read.
int ComputeSha256(const void* data, std::size_t length, Sha256Digest& digest);

}  // namespace velmaris
