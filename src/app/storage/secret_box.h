#pragma once
// Sealing of the secrets the database keeps (users' passwords for the terminals), so that
// the database file, and every backup of it, holds none of them in the clear.
//
// A secret is sealed with AES-256-GCM under the installation's key: a format byte (1), a
// random 12-byte nonce, the ciphertext and the 16-byte tag. An empty secret stays empty.
// The key is 32 random bytes in a file of its own beside the database ("<database>.key",
// mode 0600), made when the database is first opened and never changed; restoring a
// backup needs it too. Opening a sealed value under another key, or an altered one, is an
// error.
//
// Thread-safety: a SecretBox is immutable; Seal and Open may be called from any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace app::storage {

class SecretBox {
 public:
  static constexpr size_t kKeyBytes = 32;

  // The key in keyPath; when the file does not exist it is created with a new random key.
  // Errors name the path (unreadable, or not exactly kKeyBytes long).
  static platform::Result<SecretBox> OpenOrCreate(const std::string& keyPath);
  explicit SecretBox(const std::array<uint8_t, kKeyBytes>& key) : key_(key) {}

  // Fails only when the machine has no random bytes or memory.
  platform::Result<std::string> Seal(std::string_view secret) const;
  platform::Result<std::string> Open(std::string_view sealed) const;

 private:
  std::array<uint8_t, kKeyBytes> key_;
};

}  // namespace app::storage
