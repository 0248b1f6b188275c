#include "platform/sha256.h"

#include <openssl/evp.h>

#include <memory>

namespace velmaris {

int ComputeSha256(const void* data, std::size_t length, Sha256Digest& digest) {
  const EVP_MD* algorithm = EVP_sha256();
  if (algorithm == nullptr) return -1;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) return -2;
  if (length > 0 && EVP_DigestUpdate(context.get(), data, length) != 1) return -3;
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &written) != 1 || written != digest.size()) return -4;
  return 0;
}

}  // namespace velmaris
