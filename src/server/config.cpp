/*
 * Supplies the default HTTP settings, the check of a finished Config and the option functions. An
 * option function does not touch a Config itself: it captures its value and returns a callable
 * that stores it once applied. Options therefore take effect in the order of application, and the
 * last one to write a field wins. They store values unchecked, so range and pairing rules hold
 * only after Validate has returned an empty error.
 */
#include "server/config.h"

#include "platform/base/option.h"

namespace server {

platform::http::ServerOptions DefaultHTTPOptions() {
  platform::http::ServerOptions o;
  o.listenAddress = ":8081";
  return o;
}

platform::Error Config::Validate() const {
  using platform::Error;
  // Only an empty address is caught; its form is not examined here.
  if (HTTP.listenAddress.empty()) return Error::New("listen address is required");
  // Zero is rejected as well, so it cannot be used to mean "no time-out".
  if (HTTP.readTimeout <= platform::Duration::zero()) return Error::New("read timeout must be positive");
  if (HTTP.writeTimeout <= platform::Duration::zero()) return Error::New("write timeout must be positive");
  // Both ends are allowed: -12 and 14 pass, -13 and 15 fail.
  if (Registration.TimeZone < -12 || Registration.TimeZone > 14) {
    return Error::New("timezone must be between -12 and +14 (hours offset)");
  }
  if (Registration.TransInterval < 0) return Error::New("transmission interval must be non-negative");
  // True when exactly one of the two is set. A certificate without a key compares false with true
  // and fails; both empty or both set pass.
  if (HTTP.tlsCertFile.empty() != HTTP.tlsKeyFile.empty()) {
    return Error::New("both TLSCertFile and TLSKeyFile must be provided for TLS");
  }
  // An empty Error means success; it tests as false.
  return Error();
}

using platform::SetField;
using R = protocol::RegistrationOptions;
using H = platform::http::ServerOptions;
// Member pointers naming the record within Config; together with a field pointer such as
// &H::listenAddress they give SetField the path to a nested setting.
constexpr auto kHTTP = &Config::HTTP;
constexpr auto kTerminal = &Config::Registration;

Option WithListenAddress(std::string address) { return SetField(kHTTP, &H::listenAddress, std::move(address)); }
// Written as a lambda because one option sets two fields.
Option WithTimeouts(platform::Duration read, platform::Duration write) {
  return [read, write](Config& c) {
    c.HTTP.readTimeout = read;
    c.HTTP.writeTimeout = write;
  };
}
Option WithTLS(std::string certFile, std::string keyFile) {
  // The strings are copied into the Config rather than moved out of the captures, so the same
  // option can be applied to more than one Config.
  return [certFile = std::move(certFile), keyFile = std::move(keyFile)](Config& c) {
    c.HTTP.tlsCertFile = certFile;
    c.HTTP.tlsKeyFile = keyFile;
  };
}
Option WithMaxBodyBytes(size_t n) { return SetField(kHTTP, &H::maxBodyBytes, n); }
Option WithMaxHeaderBytes(size_t n) { return SetField(kHTTP, &H::maxHeaderBytes, n); }
Option WithWorkerThreads(size_t n) { return SetField(kHTTP, &H::workerThreads, n); }
Option WithIOThreads(size_t n) { return SetField(kHTTP, &H::ioThreads, n); }
Option WithMaxInflightBodyBytes(uint64_t n) { return SetField(kHTTP, &H::maxInflightBodyBytes, n); }
Option WithMaxConnections(size_t n) { return SetField(kHTTP, &H::maxConnections, n); }
// Replaces the whole HTTP record, including what earlier options such as WithTimeouts set. Apply
// it before the options for single fields.
Option WithHTTPOptions(platform::http::ServerOptions options) { return SetField(&Config::HTTP, std::move(options)); }

// Whole hours; a value such as 15 is stored here and refused only by Validate.
Option WithTimeZone(int64_t hours) { return SetField(kTerminal, &R::TimeZone, hours); }
Option WithRealtime(bool on) { return SetField(kTerminal, &R::Realtime, on); }
Option WithTransInterval(int64_t n) { return SetField(kTerminal, &R::TransInterval, n); }
Option WithTransTimes(std::string text) { return SetField(kTerminal, &R::TransTimes, std::move(text)); }
Option WithTransFlag(std::string text) { return SetField(kTerminal, &R::TransFlag, std::move(text)); }
Option WithServerVersion(std::string text) { return SetField(kTerminal, &R::ServerVersion, std::move(text)); }
Option WithErrorDelay(int64_t n) { return SetField(kTerminal, &R::ErrorDelay, n); }
Option WithDelay(int64_t n) { return SetField(kTerminal, &R::Delay, n); }
// An empty key switches off the key check at registration, and with it the recording of
// registrations in handleInitialRegistration.
Option WithPushCommKey(std::string key) { return SetField(kTerminal, &R::PushCommKey, std::move(key)); }
Option WithEncryption(bool on) { return SetField(kTerminal, &R::Encrypt, on); }
Option WithPingSupport(bool on) { return SetField(kTerminal, &R::SupportPing, on); }
Option WithAttPhotoBase64(bool on) { return SetField(kTerminal, &R::AttPhotoBase64, on); }
Option WithMultiBioDataSupport(std::string text) {
  return SetField(kTerminal, &R::MultiBioDataSupport, std::move(text));
}
Option WithMultiBioPhotoSupport(std::string text) {
  return SetField(kTerminal, &R::MultiBioPhotoSupport, std::move(text));
}
// Sets only the flag; the options text is a separate field, set by WithPushOptions.
Option WithPushOptionsHandling(bool on) { return SetField(kTerminal, &R::PushOptionsFlag, on); }
Option WithPushOptions(std::string text) { return SetField(kTerminal, &R::PushOptions, std::move(text)); }
// Replaces everything set before in Registration, the communication key included, so it too
// belongs ahead of the single-field options.
Option WithRegistrationOptions(protocol::RegistrationOptions options) {
  return SetField(&Config::Registration, std::move(options));
}

Option WithRegistrationBook(std::shared_ptr<RegistrationBook> book) {
  // The guard is created when this function is called, not when the option is applied.
  return SetField(&Config::Registrations, std::make_shared<RegistrationGuard>(std::move(book)));
}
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
// Without this handler registrations are answered with fresh stamps, and neither polls nor command
// replies queue an INFO command.
Option WithDeviceInfoHandler(std::shared_ptr<DeviceInfoHandler> h) {
  return SetField(&Config::DeviceInfoHandler, std::move(h));
}
// Without a provider polls are answered "OK", and command replies are parsed and counted but
// handed to nobody.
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

}  // namespace server
