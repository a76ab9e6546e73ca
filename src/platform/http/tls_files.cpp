/*
 * Loads the pair just to learn whether it loads, keeping only the error.
 */
#include "platform/http/tls_files.h"

#include "platform/http/detail/tls_context.h"

namespace platform::http {

Error CheckTLSFiles(const std::string& certFile, const std::string& keyFile) {
  return detail::LoadTLSContext(certFile, keyFile).error();
}

}  // namespace platform::http
