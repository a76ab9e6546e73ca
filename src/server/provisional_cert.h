#pragma once
// A provisional TLS certificate for the push endpoint, made when TLS is wanted but no
// certificate was provided: a fresh RSA-2048 key and a one-year self-signed server
// certificate ("Orvex Provisional Cert", CN localhost), for testing and development only.
//
// Profile: random 128-bit serial; valid from 5 minutes before generation for 365 days;
// key usage digital signature and key encipherment (critical); extended key usage server
// authentication; basic constraints CA:FALSE (critical); DNS names "localhost" then each
// non-IP host name not yet listed; IP addresses 127.0.0.1, ::1, then each host name that
// is an IP address (even when already listed). Signed with SHA-256.
//
// Thread-safety: safe to call from several threads, but calls for the same directory
// overwrite each other's files.
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace server {

// Paths of the written files: certDir joined with "provisional.crt" and "provisional.key".
struct CertFiles {
  std::string certFile;
  std::string keyFile;
};

// Creates certDir (0750, with parents), writes the certificate (PEM "CERTIFICATE", mode
// 0666 before the umask) and the key (PEM "RSA PRIVATE KEY", PKCS #1, mode 0600), and
// returns their paths. certDir must be a real directory of this user that neither its
// group nor other users may write to. Each file is written into a fresh file created
// exclusively in certDir and renamed over the old one; an old file that is a symbolic
// link, not a regular file, or has more than one link is refused, not replaced. Every failure names its step and wraps
// the cause ("failed to create cert directory '%s': %w", "failed to generate private
// key: %w", "failed to generate serial number: %w", "failed to create certificate: %w",
// "failed to open cert file '%s' for writing: %w", "failed to write cert data to '%s':
// %w", and the same two for the key file). Logs nothing.
platform::Result<CertFiles> GenerateProvisionalCert(const std::string& certDir,
                                                    const std::vector<std::string>& hostnames);

}  // namespace server
