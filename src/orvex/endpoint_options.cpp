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
  std::vector<server::Option> list{
      server::WithListenAddress(o.address),
      server::WithTimeouts(o.readTimeout, o.writeTimeout),
      server::WithLogger(logger_),
      server::WithTimeZone(o.timeZone),
      server::WithRealtime(o.realtime),
      server::WithTransInterval(o.transInterval),
      server::WithTransTimes(o.transTimes),
      server::WithTransFlag(o.transFlag),
      server::WithServerVersion(o.serverVersion),
      server::WithErrorDelay(o.errorDelay),
      server::WithDelay(o.delay),
      server::WithPushCommKey(o.pushCommKey),
      server::WithEncryption(o.encrypt),
      server::WithPingSupport(o.supportPing),
      server::WithAttPhotoBase64(o.attPhotoBase64),
      server::WithMultiBioDataSupport(o.multiBioDataSupport),
      server::WithMultiBioPhotoSupport(o.multiBioPhotoSupport),
      server::WithPushOptionsHandling(o.pushOptionsFlag),
      server::WithPushOptions(o.pushOptions),
      server::WithMaxInflightBodyBytes(o.maxInflightBodyBytes),
      server::WithMaxConnections(o.maxConnections),
      server::WithCommandProvider(commandProvider_),
      server::WithDeviceInfoHandler(devices_),
  };
  AddStampedHandlers(list, UploadStampParts{logger_, stamps_, *devices_, o});

  if (!o.tlsCertFile.empty() && !o.tlsKeyFile.empty() && o.tlsCertFile != kGenerateCertificate) {
    list.push_back(server::WithTLS(o.tlsCertFile, o.tlsKeyFile));
    logger_.Info().Str("cert", o.tlsCertFile).Msg("TLS configured using provided/generated files.");
  }
  return list;
}

}  // namespace orvex
