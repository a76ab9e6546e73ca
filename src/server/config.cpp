#include "server/config.h"

#include "platform/base/option.h"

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

using platform::SetField;

Option WithListenAddress(std::string address) { return SetField(&Config::ListenAddress, std::move(address)); }
Option WithTimeZone(int64_t hours) { return SetField(&Config::TimeZone, hours); }
Option WithRealtime(bool on) { return SetField(&Config::Realtime, on); }
Option WithTransInterval(int64_t n) { return SetField(&Config::TransInterval, n); }
Option WithTransTimes(std::string text) { return SetField(&Config::TransTimes, std::move(text)); }
Option WithTransFlag(std::string text) { return SetField(&Config::TransFlag, std::move(text)); }
Option WithServerVersion(std::string text) { return SetField(&Config::ServerVersion, std::move(text)); }
Option WithErrorDelay(int64_t n) { return SetField(&Config::ErrorDelay, n); }
Option WithDelay(int64_t n) { return SetField(&Config::Delay, n); }
Option WithPushCommKey(std::string key) { return SetField(&Config::PushCommKey, std::move(key)); }
Option WithRegistrationBook(std::shared_ptr<RegistrationBook> book) {
  return SetField(&Config::Registrations, std::make_shared<RegistrationGuard>(std::move(book)));
}
Option WithEncryption(bool on) { return SetField(&Config::Encrypt, on); }
Option WithPingSupport(bool on) { return SetField(&Config::SupportPing, on); }
Option WithAttPhotoBase64(bool on) { return SetField(&Config::AttPhotoBase64, on); }
Option WithMultiBioDataSupport(std::string text) { return SetField(&Config::MultiBioDataSupport, std::move(text)); }
Option WithMultiBioPhotoSupport(std::string text) { return SetField(&Config::MultiBioPhotoSupport, std::move(text)); }
Option WithPushOptionsHandling(bool on) { return SetField(&Config::PushOptionsFlag, on); }
Option WithPushOptions(std::string text) { return SetField(&Config::PushOptions, std::move(text)); }
Option WithLogger(platform::log::Logger logger) { return SetField(&Config::Logger, std::move(logger)); }
Option WithAttendanceHandler(std::shared_ptr<AttendanceHandler> h) {
  return SetField(&Config::AttendanceHandler, std::move(h));
}
Option WithOperationHandler(std::shared_ptr<OperationHandler> h) {
  return SetField(&Config::OperationHandler, std::move(h));
}
Option WithUserHandler(std::shared_ptr<UserHandler> h) { return SetField(&Config::UserHandler, std::move(h)); }
Option WithFingerprintHandler(std::shared_ptr<FingerprintHandler> h) {
  return SetField(&Config::FingerprintHandler, std::move(h));
}
Option WithFaceHandler(std::shared_ptr<FaceHandler> h) { return SetField(&Config::FaceHandler, std::move(h)); }
Option WithPhotoHandler(std::shared_ptr<PhotoHandler> h) { return SetField(&Config::PhotoHandler, std::move(h)); }
Option WithAttendancePhotoHandler(std::shared_ptr<AttendancePhotoHandler> h) {
  return SetField(&Config::AttendancePhotoHandler, std::move(h));
}
Option WithDeviceInfoHandler(std::shared_ptr<DeviceInfoHandler> h) {
  return SetField(&Config::DeviceInfoHandler, std::move(h));
}
Option WithCommandProvider(std::shared_ptr<CommandProvider> h) {
  return SetField(&Config::CommandProvider, std::move(h));
}
Option WithBioDataHandler(std::shared_ptr<BioDataHandler> h) { return SetField(&Config::BioDataHandler, std::move(h)); }
Option WithBioPhotoHandler(std::shared_ptr<BioPhotoHandler> h) {
  return SetField(&Config::BioPhotoHandler, std::move(h));
}
Option WithErrorLogHandler(std::shared_ptr<ErrorLogHandler> h) {
  return SetField(&Config::ErrorLogHandler, std::move(h));
}
Option WithIDCardHandler(std::shared_ptr<IDCardHandler> h) { return SetField(&Config::IDCardHandler, std::move(h)); }
Option WithMaxBodyBytes(size_t n) { return SetField(&Config::MaxBodyBytes, n); }
Option WithMaxHeaderBytes(size_t n) { return SetField(&Config::MaxHeaderBytes, n); }
Option WithWorkerThreads(size_t n) { return SetField(&Config::WorkerThreads, n); }
Option WithIOThreads(size_t n) { return SetField(&Config::IOThreads, n); }
Option WithMaxInflightBodyBytes(uint64_t n) { return SetField(&Config::MaxInflightBodyBytes, n); }
Option WithMaxConnections(size_t n) { return SetField(&Config::MaxConnections, n); }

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
