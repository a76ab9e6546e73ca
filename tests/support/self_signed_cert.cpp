/*
 * Builds a key and certificate in memory and opens the output files only after signing, so an
 * earlier failure leaves existing files untouched.
 */
#include "support/self_signed_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace test_support {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool WriteSelfSignedCert(const std::string& certFile, const std::string& keyFile, const std::string& commonName) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return false;
  // The encoded version counts from zero, so 2 means X.509 v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting 60 seconds in the past tolerates a peer whose clock runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // Issuer equal to subject, signed with the subject's own key, is what makes it self-signed.
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;

  File certOut(std::fopen(certFile.c_str(), "wb"));
  File keyOut(std::fopen(keyFile.c_str(), "wb"));
  if (!certOut || !keyOut) return false;
  // Each writer returns 1 on success; if the certificate fails, the key is not written and its
  // file stays empty.
  return PEM_write_X509(certOut.get(), cert.get()) == 1 &&
         PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace test_support
