/*
 * Loads libcrypto at run time and fills one table of its functions, shared through Crypto().
 */
#include "platform/crypto_library.h"

namespace velmaris {

CryptoLibrary::CryptoLibrary() {
  // The chain stops at the first library or symbol that fails, leaving the later pointers null. A
  // member added to the class needs its Bind here, or it stays null even after a successful load.
  const bool bound = Open("libcrypto.so.3") && Bind(sha256, "EVP_sha256") && Bind(md_ctx_new, "EVP_MD_CTX_new") &&
                     Bind(md_ctx_free, "EVP_MD_CTX_free") && Bind(digest_init, "EVP_DigestInit_ex") &&
                     Bind(digest_update, "EVP_DigestUpdate") && Bind(digest_final, "EVP_DigestFinal_ex") &&
                     Bind(aes_256_gcm, "EVP_aes_256_gcm") && Bind(cipher_ctx_new, "EVP_CIPHER_CTX_new") &&
                     Bind(cipher_ctx_free, "EVP_CIPHER_CTX_free") && Bind(cipher_ctx_ctrl, "EVP_CIPHER_CTX_ctrl") &&
                     Bind(encrypt_init, "EVP_EncryptInit_ex") && Bind(encrypt_update, "EVP_EncryptUpdate") &&
                     Bind(encrypt_final, "EVP_EncryptFinal_ex") && Bind(decrypt_init, "EVP_DecryptInit_ex") &&
                     Bind(decrypt_update, "EVP_DecryptUpdate") && Bind(decrypt_final, "EVP_DecryptFinal_ex") &&
                     Bind(encode_block, "EVP_EncodeBlock") && Bind(decode_block, "EVP_DecodeBlock") &&
                     Bind(rand_bytes, "RAND_bytes");
  SetLoaded(bound, "Digests and key protection");
}

const CryptoLibrary& Crypto() {
  // Built once, even when threads race to the first call; a failed load is not tried again.
  static const CryptoLibrary crypto;
  return crypto;
}

}  // namespace velmaris
