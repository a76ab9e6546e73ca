/*
 * Builds the option functions that fill an orvexBuildOptions. Calling one only captures its value
 * in a closure; the build options change when that closure is applied later. Most go through
 * SetField with a member pointer, while those that set two fields or a field of a nested struct
 * use a lambda. Values are stored as given except the activity timeout, which is raised to its
 * minimum. WithProvisionalTLS also reads the logger already set, so its place in the option list
 * matters.
 */
#include "orvex/options.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/base/option.h"
#include "server/provisional_cert.h"

namespace orvex {

using platform::SetField;
using H = platform::http::ServerOptions;
using R = protocol::RegistrationOptions;
// First step of a two-step path into the build options: with kHTTP and &H::maxConnections, a value
// of 100 ends up in o.http.maxConnections.
constexpr auto kHTTP = &orvexBuildOptions::http;
// The same first step for the fields of the registration settings.
constexpr auto kTerminal = &orvexBuildOptions::registration;

namespace {

// Uses the error_code overload, so a missing temporary directory comes back as an error result
// instead of an exception. With a temporary directory of /tmp the target is /tmp/orvex_certs, the
// same path on each call.
platform::Result<server::CertFiles> generateInTempDir(const std::vector<std::string>& hostnames) {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return platform::Errorf("failed to find the temporary directory: {}", ec.message());
  return server::GenerateProvisionalCert((tmp / "orvex_certs").string(), hostnames);
}

}  // namespace

Option WithAddress(std::string addr) { return SetField(kHTTP, &H::listenAddress, std::move(addr)); }
// Replaces both time-outs together; to change just one, the caller must pass the other's current
// value again.
Option WithTimeouts(platform::Duration read, platform::Duration write) {
  return [read, write](orvexBuildOptions& o) {
    o.http.readTimeout = read;
    o.http.writeTimeout = write;
  };
}
Option WithMaxInflightBodyBytes(uint64_t bytes) {
  return SetField(kHTTP, &H::maxInflightBodyBytes, bytes);
}
Option WithMaxConnections(size_t n) { return SetField(kHTTP, &H::maxConnections, n); }

Option WithTimeZone(int64_t tz) { return SetField(kTerminal, &R::TimeZone, tz); }
Option WithRealtime(bool enabled) { return SetField(kTerminal, &R::Realtime, enabled); }
Option WithTransInterval(int64_t interval) { return SetField(kTerminal, &R::TransInterval, interval); }
Option WithTransTimes(std::string times) { return SetField(kTerminal, &R::TransTimes, std::move(times)); }
Option WithTransFlag(std::string flag) { return SetField(kTerminal, &R::TransFlag, std::move(flag)); }
Option WithServerVersion(std::string version) { return SetField(kTerminal, &R::ServerVersion, std::move(version)); }
Option WithPushCommKey(std::string key) { return SetField(kTerminal, &R::PushCommKey, std::move(key)); }
Option WithPingSupport(bool enabled) { return SetField(kTerminal, &R::SupportPing, enabled); }
Option WithAttPhotoBase64(bool enabled) { return SetField(kTerminal, &R::AttPhotoBase64, enabled); }
// Fills the optional logger, which WithProvisionalTLS tests when it is applied.
Option WithLogger(platform::log::Logger logger) { return SetField(&orvexBuildOptions::logger, std::move(logger)); }
// The minimum is applied when the option is made: 10 s is stored as 15 s, 90 s stays 90 s, and
// zero or a negative value also becomes 15 s.
Option WithDeviceActivityTimeout(platform::Duration timeout) {
  return SetField(&orvexBuildOptions::deviceActivityTimeout, std::max(timeout, kMinDeviceActivityTimeout));
}
// Unlike the activity timeout, a short interval is stored unchanged: 1 s stays 1 s in the build
// options.
Option WithDeviceCheckInterval(platform::Duration interval) {
  return SetField(&orvexBuildOptions::deviceCheckInterval, interval);
}
// The clock must not be null: advanceStamp calls Now() through it without a check for kinds
// stamped with the server's time.
Option WithClock(std::shared_ptr<const platform::Clock> clock) {
  return SetField(&orvexBuildOptions::clock, std::move(clock));
}
// Writes one member of the nested limits, so a retention set by another option is kept, whichever
// comes first.
Option WithMaxQueuedCommands(size_t n) {
  return [n](orvexBuildOptions& o) { o.commandQueue.maxQueuedCommands = n; };
}
Option WithCommandStatusRetention(platform::Duration retention) {
  return [retention](orvexBuildOptions& o) { o.commandQueue.statusRetention = retention; };
}
Option WithStampJournal(std::shared_ptr<StampJournal> journal) {
  return SetField(&orvexBuildOptions::stampJournal, std::move(journal));
}
Option WithCommandJournal(std::shared_ptr<CommandJournal> journal) {
  return SetField(&orvexBuildOptions::commandJournal, std::move(journal));
}
Option WithRegistrationJournal(std::shared_ptr<server::RegistrationJournal> journal) {
  return SetField(&orvexBuildOptions::registrationJournal, std::move(journal));
}

// A null handler is the same as not setting one: addStamped finds the field empty and leaves the
// endpoint slot unset. This holds for each handler that has a row in kUploadKinds.
Option WithAttendanceHandler(std::shared_ptr<AttendanceHandler> h) {
  return SetField(&orvexBuildOptions::attendanceHandler, std::move(h));
}
Option WithOperationHandler(std::shared_ptr<OperationHandler> h) {
  return SetField(&orvexBuildOptions::operationHandler, std::move(h));
}
Option WithUserHandler(std::shared_ptr<UserHandler> h) {
  return SetField(&orvexBuildOptions::userHandler, std::move(h));
}
Option WithFingerprintHandler(std::shared_ptr<FingerprintHandler> h) {
  return SetField(&orvexBuildOptions::fingerprintHandler, std::move(h));
}
Option WithFaceHandler(std::shared_ptr<FaceHandler> h) {
  return SetField(&orvexBuildOptions::faceHandler, std::move(h));
}
Option WithPhotoHandler(std::shared_ptr<PhotoHandler> h) {
  return SetField(&orvexBuildOptions::photoHandler, std::move(h));
}
// This interface takes both text records and raw images, so it gets the decorator that also
// overrides HandleBinaryPhoto.
Option WithAttendancePhotoHandler(std::shared_ptr<AttendancePhotoHandler> h) {
  return SetField(&orvexBuildOptions::attendancePhotoHandler, std::move(h));
}
// This handler has no row in kUploadKinds, so AddStampedHandlers does not wrap it and it moves no
// upload stamp.
Option WithDeviceInfoHandler(std::shared_ptr<DeviceInfoHandler> h) {
  return SetField(&orvexBuildOptions::deviceInfoHandler, std::move(h));
}
Option WithBioDataHandler(std::shared_ptr<BioDataHandler> h) {
  return SetField(&orvexBuildOptions::bioDataHandler, std::move(h));
}
Option WithBioPhotoHandler(std::shared_ptr<BioPhotoHandler> h) {
  return SetField(&orvexBuildOptions::bioPhotoHandler, std::move(h));
}
Option WithErrorLogHandler(std::shared_ptr<ErrorLogHandler> h) {
  return SetField(&orvexBuildOptions::errorLogHandler, std::move(h));
}
Option WithIDCardHandler(std::shared_ptr<IDCardHandler> h) {
  return SetField(&orvexBuildOptions::idCardHandler, std::move(h));
}
Option WithCommandProvider(std::shared_ptr<CommandProvider> provider) {
  return SetField(&orvexBuildOptions::commandProvider, std::move(provider));
}

Option WithOnDeviceConnect(DeviceCallback fn) { return SetField(&orvexBuildOptions::onDeviceConnect, std::move(fn)); }
Option WithOnDeviceDisconnect(DeviceCallback fn) {
  return SetField(&orvexBuildOptions::onDeviceDisconnect, std::move(fn));
}
Option WithOnCommandSent(CommandSentCallback fn) { return SetField(&orvexBuildOptions::onCommandSent, std::move(fn)); }
Option WithOnCommandResponse(CommandResponseCallback fn) {
  return SetField(&orvexBuildOptions::onCommandResponse, std::move(fn));
}
// The stamp decorator starts this callback, and a decorator exists only around a handler, so there
// it takes effect only if WithAttendanceHandler is used too. An empty function counts as not set.
// The same goes for the other data callbacks below.
Option WithOnAttendanceData(DataCallback<model::AttendanceRecord> fn) {
  return SetField(&orvexBuildOptions::onAttendanceData, std::move(fn));
}
Option WithOnOperationData(DataCallback<model::OperationLog> fn) {
  return SetField(&orvexBuildOptions::onOperationData, std::move(fn));
}
Option WithOnUserData(DataCallback<model::User> fn) { return SetField(&orvexBuildOptions::onUserData, std::move(fn)); }
Option WithOnFingerprintData(DataCallback<model::Fingerprint> fn) {
  return SetField(&orvexBuildOptions::onFingerprintData, std::move(fn));
}
Option WithOnFaceData(DataCallback<model::Face> fn) { return SetField(&orvexBuildOptions::onFaceData, std::move(fn)); }
Option WithOnUserPhotoData(DataCallback<model::UserPhoto> fn) {
  return SetField(&orvexBuildOptions::onUserPhotoData, std::move(fn));
}
// Serves both upload paths of attendance photos. For a raw image the vector holds a single record
// in which only PIN, FileName and Size have been filled in.
Option WithOnAttendancePhotoData(DataCallback<model::AttendancePhoto> fn) {
  return SetField(&orvexBuildOptions::onAttendancePhotoData, std::move(fn));
}
Option WithOnBioData(DataCallback<model::BioData> fn) { return SetField(&orvexBuildOptions::onBioData, std::move(fn)); }
Option WithOnBioPhotoData(DataCallback<model::BioPhoto> fn) {
  return SetField(&orvexBuildOptions::onBioPhotoData, std::move(fn));
}
Option WithOnErrorLogData(DataCallback<model::ErrorLog> fn) {
  return SetField(&orvexBuildOptions::onErrorLogData, std::move(fn));
}
Option WithOnIDCardData(DataCallback<model::IDCard> fn) {
  return SetField(&orvexBuildOptions::onIDCardData, std::move(fn));
}

// The closure assigns copies and leaves its captured strings intact, so the same option can be
// applied to more than one set of build options.
Option WithTLSFiles(std::string certFile, std::string keyFile) {
  return [certFile = std::move(certFile), keyFile = std::move(keyFile)](orvexBuildOptions& o) {
    o.http.tlsCertFile = certFile;
    o.http.tlsKeyFile = keyFile;
  };
}

// The only option that does work (key and certificate generation) and the only one that
// can end the process.
Option WithProvisionalTLS(std::vector<std::string> hostnames) {
  // Key generation happens when the option is applied, not when it is made. It writes the same two
  // fields as WithTLSFiles, so the later of the two decides the files; a later WithTLSFiles does
  // not prevent the generation, or the end of the process if it fails.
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
      // Keeps the failed result from being dereferenced below, and leaves the TLS fields as they
      // were.
      return;
    }
    o.http.tlsCertFile = files->certFile;
    o.http.tlsKeyFile = files->keyFile;
    // Without a logger the certificate is used all the same, just with no warning. The paths
    // logged are read back from the options, so this must follow the assignments.
    if (o.logger) {
      o.logger->Warn()
          .Str("cert", o.http.tlsCertFile)
          .Str("key", o.http.tlsKeyFile)
          .Msg("Using provisional TLS certificate (for testing/development ONLY)");
    }
  };
}

}  // namespace orvex
