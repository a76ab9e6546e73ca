#include "server/config.h"

namespace server {

platform::Error Config::Validate() const {
  using platform::Error;
  if (ListenAddress.empty()) return Error::New("listen address is required");
  if (ReadTimeout <= platform::Duration::zero()) return Error::New("read timeout must be positive");
  if (WriteTimeout <= platform::Duration::zero()) return Error::New("write timeout must be positive");
  if (TimeZone < -12 || TimeZone > 14) return Error::New("timezone must be between -12 and +14 (hours offset)");
  if (TransInterval < 0) return Error::New("transmission interval must be non-negative");
  if (TLSCertFile.empty() != TLSKeyFile.empty()) {
    return Error::New("both TLSCertFile and TLSKeyFile must be provided for TLS");
  }
  return Error();
}

#define SERVER_SETTER(NAME, FIELD, TYPE) \
  Option NAME(TYPE v) {                  \
    return [v = std::move(v)](Config& c) { c.FIELD = v; }; \
  }

SERVER_SETTER(WithListenAddress, ListenAddress, std::string)
SERVER_SETTER(WithTimeZone, TimeZone, int64_t)
SERVER_SETTER(WithRealtime, Realtime, bool)
SERVER_SETTER(WithTransInterval, TransInterval, int64_t)
SERVER_SETTER(WithTransTimes, TransTimes, std::string)
SERVER_SETTER(WithTransFlag, TransFlag, std::string)
SERVER_SETTER(WithServerVersion, ServerVersion, std::string)
SERVER_SETTER(WithErrorDelay, ErrorDelay, int64_t)
SERVER_SETTER(WithDelay, Delay, int64_t)
SERVER_SETTER(WithPushCommKey, PushCommKey, std::string)
SERVER_SETTER(WithEncryption, Encrypt, bool)
SERVER_SETTER(WithPingSupport, SupportPing, bool)
SERVER_SETTER(WithAttPhotoBase64, AttPhotoBase64, bool)
SERVER_SETTER(WithMultiBioDataSupport, MultiBioDataSupport, std::string)
SERVER_SETTER(WithMultiBioPhotoSupport, MultiBioPhotoSupport, std::string)
SERVER_SETTER(WithPushOptionsHandling, PushOptionsFlag, bool)
SERVER_SETTER(WithPushOptions, PushOptions, std::string)
SERVER_SETTER(WithLogger, Logger, platform::log::Logger)
SERVER_SETTER(WithAttendanceHandler, AttendanceHandler, std::shared_ptr<AttendanceHandler>)
SERVER_SETTER(WithOperationHandler, OperationHandler, std::shared_ptr<OperationHandler>)
SERVER_SETTER(WithUserHandler, UserHandler, std::shared_ptr<UserHandler>)
SERVER_SETTER(WithFingerprintHandler, FingerprintHandler, std::shared_ptr<FingerprintHandler>)
SERVER_SETTER(WithFaceHandler, FaceHandler, std::shared_ptr<FaceHandler>)
SERVER_SETTER(WithPhotoHandler, PhotoHandler, std::shared_ptr<PhotoHandler>)
SERVER_SETTER(WithAttendancePhotoHandler, AttendancePhotoHandler, std::shared_ptr<AttendancePhotoHandler>)
SERVER_SETTER(WithDeviceInfoHandler, DeviceInfoHandler, std::shared_ptr<DeviceInfoHandler>)
SERVER_SETTER(WithCommandProvider, CommandProvider, std::shared_ptr<CommandProvider>)
SERVER_SETTER(WithBioDataHandler, BioDataHandler, std::shared_ptr<BioDataHandler>)
SERVER_SETTER(WithBioPhotoHandler, BioPhotoHandler, std::shared_ptr<BioPhotoHandler>)
SERVER_SETTER(WithErrorLogHandler, ErrorLogHandler, std::shared_ptr<ErrorLogHandler>)
SERVER_SETTER(WithIDCardHandler, IDCardHandler, std::shared_ptr<IDCardHandler>)
SERVER_SETTER(WithMaxBodyBytes, MaxBodyBytes, size_t)
SERVER_SETTER(WithMaxHeaderBytes, MaxHeaderBytes, size_t)
SERVER_SETTER(WithWorkerThreads, WorkerThreads, size_t)
SERVER_SETTER(WithIOThreads, IOThreads, size_t)

#undef SERVER_SETTER

Option WithTimeouts(platform::Duration read, platform::Duration write) {
  return [read, write](Config& c) {
    c.ReadTimeout = read;
    c.WriteTimeout = write;
  };
}

Option WithTLS(std::string certFile, std::string keyFile) {
  return [certFile = std::move(certFile), keyFile = std::move(keyFile)](Config& c) {
    c.TLSCertFile = certFile;
    c.TLSKeyFile = keyFile;
  };
}

}  // namespace server
