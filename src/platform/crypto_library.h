#pragma once
// libcrypto (OpenSSL) for the SHA-256 digest and the key protection, loaded the first time one of them is used:
// most starts of the program need neither, and the loader's binding of libcrypto was a large part of every start.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/shared_library.h"

namespace velmaris {

/// The functions of libcrypto the platform calls.
class CryptoLibrary : public LibraryFunctions {
 public:
  CryptoLibrary();

  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
  decltype(&EVP_DigestInit_ex) digest_init = nullptr;
  decltype(&EVP_DigestUpdate) digest_update = nullptr;
  decltype(&EVP_DigestFinal_ex) digest_final = nullptr;
  decltype(&EVP_aes_256_gcm) aes_256_gcm = nullptr;
  decltype(&EVP_CIPHER_CTX_new) cipher_ctx_new = nullptr;
  decltype(&EVP_CIPHER_CTX_free) cipher_ctx_free = nullptr;
  decltype(&EVP_CIPHER_CTX_ctrl) cipher_ctx_ctrl = nullptr;
  decltype(&EVP_EncryptInit_ex) encrypt_init = nullptr;
  decltype(&EVP_EncryptUpdate) encrypt_update = nullptr;
  decltype(&EVP_EncryptFinal_ex) encrypt_final = nullptr;
  decltype(&EVP_DecryptInit_ex) decrypt_init = nullptr;
  decltype(&EVP_DecryptUpdate) decrypt_update = nullptr;
  decltype(&EVP_DecryptFinal_ex) decrypt_final = nullptr;
  decltype(&EVP_EncodeBlock) encode_block = nullptr;
  decltype(&EVP_DecodeBlock) decode_block = nullptr;
  decltype(&RAND_bytes) rand_bytes = nullptr;
};

/// The process's libcrypto, loaded by the first call; when it cannot be loaded, loaded() is false and that is said
/// once on standard error. No other member may be called then.
const CryptoLibrary& Crypto();

}  // namespace velmaris
