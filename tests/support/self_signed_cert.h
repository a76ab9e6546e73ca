#pragma once
// Writes a fresh self-signed certificate and its private key (EC P-256) as PEM files, for
// tests of TLS servers.
// Thread-safety: pure function (OpenSSL 3 is thread-safe).
#include <string>

namespace test_support {

// The certificate names commonName and is valid for a day; false when OpenSSL fails.
bool WriteSelfSignedCert(const std::string& certFile, const std::string& keyFile,
                         const std::string& commonName = "localhost");

}  // namespace test_support
