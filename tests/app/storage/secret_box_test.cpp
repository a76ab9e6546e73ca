// The sealing of stored secrets: the key file is made once (owner only) and read back,
// a sealed secret opens only under its key and unaltered, and never holds the secret.
#include "app/storage/secret_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace app::storage {
namespace {

TEST(SecretBox, TheKeyFileIsMadeOnceForTheOwnerAlone) {
  test_support::TempDir dir;
  const std::string path = dir.Join("store.db.key");
  auto made = SecretBox::OpenOrCreate(path);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(SecretBox::kKeyBytes));
  EXPECT_FALSE(std::filesystem::exists(path + ".partial"));

  // The second call finds the file and must load the same key, which is shown by opening with one
  // box what the other sealed.
  auto again = SecretBox::OpenOrCreate(path);
  ASSERT_TRUE(again.ok());
  auto sealed = made->Seal("9999");
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(*again->Open(*sealed), "9999");
}

TEST(SecretBox, ABadKeyFileIsAnErrorNamingIt) {
  test_support::TempDir dir;
  // An empty file, and contents one byte short of and one byte beyond 32. A key of the wrong
  // length is refused, neither padded nor cut.
  for (const std::string& content : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
    const std::string path = dir.WriteFile("bad.key", content).string();
    auto box = SecretBox::OpenOrCreate(path);
    ASSERT_FALSE(box.ok()) << content.size();
    EXPECT_NE(box.error().Text().find(path), std::string::npos) << box.error().Text();
  }
}

TEST(SecretBox, SealedSecretsOpenOnlyUnderTheirKeyAndUnaltered) {
  std::array<uint8_t, SecretBox::kKeyBytes> key{};
  key[0] = 1;
  const SecretBox box(key);
  const SecretBox other(std::array<uint8_t, SecretBox::kKeyBytes>{});
  EXPECT_EQ(*box.Seal(""), "");
  EXPECT_EQ(*box.Open(""), "");
  for (const std::string& secret : {std::string("1"), std::string("9999"), std::string(300, 's')}) {
    const std::string sealed = *box.Seal(secret);
    // (A one-character secret may occur in any text by chance.)
    if (secret.size() > 1) {
      EXPECT_EQ(sealed.find(secret), std::string::npos);
    }
    EXPECT_NE(sealed, *box.Seal(secret)) << "every seal has its own nonce";
    EXPECT_EQ(*box.Open(sealed), secret);
    EXPECT_FALSE(other.Open(sealed).ok());
    // Flips one bit in each byte in turn, so no position of the sealed text may go unchecked. For
    // an ASCII letter the flip changes only its case, and that must be refused as well.
    for (size_t at = 0; at < sealed.size(); ++at) {
      std::string altered = sealed;
      altered[at] = static_cast<char>(altered[at] ^ 0x20);
      EXPECT_FALSE(box.Open(altered).ok()) << at;
    }
    // Losing just the last byte must be noticed too.
    EXPECT_FALSE(box.Open(sealed.substr(0, sealed.size() - 1)).ok());
  }
}

}  // namespace
}  // namespace app::storage
