// WithProvisionalTLS lives apart from the other options: it is the only one that does work
// (key and certificate generation) and the only one that can end the process.
#include <filesystem>
#include <system_error>
#include <utility>

#include "orvex/options.h"
#include "server/server.h"

namespace orvex {
namespace {

platform::Result<server::CertFiles> generateInTempDir(const std::vector<std::string>& hostnames) {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return platform::Errorf("failed to find the temporary directory: {}", ec.message());
  return server::GenerateProvisionalCert((tmp / "orvex_certs").string(), hostnames);
}

}  // namespace

Option WithProvisionalTLS(std::vector<std::string> hostnames) {
  return [hostnames = std::move(hostnames)](orvexBuildOptions& o) {
    auto files = generateInTempDir(hostnames);
    if (!files.ok()) {
      if (o.logger) {
        o.logger->Fatal().Err(files.error()).Msg("Failed to generate provisional TLS certificate");
      }
      // No logger, or one whose level lets fatal entries pass silently: start-up still ends.
      platform::log::NewConsoleLogger(platform::log::Level::kFatal)
          .Fatal()
          .Msgf("failed to generate provisional TLS cert: {}", files.error().Text());
      return;
    }
    o.tlsCertFile = files->certFile;
    o.tlsKeyFile = files->keyFile;
    if (o.logger) {
      o.logger->Warn()
          .Str("cert", o.tlsCertFile)
          .Str("key", o.tlsKeyFile)
          .Msg("Using provisional TLS certificate (for testing/development ONLY)");
    }
  };
}

}  // namespace orvex
