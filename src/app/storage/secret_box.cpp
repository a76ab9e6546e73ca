/*
 * Keeps short secrets encrypted under one key that is read from, or first written to, a key file.
 * OpenOrCreate yields the box holding that key; Seal and Open then turn a text into a
 * self-contained sealed value and back. Both use the same byte layout, so a change to one has to
 * be matched in the other, and values already stored still have to open.
 */
#include "app/storage/secret_box.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/base/error.h"

namespace app::storage {
namespace {

constexpr char kSealFormat = 1;
// The sizes fix the layout: format at byte 0, nonce at 1, ciphertext at 13, tag in the last 16
// bytes.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s, size_t at = 0) { return reinterpret_cast<unsigned char*>(s.data() + at); }

// Reads exactly n bytes (fewer: the file is short).
platform::Result<size_t> ReadAll(int fd, uint8_t* out, size_t n) {
  // A read may deliver less than asked for, so the loop goes on until n bytes, end of file or an
  // error. A 20-byte file read with n = 32 gives 20, which the caller must check.
  size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return platform::Error::New(std::strerror(errno));
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

}  // namespace

platform::Result<SecretBox> SecretBox::OpenOrCreate(const std::string& keyPath) {
  std::array<uint8_t, kKeyBytes> key{};
  int fd = open(keyPath.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file leads to a new key. Any other failure is returned, since a fresh key would
  // make the values sealed under the old one unreadable.
  if (fd < 0 && errno == ENOENT) {
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
      return platform::Errorf("key file {}: no random bytes", keyPath);
    }
    // Written whole to a new file of the owner's alone, then renamed into place, so a
    // crash never leaves a short key behind.
    const std::string partial = keyPath + ".partial";
    // O_TRUNC clears what an interrupted earlier attempt may have left under this name.
    fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
    // errno is saved at once because close may overwrite it.
    int err = errno;
    if (fd >= 0) close(fd);
    if (written && rename(partial.c_str(), keyPath.c_str()) == 0) return SecretBox(key);
    if (written) err = errno;
    return platform::Errorf("key file {}: {}", keyPath, std::strerror(err));
  }
  if (fd < 0) return platform::Errorf("key file {}: {}", keyPath, std::strerror(errno));
  uint8_t extra = 0;
  platform::Result<size_t> got = ReadAll(fd, key.data(), key.size());
  // One more byte is asked for to notice a file that is too long: 33 bytes give 32 here and 1 in
  // extra, and the key is refused.
  platform::Result<size_t> more = got ? ReadAll(fd, &extra, 1) : platform::Result<size_t>(size_t{0});
  close(fd);
  if (!got || !more) return platform::Errorf("key file {}: {}", keyPath, got ? more.error() : got.error());
  if (*got != key.size() || *more != 0) {
    return platform::Errorf("key file {}: not a key of {} bytes", keyPath, kKeyBytes);
  }
  return SecretBox(key);
}

platform::Result<std::string> SecretBox::Seal(std::string_view secret) const {
  if (secret.empty()) return std::string();
  // An 8-byte secret takes 1 + 12 + 8 + 16 = 37 bytes.
  std::string out(1 + kNonceBytes + secret.size() + kTagBytes, '\0');
  out[0] = kSealFormat;
  CipherContext ctx = NewContext();
  int len = 0;
  // The nonce is drawn anew for each call, because GCM loses its protection when a nonce repeats
  // under one key. The tag exists only after the final step, so it is fetched last.
  const bool ok = ctx && RAND_bytes(Bytes(out, 1), kNonceBytes) == 1 &&
                  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), Bytes(out, 1)) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), Bytes(out, 1 + kNonceBytes), &len, Bytes(secret),
                                    static_cast<int>(secret.size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), Bytes(out, 1 + kNonceBytes + len), &len) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                                      Bytes(out, 1 + kNonceBytes + secret.size())) == 1;
  if (!ok) return platform::Error::New("sealing a secret failed");
  return out;
}

platform::Result<std::string> SecretBox::Open(std::string_view sealed) const {
  if (sealed.empty()) return std::string();
  // The length test must come first: below 29 bytes the subtraction for n would wrap around.
  if (sealed.size() < 1 + kNonceBytes + kTagBytes || sealed[0] != kSealFormat) {
    return platform::Error::New("sealed secret: unknown format");
  }
  const size_t n = sealed.size() - 1 - kNonceBytes - kTagBytes;
  std::string out(n, '\0');
  std::string tag(sealed.substr(1 + kNonceBytes + n));
  CipherContext ctx = NewContext();
  int len = 0;
  // The tag is set before the final step, which checks it. Until that succeeds the text in out is
  // unverified, so on failure it is dropped and only the error is returned.
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), Bytes(sealed) + 1) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), Bytes(out), &len, Bytes(sealed) + 1 + kNonceBytes,
                                    static_cast<int>(n)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), Bytes(out, static_cast<size_t>(len)), &len) == 1;
  if (!ok) return platform::Error::New("sealed secret: does not open under this installation's key");
  return out;
}

}  // namespace app::storage
