/*
 * Encrypts short secrets into Base64 text with a per-user key kept in a file, and turns such text
 * back into the secret. Protecting loads the key, creating it if missing, then seals the secret
 * and encodes it; unprotecting decodes and checks the layout, loads the key without ever creating
 * it, then decrypts. The key file on disk is the state shared between calls, since each call reads
 * it afresh into a buffer that is wiped afterwards. Both directions check that the crypto library
 * is loaded before they use its functions.
 */
#include "platform/key_protection.h"

#include "platform/environment.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto_library.h"

namespace velmaris {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Sealed bytes are laid out as magic, nonce, ciphertext, tag. A 5-byte secret gives 4 + 12 + 5 +
// 16 = 37 bytes, which become 52 Base64 characters.
constexpr std::string_view kMagic = "VMK1";
// Authenticated with each secret but not stored in the output. Encrypt and Decrypt must pass the
// same bytes, so changing this text makes every existing protected value undecryptable.
constexpr std::string_view kAssociatedData = "velmaris-secret";
constexpr const char* kKeyFileName = "user.key";

/// Key bytes that are wiped when they go out of scope.
struct SecretKey {
  std::array<unsigned char, kKeySize> bytes{};
  ~SecretKey() { ::explicit_bzero(bytes.data(), bytes.size()); }
};

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int value) : fd(value) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { Crypto().cipher_ctx_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// A relative path would make the key's location depend on the current directory, so it counts as
// unset.
std::string AbsoluteOrEmpty(std::string path) { return path.empty() || path[0] != '/' ? std::string() : path; }

/// Creates the folder and its missing parents; the folders created are private to the user.
bool MakePrivateFolder(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  auto slash = folder.find_last_of('/');
  // Parents are created first by recursion, which ends at a folder that exists or when the only
  // slash left is the leading one.
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolder(folder.substr(0, slash))) return false;
  // EEXIST means something appeared under this name after the check above, perhaps made by another
  // process; the second stat accepts it only if it is a folder.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return false;
}

// A read may return fewer bytes than asked, so it loops until the buffer is full. End of file
// before that counts as failure, and a call interrupted by a signal is repeated.
bool ReadAll(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

/// Reads the key file; refuses a file that is not a private regular file of this user of the key's size, and
/// says why in `problem` (empty when the file is simply missing). Never follows a link or waits on a pipe.
bool ReadKeyFile(const std::string& path, SecretKey& key, std::string& problem) {
  problem.clear();
  // O_NOFOLLOW makes a link as the last path component fail with ELOOP, and O_NONBLOCK keeps the
  // open from hanging on a pipe with no writer.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ELOOP) {
      problem = "the key file " + path + " is a symbolic link";
    } else if (errno != ENOENT) {
      problem = "the key file " + path + " cannot be opened (" + std::strerror(errno) + ")";
    }
    return false;
  }
  struct stat info {};
  // The checks use the open descriptor rather than the path, so they describe the very file that
  // is read below even if the name is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = "the key file " + path + " is not a regular file";
  } else if (info.st_uid != ::geteuid()) {
    // Any permission bit for group or others rejects the file: 0640 leaves 040 and is refused,
    // while 0600 and 0400 pass.
    problem = "the key file " + path + " belongs to another user";
  } else if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    problem = "the key file " + path + " is open to other users (mode " + mode + ")";
  } else if (info.st_size != static_cast<off_t>(kKeySize)) {
    problem = "the key file " + path + " does not hold a key of " + std::to_string(kKeySize) + " bytes";
  } else if (!ReadAll(file.fd, key.bytes.data(), key.bytes.size())) {
    problem = "the key file " + path + " cannot be read";
  }
  return problem.empty();
}

/// A temporary name beside the key file that no other call, thread or process uses.
std::string UniqueTemporaryName(const std::string& path) {
  unsigned char random[8];
  if (Crypto().rand_bytes(random, sizeof random) != 1) return {};
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%d.", static_cast<int>(::getpid()));
  std::string name = path + suffix;
  for (unsigned char byte : random) {
    std::snprintf(suffix, sizeof suffix, "%02x", byte);
    name += suffix;
  }
  // With process id 4321 the name is the key path followed by ".4321.", 16 hex digits and ".tmp".
  // It stays in the key's folder because a hard link cannot cross file systems.
  return name + ".tmp";
}

/// Writes a new random key under a temporary name of its own and links it into place, so that several threads
/// or processes creating the key at once end up sharing whichever was linked first.
bool CreateKeyFile(const std::string& path) {
  SecretKey fresh;
  if (Crypto().rand_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1) return false;
  const std::string temporary = UniqueTemporaryName(path);
  if (temporary.empty()) return false;
  bool written = false;
  {
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return false;
    // The key is flushed to disk before it gets its final name, so that name never refers to a
    // partly written key.
    written = WriteAll(file.fd, fresh.bytes.data(), fresh.bytes.size()) && ::fsync(file.fd) == 0;
  }
  // Unlike a rename, link never replaces an existing file. EEXIST therefore counts as success:
  // another creator won, and this fresh key is dropped.
  bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  ::unlink(temporary.c_str());
  return linked;
}

bool LoadUserKey(bool createWhenMissing, SecretKey& key, std::string& problem) {
  std::string folder = KeyProtectionFolder();
  if (folder.empty()) {
    problem = "neither XDG_CONFIG_HOME nor the home folder is an absolute path";
    return false;
  }
  std::string path = folder + "/" + kKeyFileName;
  if (ReadKeyFile(path, key, problem)) return true;
  // An empty problem after a failed read means the file is missing, the one case in which a key
  // may be created.
  if (!problem.empty() || !createWhenMissing) return false;  // present but unusable: never replace it
  if (!MakePrivateFolder(folder) || !CreateKeyFile(path)) {
    problem = "the key file " + path + " cannot be created";
    return false;
  }
  // Reads the file back instead of using the key just generated, because another process's key may
  // be the one in place.
  return ReadKeyFile(path, key, problem);
}

std::string EncodeBase64(const std::vector<unsigned char>& data) {
  // One extra byte leaves room for the terminating NUL that the encoder writes; the resize below
  // cuts it off.
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  int length =
      Crypto().encode_block(reinterpret_cast<unsigned char*>(text.data()), data.data(), static_cast<int>(data.size()));
  text.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
  return text;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

/// Strict Base64 decoding: only the standard alphabet, padded to a multiple of four.
bool DecodeBase64(std::string_view text, std::vector<unsigned char>& data) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  // The size check above guarantees at least four characters, so looking at the second to last is
  // valid.
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    // '=' is not in the accepted set, so padding anywhere but at the end fails here: "A===" counts
    // two padding characters and is refused at its second character.
    if (!IsBase64Char(text[i])) return false;
  }
  data.assign(text.size() / 4 * 3, 0);
  int length = Crypto().decode_block(data.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return false;
  // The decoder counts padding as zero bytes. For 52 characters ending in "==" it reports 39, and
  // removing 2 restores the 37 sealed bytes.
  data.resize(static_cast<std::size_t>(length) - padding);
  return true;
}

/// Decodes a protected value and checks its layout: magic, nonce and tag at least.
bool DecodeSealed(std::string_view text, std::vector<unsigned char>& sealed) {
  return DecodeBase64(text, sealed) && sealed.size() >= kMagic.size() + kNonceSize + kTagSize &&
         std::string_view(reinterpret_cast<const char*>(sealed.data()), kMagic.size()) == kMagic;
}

bool Encrypt(const SecretKey& key, std::string_view plain, std::vector<unsigned char>& sealed) {
  const CryptoLibrary& crypto = Crypto();
  CipherContext context(crypto.cipher_ctx_new());
  if (!context) return false;
  sealed.assign(kMagic.begin(), kMagic.end());
  sealed.resize(kMagic.size() + kNonceSize + plain.size() + kTagSize);
  // Pointers are taken only after the resize, which may move the buffer. The nonce is drawn anew
  // for each call, since GCM breaks down if one repeats under the same key.
  unsigned char* nonce = sealed.data() + kMagic.size();
  unsigned char* body = nonce + kNonceSize;
  if (crypto.rand_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return false;
  int length = 0;
  int finalLength = 0;
  // The order matters: associated data goes in first, with a null output, then the plaintext, and
  // the tag exists only after the final step. The second update overwrites length, so body +
  // length is the end of the ciphertext.
  if (crypto.encrypt_init(context.get(), crypto.aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      crypto.encrypt_update(context.get(), nullptr, &length,
                            reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                            static_cast<int>(kAssociatedData.size())) != 1 ||
      crypto.encrypt_update(context.get(), body, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                            static_cast<int>(plain.size())) != 1 ||
      crypto.encrypt_final(context.get(), body + length, &finalLength) != 1 ||
      crypto.cipher_ctx_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                             body + plain.size()) != 1) {
    return false;
  }
  return true;
}

bool Decrypt(const SecretKey& key, std::vector<unsigned char>& sealed, std::string& plain) {
  const CryptoLibrary& crypto = Crypto();
  const unsigned char* nonce = sealed.data() + kMagic.size();
  const unsigned char* body = nonce + kNonceSize;
  // Relies on DecodeSealed having accepted the buffer; with fewer than 32 bytes this unsigned
  // subtraction would wrap around.
  std::size_t bodySize = sealed.size() - kMagic.size() - kNonceSize - kTagSize;
  unsigned char* tag = sealed.data() + sealed.size() - kTagSize;
  CipherContext context(crypto.cipher_ctx_new());
  if (!context) return false;
  std::string result(bodySize, '\0');
  int length = 0;
  int finalLength = 0;
  // The expected tag must be set before the final step, which is where it is compared. A wrong key
  // or a changed nonce, body or tag makes that step fail.
  bool ok =
      crypto.decrypt_init(context.get(), crypto.aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
      crypto.decrypt_update(context.get(), nullptr, &length,
                            reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                            static_cast<int>(kAssociatedData.size())) == 1 &&
      crypto.decrypt_update(context.get(), reinterpret_cast<unsigned char*>(result.data()), &length, body,
                            static_cast<int>(bodySize)) == 1 &&
      crypto.cipher_ctx_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
      crypto.decrypt_final(context.get(), reinterpret_cast<unsigned char*>(result.data()) + length, &finalLength) == 1;
  // The update has already written unauthenticated plaintext into the result, so it is wiped and
  // never reaches the caller.
  if (!ok) {
    ::explicit_bzero(result.data(), result.size());
    return false;
  }
  plain = std::move(result);
  return true;
}

}  // namespace

std::string KeyProtectionFolder() {
  // A relative value such as "cfg" is treated like an unset one and falls back to the home folder.
  std::string base = AbsoluteOrEmpty(EnvironmentValue("XDG_CONFIG_HOME"));
  if (base.empty()) {
    std::string home = AbsoluteOrEmpty(HomeFolder());
    if (home.empty()) return {};
    base = home + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/velmaris";
}

std::string KeyProtectionFilePath() {
  std::string folder = KeyProtectionFolder();
  return folder.empty() ? std::string() : folder + "/" + kKeyFileName;
}

bool ProtectSecret(std::string_view plain, std::string& protectedText, std::string* problem) {
  protectedText.clear();
  if (!Crypto().loaded()) {
    if (problem != nullptr) *problem = Crypto().problem();
    return false;
  }
  SecretKey key;
  std::vector<unsigned char> sealed;
  std::string why;
  if (!LoadUserKey(true, key, why)) {
    if (problem != nullptr) *problem = why;
    return false;
  }
  if (!Encrypt(key, plain, sealed)) {
    if (problem != nullptr) *problem = "encryption failed";
    return false;
  }
  protectedText = EncodeBase64(sealed);
  return !protectedText.empty();
}

// Needs no key, so true says nothing about whether this user can decrypt the text or whether its
// tag is valid.
bool LooksProtected(std::string_view protectedText) {
  if (!Crypto().loaded()) return false;
  std::vector<unsigned char> sealed;
  return DecodeSealed(protectedText, sealed);
}

bool UnprotectSecret(std::string_view protectedText, std::string& plain) {
  plain.clear();
  if (!Crypto().loaded()) return false;
  std::vector<unsigned char> sealed;
  // Malformed text is turned away before the key file is touched.
  if (!DecodeSealed(protectedText, sealed)) return false;
  SecretKey key;
  std::string problem;
  // Passes false because a newly created key could not open a value sealed earlier.
  return LoadUserKey(false, key, problem) && Decrypt(key, sealed, plain);
}

}  // namespace velmaris
