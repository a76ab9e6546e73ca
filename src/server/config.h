#pragma once
// The push endpoint's settings, the option functions that change them, and their
// validation. A Config is fixed once the endpoint is built.
// Thread-safety: a Config is a plain value; share it only for reading.
#include <functional>
#include <memory>
#include <string>

#include "platform/base/duration.h"
#include "platform/base/error.h"
#include "platform/http/server.h"
#include "platform/log/logger.h"
#include "protocol/registration.h"
#include "server/handlers.h"
#include "server/registration_guard.h"

namespace server {

// The endpoint's HTTP settings before any option: the HTTP layer's defaults (time-outs of
// 30 s, the read time-out also bounding an idle keep-alive connection; body and header
// limits; threads) with the listen address ":8081". The facade starts from these too.
platform::http::ServerOptions DefaultHTTPOptions();

struct Config {
  // Address (host:port; an empty host means every interface), read and write time-outs,
  // TLS files (TLS is used when both are set), limits and threads of the HTTP layer. Its
  // logger is replaced by Logger.
  platform::http::ServerOptions HTTP = DefaultHTTPOptions();
  // What the terminals are told when they register, and the communication key they must
  // present (compared in constant time, never logged).
  protocol::RegistrationOptions Registration;

  std::shared_ptr<server::AttendanceHandler> AttendanceHandler;
  std::shared_ptr<server::OperationHandler> OperationHandler;
  std::shared_ptr<server::UserHandler> UserHandler;
  std::shared_ptr<server::FingerprintHandler> FingerprintHandler;
  std::shared_ptr<server::FaceHandler> FaceHandler;
  std::shared_ptr<server::PhotoHandler> PhotoHandler;
  std::shared_ptr<server::AttendancePhotoHandler> AttendancePhotoHandler;
  std::shared_ptr<server::DeviceInfoHandler> DeviceInfoHandler;
  std::shared_ptr<server::CommandProvider> CommandProvider;
  std::shared_ptr<server::BioDataHandler> BioDataHandler;
  std::shared_ptr<server::BioPhotoHandler> BioPhotoHandler;
  std::shared_ptr<server::ErrorLogHandler> ErrorLogHandler;
  std::shared_ptr<server::IDCardHandler> IDCardHandler;

  platform::log::Logger Logger = platform::log::NewConsoleLogger(platform::log::Level::kInfo);

  // Under Registration.PushCommKey: the terminals that registered with it and from where.
  // NewServer makes one over an InMemoryRegistrationBook when a key is set and none was
  // given.
  std::shared_ptr<RegistrationGuard> Registrations;

  // The first rule that fails, in order: listen address, read and write time-outs,
  // time zone, transmission interval, TLS files given in pairs.
  platform::Error Validate() const;
};

using Option = std::function<void(Config&)>;

Option WithListenAddress(std::string address);
Option WithTimeouts(platform::Duration read, platform::Duration write);
Option WithTLS(std::string certFile, std::string keyFile);
Option WithTimeZone(int64_t hours);
Option WithRealtime(bool on);
Option WithTransInterval(int64_t n);
Option WithTransTimes(std::string text);
Option WithTransFlag(std::string text);
Option WithServerVersion(std::string text);
Option WithErrorDelay(int64_t n);
Option WithDelay(int64_t n);
Option WithPushCommKey(std::string key);
// Where registrations under PushCommKey are kept (in memory when not given).
Option WithRegistrationBook(std::shared_ptr<RegistrationBook> book);
Option WithEncryption(bool on);
Option WithPingSupport(bool on);
Option WithAttPhotoBase64(bool on);
Option WithMultiBioDataSupport(std::string text);
Option WithMultiBioPhotoSupport(std::string text);
Option WithPushOptionsHandling(bool on);
Option WithPushOptions(std::string text);
Option WithLogger(platform::log::Logger logger);
Option WithAttendanceHandler(std::shared_ptr<AttendanceHandler> h);
Option WithOperationHandler(std::shared_ptr<OperationHandler> h);
Option WithUserHandler(std::shared_ptr<UserHandler> h);
Option WithFingerprintHandler(std::shared_ptr<FingerprintHandler> h);
Option WithFaceHandler(std::shared_ptr<FaceHandler> h);
Option WithPhotoHandler(std::shared_ptr<PhotoHandler> h);
Option WithAttendancePhotoHandler(std::shared_ptr<AttendancePhotoHandler> h);
Option WithDeviceInfoHandler(std::shared_ptr<DeviceInfoHandler> h);
Option WithCommandProvider(std::shared_ptr<CommandProvider> h);
Option WithBioDataHandler(std::shared_ptr<BioDataHandler> h);
Option WithBioPhotoHandler(std::shared_ptr<BioPhotoHandler> h);
Option WithErrorLogHandler(std::shared_ptr<ErrorLogHandler> h);
Option WithIDCardHandler(std::shared_ptr<IDCardHandler> h);
Option WithMaxBodyBytes(size_t n);  // larger bodies are answered 413, never buffered
Option WithMaxHeaderBytes(size_t n);
Option WithWorkerThreads(size_t n);  // pool for uploads, whose handlers may block
Option WithIOThreads(size_t n);      // 0: the number of cores
// Bound on the request bodies held at once by all connections (503 with Retry-After
// beyond it); 0: the HTTP layer's default (256 MiB).
Option WithMaxInflightBodyBytes(uint64_t n);
// Connections served at once; at the cap the least recently active idle one makes room.
// 0: derived from the descriptor limit by the HTTP layer.
Option WithMaxConnections(size_t n);
// The whole records, as the facade holds them: every HTTP setting but the logger, and
// everything the terminals are told.
Option WithHTTPOptions(platform::http::ServerOptions options);
Option WithRegistrationOptions(protocol::RegistrationOptions options);

}  // namespace server
