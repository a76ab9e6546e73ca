#pragma once
// Checking a server's TLS files before serving, so that a wrong file stops the start with
// a clear message instead of failing the listener later.
// Thread-safety: pure function.
#include <string>

#include "platform/base/error.h"

namespace platform::http {

// Loads the files as Server would (ServerOptions::tlsCertFile, tlsKeyFile). Errors: an
// unreadable file, "tls: failed to load certificate <file>: ...", "tls: failed to load
// private key <file>: ...", "tls: private key does not match public key".
Error CheckTLSFiles(const std::string& certFile, const std::string& keyFile);

}  // namespace platform::http
