// The option list with which the facade builds its push endpoint.
#include <memory>

#include "orvex/handlers.h"
#include "orvex/server.h"
#include "server/config.h"

namespace orvex {
namespace {

// The tls file name that asks for a generated certificate instead of naming one.
constexpr std::string_view kGenerateCertificate = "__generate__";

}  // namespace

std::vector<server::Option> Server::EndpointOptions() {
  const orvexBuildOptions& o = options_;
  // TLS files reach the endpoint only as a pair that names real files.
  platform::http::ServerOptions http = o.http;
  const bool tls = !http.tlsCertFile.empty() && !http.tlsKeyFile.empty() && http.tlsCertFile != kGenerateCertificate;
  if (!tls) {
    http.tlsCertFile.clear();
    http.tlsKeyFile.clear();
  }
  std::vector<server::Option> list{
      server::WithHTTPOptions(std::move(http)),
      server::WithRegistrationOptions(o.registration),
      server::WithLogger(logger_),
      server::WithCommandProvider(commandProvider_),
      server::WithDeviceInfoHandler(devices_),
  };
  if (registrations_) list.push_back(server::WithRegistrationBook(registrations_));
  AddStampedHandlers(list, UploadStampParts{logger_, stamps_, *devices_, o});

  if (tls) logger_.Info().Str("cert", o.http.tlsCertFile).Msg("TLS configured using provided/generated files.");
  return list;
}

}  // namespace orvex
