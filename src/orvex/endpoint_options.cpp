// The option list with which the facade builds its push endpoint.
#include <memory>

#include "orvex/device_info_tracker.h"
#include "orvex/handler_adapters.h"
#include "orvex/server.h"
#include "server/config.h"

namespace orvex {
namespace {

// The tls file name that asks for a generated certificate instead of naming one.
constexpr std::string_view kGenerateCertificate = "__generate__";

// Adds the endpoint option for the adapter of an application handler that is present.
template <class Adapter, class App, class Endpoint>
void addAdapter(std::vector<server::Option>& list, const std::shared_ptr<App>& handler, Server& facade,
                server::Option (*withHandler)(std::shared_ptr<Endpoint>)) {
  if (handler) list.push_back(withHandler(std::make_shared<Adapter>(handler, facade)));
}

}  // namespace

std::vector<server::Option> Server::endpointOptions() {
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
      server::WithDeviceInfoHandler(std::make_shared<deviceInfoHandlerWithTracker>(*this, o.deviceInfoHandler)),
  };

  addAdapter<attendanceHandlerAdapter>(list, o.attendanceHandler, *this, &server::WithAttendanceHandler);
  addAdapter<operationHandlerAdapter>(list, o.operationHandler, *this, &server::WithOperationHandler);
  addAdapter<userHandlerAdapter>(list, o.userHandler, *this, &server::WithUserHandler);
  addAdapter<fingerprintHandlerAdapter>(list, o.fingerprintHandler, *this, &server::WithFingerprintHandler);
  addAdapter<faceHandlerAdapter>(list, o.faceHandler, *this, &server::WithFaceHandler);
  addAdapter<photoHandlerAdapter>(list, o.photoHandler, *this, &server::WithPhotoHandler);
  addAdapter<attendancePhotoHandlerAdapter>(list, o.attendancePhotoHandler, *this,
                                            &server::WithAttendancePhotoHandler);
  addAdapter<bioDataHandlerAdapter>(list, o.bioDataHandler, *this, &server::WithBioDataHandler);
  addAdapter<bioPhotoHandlerAdapter>(list, o.bioPhotoHandler, *this, &server::WithBioPhotoHandler);
  addAdapter<errorLogHandlerAdapter>(list, o.errorLogHandler, *this, &server::WithErrorLogHandler);
  addAdapter<idCardHandlerAdapter>(list, o.idCardHandler, *this, &server::WithIDCardHandler);

  if (tls) logger_.Info().Str("cert", o.http.tlsCertFile).Msg("TLS configured using provided/generated files.");
  return list;
}

}  // namespace orvex
