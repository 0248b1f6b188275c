/*
 * Hashes one buffer in a single pass through libcrypto's function table; a step that fails ends
 * the call with a negative code for its stage, and the unique_ptr frees the context on whichever
 * path returns.
 */
#include "platform/sha256.h"

#include <memory>

#include "platform/crypto_library.h"

namespace velmaris {

int ComputeSha256(const void* data, std::size_t length, Sha256Digest& digest) {
  const CryptoLibrary& crypto = Crypto();
  if (!crypto.loaded()) return -1;
  const EVP_MD* algorithm = crypto.sha256();
  if (algorithm == nullptr) return -1;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(crypto.md_ctx_new(), crypto.md_ctx_free);
  if (!context || crypto.digest_init(context.get(), algorithm, nullptr) != 1) return -2;
  // Empty input skips the update, so `data` may be null when `length` is 0.
  if (length > 0 && crypto.digest_update(context.get(), data, length) != 1) return -3;
  unsigned int written = 0;
  if (crypto.digest_final(context.get(), digest.data(), &written) != 1 || written != digest.size()) return -4;
  return 0;
}

}  // namespace velmaris
