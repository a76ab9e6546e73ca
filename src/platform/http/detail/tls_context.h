#pragma once
// The server's TLS settings from a PEM certificate (chain) file and a PEM private-key file:
// TLS 1.2 and later with OpenSSL's default ciphers.
// Errors: "open <file>: no such file or directory" for a file that cannot be read,
// "tls: failed to load certificate <file>: ..." / "tls: failed to load private key
// <file>: ..." for content OpenSSL rejects, "tls: private key does not match public key".
// Thread-safety: the returned context may be shared by every connection.
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

#include "platform/base/result.h"

namespace platform::http::detail {

Result<std::shared_ptr<boost::asio::ssl::context>> LoadTLSContext(const std::string& certFile,
                                                                  const std::string& keyFile);

}  // namespace platform::http::detail
