// The provisional certificate: its profile as OpenSSL reads it back, the files and their
// permissions, and the failures.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "server/provisional_cert.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace servertest {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr ReadCert(const std::string& path) {
  const std::string pem = test_support::ReadFile(path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

EVP_PKEY* ReadKey(const std::string& path) {
  const std::string pem = test_support::ReadFile(path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

std::string NameEntry(X509_NAME* name, int nid) {
  char buf[256] = {};
  X509_NAME_get_text_by_NID(name, nid, buf, sizeof buf);
  return buf;
}

struct AltNames {
  std::vector<std::string> dns;
  std::vector<std::string> ips;
};

AltNames ReadAltNames(X509* cert) {
  AltNames out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
    int type = 0;
    auto* value = static_cast<ASN1_STRING*>(GENERAL_NAME_get0_value(gn, &type));
    const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(value));
    const int len = ASN1_STRING_length(value);
    if (type == GEN_DNS) out.dns.emplace_back(data, len);
    if (type == GEN_IPADD) {
      char text[INET6_ADDRSTRLEN] = {};
      inet_ntop(len == 4 ? AF_INET : AF_INET6, data, text, sizeof text);
      out.ips.emplace_back(text);
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

bool ExtensionIsCritical(X509* cert, int nid) {
  const int at = X509_get_ext_by_NID(cert, nid, -1);
  return at >= 0 && X509_EXTENSION_get_critical(X509_get_ext(cert, at)) == 1;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(ProvisionalCertTest, WritesTheProfile) {
  test_support::TempDir dir;
  const std::string certDir = dir.Join("a/b/orvex_certs");
  const std::time_t before = std::time(nullptr);
  auto files = server::GenerateProvisionalCert(certDir, {"localhost"});
  ASSERT_TRUE(files.ok()) << files.error().Text();
  EXPECT_EQ(files->certFile, certDir + "/provisional.crt");
  EXPECT_EQ(files->keyFile, certDir + "/provisional.key");

  X509Ptr cert = ReadCert(files->certFile);
  ASSERT_TRUE(cert);
  EVP_PKEY* key = ReadKey(files->keyFile);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
  EXPECT_EQ(X509_check_private_key(cert.get(), key), 1);
  EXPECT_EQ(X509_verify(cert.get(), key), 1) << "self-signed with its own key";
  EVP_PKEY_free(key);

  EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);
  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr);
  EXPECT_LE(BN_num_bits(serial), 128);
  EXPECT_FALSE(BN_is_negative(serial));
  BN_free(serial);

  X509_NAME* subject = X509_get_subject_name(cert.get());
  EXPECT_EQ(NameEntry(subject, NID_organizationName), "Orvex Provisional Cert");
  EXPECT_EQ(NameEntry(subject, NID_commonName), "localhost");
  EXPECT_EQ(X509_NAME_entry_count(subject), 2);
  EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(cert.get())), 0);

  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())), 1);
  EXPECT_EQ(days, 365);
  EXPECT_EQ(seconds, 0);
  // X509_cmp_time: -1 when the certificate's time is earlier than or equal to the given one.
  std::time_t justBefore = before - 5 * 60 - 1;
  std::time_t latest = std::time(nullptr) - 5 * 60;
  EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert.get()), &justBefore), 1);
  EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert.get()), &latest), -1);

  EXPECT_EQ(X509_get_key_usage(cert.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT));
  EXPECT_TRUE(ExtensionIsCritical(cert.get(), NID_key_usage));
  EXPECT_EQ(X509_get_extended_key_usage(cert.get()), static_cast<uint32_t>(XKU_SSL_SERVER));
  EXPECT_GE(X509_get_ext_by_NID(cert.get(), NID_basic_constraints, -1), 0);
  EXPECT_TRUE(ExtensionIsCritical(cert.get(), NID_basic_constraints));
  EXPECT_EQ(X509_check_ca(cert.get()), 0);
  auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(cert.get(), NID_basic_constraints, nullptr, nullptr));
  ASSERT_NE(bc, nullptr);
  EXPECT_FALSE(bc->ca);
  EXPECT_EQ(bc->pathlen, nullptr);
  BASIC_CONSTRAINTS_free(bc);

  AltNames alt = ReadAltNames(cert.get());
  EXPECT_EQ(alt.dns, std::vector<std::string>{"localhost"});
  EXPECT_EQ(alt.ips, (std::vector<std::string>{"127.0.0.1", "::1"}));

  EXPECT_TRUE(test_support::ReadFile(files->certFile).starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(test_support::ReadFile(files->keyFile).starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
  EXPECT_EQ(ModeOf(files->keyFile), 0600u);
  EXPECT_EQ(ModeOf(files->certFile), 0666u & ~Umask());
  EXPECT_EQ(ModeOf(certDir), 0750u & ~Umask());
  EXPECT_EQ(ModeOf(dir.Join("a")), 0750u & ~Umask()) << "parents are made with the same mode";
}

TEST(ProvisionalCertTest, HostNamesBecomeDNSNamesOrIPAddresses) {
  struct Case {
    std::vector<std::string> hostnames;
    std::vector<std::string> dns;
    std::vector<std::string> ips;
  };
  const std::vector<Case> cases = {
      {{"10.0.0.5", "gate-pc"}, {"localhost", "gate-pc"}, {"127.0.0.1", "::1", "10.0.0.5"}},
      {{"127.0.0.1"}, {"localhost"}, {"127.0.0.1", "::1", "127.0.0.1"}},
      {{"gate-pc", "localhost", "gate-pc", "fe80::1"}, {"localhost", "gate-pc"}, {"127.0.0.1", "::1", "fe80::1"}},
      {{}, {"localhost"}, {"127.0.0.1", "::1"}},
  };
  test_support::TempDir dir;
  for (const Case& c : cases) {
    auto files = server::GenerateProvisionalCert(dir.Join("certs"), c.hostnames);
    ASSERT_TRUE(files.ok()) << files.error().Text();
    X509Ptr cert = ReadCert(files->certFile);
    ASSERT_TRUE(cert);
    AltNames alt = ReadAltNames(cert.get());
    EXPECT_EQ(alt.dns, c.dns);
    EXPECT_EQ(alt.ips, c.ips);
  }
}

TEST(ProvisionalCertTest, ASecondCallMakesANewKeyAndSerial) {
  test_support::TempDir dir;
  auto first = server::GenerateProvisionalCert(dir.path().string(), {"localhost"});
  ASSERT_TRUE(first.ok());
  const std::string cert1 = test_support::ReadFile(first->certFile);
  const std::string key1 = test_support::ReadFile(first->keyFile);
  X509Ptr c1 = ReadCert(first->certFile);
  auto second = server::GenerateProvisionalCert(dir.path().string(), {"localhost"});
  ASSERT_TRUE(second.ok());
  X509Ptr c2 = ReadCert(second->certFile);
  EXPECT_NE(test_support::ReadFile(second->keyFile), key1);
  EXPECT_NE(test_support::ReadFile(second->certFile), cert1);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(c1.get()), X509_get0_serialNumber(c2.get())), 0);
}

TEST(ProvisionalCertTest, FailuresNameTheirStep) {
  test_support::TempDir dir;
  const auto plain = dir.WriteFile("plain", "x");
  const std::string below = (plain / "certs").string();
  auto res = server::GenerateProvisionalCert(below, {"localhost"});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Text(),
            "failed to create cert directory '" + below + "': mkdir " + plain.string() + ": not a directory");
  ASSERT_TRUE(res.error().Unwrap());

  // A key file that cannot be opened: a directory in its place. The certificate is
  // written by then and stays.
  std::filesystem::create_directories(dir.Join("certs/provisional.key"));
  auto keyFails = server::GenerateProvisionalCert(dir.Join("certs"), {"localhost"});
  ASSERT_FALSE(keyFails.ok());
  const std::string keyPath = dir.Join("certs/provisional.key");
  EXPECT_EQ(keyFails.error().Text(),
            "failed to open key file '" + keyPath + "' for writing: open " + keyPath + ": is a directory");
  EXPECT_TRUE(ReadCert(dir.Join("certs/provisional.crt")));

  std::filesystem::create_directories(dir.Join("other/provisional.crt"));
  auto certFails = server::GenerateProvisionalCert(dir.Join("other"), {"localhost"});
  ASSERT_FALSE(certFails.ok());
  EXPECT_TRUE(certFails.error().Text().starts_with("failed to open cert file '" + dir.Join("other/provisional.crt") +
                                                   "' for writing: "));
  EXPECT_FALSE(std::filesystem::exists(dir.Join("other/provisional.key")));
}

// The key may land in a directory under the shared temporary directory: a directory
// anyone may write to, a symbolic link in the key's place and the looser mode of an older
// key file must not expose the new key.
TEST(ProvisionalCertTest, TheKeyIsNeverExposedThroughAPreparedDirectory) {
  test_support::TempDir dir;
  const std::string open = dir.Join("open");
  std::filesystem::create_directories(open);
  std::filesystem::permissions(open, std::filesystem::perms::all);
  auto refused = server::GenerateProvisionalCert(open, {"localhost"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "failed to create cert directory '" + open + "': " + open + " is writable by every user");
  EXPECT_FALSE(std::filesystem::exists(open + "/provisional.key"));

  const std::string linked = dir.Join("linked");
  std::filesystem::create_directories(linked);
  const auto elsewhere = dir.WriteFile("elsewhere", "");
  std::filesystem::create_symlink(elsewhere, linked + "/provisional.key");
  auto linkFails = server::GenerateProvisionalCert(linked, {"localhost"});
  ASSERT_FALSE(linkFails.ok());
  EXPECT_TRUE(linkFails.error().Text().starts_with("failed to open key file '" + linked + "/provisional.key'"));
  EXPECT_EQ(test_support::ReadFile(elsewhere.string()), "");

  const std::string older = dir.Join("older");
  std::filesystem::create_directories(older);
  const auto oldKey = dir.WriteFile("older/provisional.key", "old");
  std::filesystem::permissions(oldKey, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  auto rewritten = server::GenerateProvisionalCert(older, {"localhost"});
  ASSERT_TRUE(rewritten.ok()) << rewritten.error().Text();
  struct stat st {};
  ASSERT_EQ(::stat(rewritten->keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Another local user who may write to the directory, or who planted a hard link to a file
// of their own in the key's place, must not get to read the new key.
TEST(ProvisionalCertTest, AGroupWritableDirectoryOrAHardLinkedKeyIsRefused) {
  namespace fs = std::filesystem;
  test_support::TempDir dir;
  const std::string shared = dir.Join("shared");
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);  // 0770
  auto refused = server::GenerateProvisionalCert(shared, {"localhost"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "failed to create cert directory '" + shared + "': " + shared + " is writable by its group");
  EXPECT_FALSE(fs::exists(shared + "/provisional.key"));

  const std::string planted = dir.Join("planted");
  fs::create_directories(planted);
  fs::permissions(planted, fs::perms::owner_all);
  const auto theirs = dir.WriteFile("theirs", "");
  fs::create_hard_link(theirs, planted + "/provisional.key");
  auto linkRefused = server::GenerateProvisionalCert(planted, {"localhost"});
  ASSERT_FALSE(linkRefused.ok());
  EXPECT_EQ(linkRefused.error().Text(), "failed to open key file '" + planted + "/provisional.key' for writing: " +
                                            planted + "/provisional.key has more than one link");
  EXPECT_EQ(test_support::ReadFile(theirs.string()), "");
  EXPECT_EQ(fs::hard_link_count(theirs), 2u);
}

// The key goes into a fresh file that replaces the old one whole: an old file's inode (and
// whoever holds it open) never sees the new key, and no temporary file is left behind.
TEST(ProvisionalCertTest, TheKeyIsWrittenToAFreshFileRenamedIntoPlace) {
  namespace fs = std::filesystem;
  test_support::TempDir dir;
  auto first = server::GenerateProvisionalCert(dir.Join("certs"), {"localhost"});
  ASSERT_TRUE(first.ok()) << first.error().Text();
  struct stat before {};
  ASSERT_EQ(::stat(first->keyFile.c_str(), &before), 0);
  const std::string firstKey = test_support::ReadFile(first->keyFile);
  const int held = ::open(first->keyFile.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  auto second = server::GenerateProvisionalCert(dir.Join("certs"), {"localhost"});
  ASSERT_TRUE(second.ok()) << second.error().Text();
  struct stat after {};
  ASSERT_EQ(::stat(second->keyFile.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(after.st_nlink, 1u);
  std::string stillOld(firstKey.size(), '\0');
  EXPECT_EQ(::pread(held, stillOld.data(), stillOld.size(), 0), static_cast<ssize_t>(stillOld.size()));
  ::close(held);
  EXPECT_EQ(stillOld, firstKey);
  EXPECT_NE(test_support::ReadFile(second->keyFile), firstKey);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Join("certs"))) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"provisional.crt", "provisional.key"}));
}

}  // namespace
}  // namespace servertest
