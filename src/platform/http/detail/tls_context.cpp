/*
 * Builds a TLS context in a fixed order: both files are opened as a test, then the certificate
 * chain is loaded, then the key, and finally the pair is checked. Each failure is returned as an
 * Error, and exceptions derived from std::exception are turned into one too, so callers need only
 * look at the Result.
 */
#include "platform/http/detail/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/base/strings.h"

namespace platform::http::detail {
namespace ssl = boost::asio::ssl;

namespace {

// Opening the file up front yields the system's own wording for a missing or forbidden file. The
// handle is closed at once, so the later load can still fail and reports that itself.
Error CheckReadable(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) {
    return Errorf("open {}: {}", file, ToLowerASCII(std::generic_category().message(errno)));
  }
  std::fclose(f);
  return Error();
}

// OpenSSL queues errors per thread, and a leftover entry could be taken for the failure of a later
// TLS call on this thread, so the queue is emptied once the text is copied.
std::string OpenSSLReason(const boost::system::error_code& ec) {
  std::string text = ec.message();
  ERR_clear_error();
  return text;
}

}  // namespace

Result<std::shared_ptr<ssl::context>> LoadTLSContext(const std::string& certFile, const std::string& keyFile) {
  if (Error err = CheckReadable(certFile)) return err;
  if (Error err = CheckReadable(keyFile)) return err;
  try {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    boost::system::error_code ec;
    // The certificate goes in before the key because OpenSSL compares a key with the certificate
    // already loaded, which is how the key load can report a mismatch.
    ctx->use_certificate_chain_file(certFile, ec);
    if (ec) return Errorf("tls: failed to load certificate {}: {}", certFile, OpenSSLReason(ec));
    ctx->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) {
      if (ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == X509_R_KEY_VALUES_MISMATCH) {
        ERR_clear_error();
        return Error::New("tls: private key does not match public key");
      }
      return Errorf("tls: failed to load private key {}: {}", keyFile, OpenSSLReason(ec));
    }
    // A key of another type than the certificate can load without that comparison, so the finished
    // pair is checked once more.
    if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
      ERR_clear_error();
      return Error::New("tls: private key does not match public key");
    }
    return ctx;
  } catch (const std::exception& e) {
    return Errorf("tls: {}", e.what());
  }
}

}  // namespace platform::http::detail
