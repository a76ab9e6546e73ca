#pragma once
// The facade's build options and the option functions that set them. NewServer starts
// from the defaults below and applies the options in the order given; a later option
// overrides an earlier one. The endpoint validates the values when the facade builds it;
// the facade itself only raises the activity timeout to its minimum.
//
// Event callbacks run on background tasks of their own, never under the facade's lock and
// never on the request thread; the device and records they receive are shared and must
// only be read.
//
// Thread-safety: options are applied on the constructing thread; the build options are
// read-only once the facade is built.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"
#include "orvex/command_journal.h"
#include "orvex/stamp_journal.h"
#include "platform/base/duration.h"
#include "platform/base/time.h"
#include "platform/http/server.h"
#include "platform/log/logger.h"
#include "protocol/registration.h"
#include "server/config.h"
#include "server/handlers.h"
#include "server/registration_journal.h"

namespace orvex {

using namespace std::chrono_literals;

// The application's handlers are the push endpoint's own interfaces (server/handlers.h):
// the facade wraps each in its stamp decorator (orvex/handlers.h) and the device tracker.
using server::AttendanceHandler;
using server::AttendancePhotoHandler;
using server::BioDataHandler;
using server::BioPhotoHandler;
using server::DeviceInfoHandler;
using server::ErrorLogHandler;
using server::FaceHandler;
using server::FingerprintHandler;
using server::IDCardHandler;
using server::OperationHandler;
using server::PhotoHandler;
using server::UserHandler;

// A command source that the application may bring instead of the facade's own queue;
// the facade wraps it for the endpoint (command_provider_adapter.h). Called from many
// request threads at once.
class CommandProvider {
 public:
  virtual ~CommandProvider() = default;
  virtual std::vector<model::Command> GetCommands(const platform::Context& ctx, const std::string& serialNumber) = 0;
  virtual platform::Error QueueCommand(const platform::Context& ctx, const std::string& serialNumber,
                                       const model::Command& command) = 0;
};

class Device;
using DevicePtr = std::shared_ptr<Device>;

using DeviceCallback = std::function<void(const DevicePtr& device)>;
using CommandSentCallback = std::function<void(const DevicePtr& device, const model::Command& command)>;
using CommandResponseCallback = std::function<void(const DevicePtr& device, const model::CommandResponse& reply)>;
template <class Record>
using DataCallback = std::function<void(const DevicePtr& device, const std::vector<Record>& records)>;

// Smallest values the connection tracker uses, whatever is configured.
inline constexpr platform::Duration kMinDeviceCheckInterval = 5s;
inline constexpr platform::Duration kMinDeviceActivityTimeout = 15s;

// The limits of the in-memory command queue.
struct CommandQueueLimits {
  size_t maxQueuedCommands = 10'000;         // pending per terminal (at least 1)
  platform::Duration statusRetention = 24h;  // after a status's last change (at least 1 s)
};

struct orvexBuildOptions {
  // What the endpoint listens on: address, time-outs, TLS files, limits, with the
  // endpoint's defaults. A certificate file "__generate__" leaves TLS off at the endpoint,
  // and so does a certificate or key file given alone.
  platform::http::ServerOptions http = server::DefaultHTTPOptions();
  // What the terminals are told when they register, handed to the endpoint whole.
  protocol::RegistrationOptions registration;

  std::shared_ptr<AttendanceHandler> attendanceHandler;
  std::shared_ptr<OperationHandler> operationHandler;
  std::shared_ptr<UserHandler> userHandler;
  std::shared_ptr<FingerprintHandler> fingerprintHandler;
  std::shared_ptr<FaceHandler> faceHandler;
  std::shared_ptr<PhotoHandler> photoHandler;
  std::shared_ptr<AttendancePhotoHandler> attendancePhotoHandler;
  std::shared_ptr<DeviceInfoHandler> deviceInfoHandler;
  std::shared_ptr<CommandProvider> commandProvider;
  std::shared_ptr<BioDataHandler> bioDataHandler;
  std::shared_ptr<BioPhotoHandler> bioPhotoHandler;
  std::shared_ptr<ErrorLogHandler> errorLogHandler;
  std::shared_ptr<IDCardHandler> idCardHandler;

  // Absent: NewServer makes a coloured console logger at info level.
  std::optional<platform::log::Logger> logger;

  DeviceCallback onDeviceConnect;
  DeviceCallback onDeviceDisconnect;
  CommandSentCallback onCommandSent;
  CommandResponseCallback onCommandResponse;
  DataCallback<model::AttendanceRecord> onAttendanceData;
  DataCallback<model::OperationLog> onOperationData;
  DataCallback<model::User> onUserData;
  DataCallback<model::Fingerprint> onFingerprintData;
  DataCallback<model::Face> onFaceData;
  DataCallback<model::UserPhoto> onUserPhotoData;
  DataCallback<model::AttendancePhoto> onAttendancePhotoData;
  DataCallback<model::BioData> onBioData;
  DataCallback<model::BioPhoto> onBioPhotoData;
  DataCallback<model::ErrorLog> onErrorLogData;
  DataCallback<model::IDCard> onIDCardData;

  platform::Duration deviceCheckInterval = 30s;    // used with a minimum of 5 s
  platform::Duration deviceActivityTimeout = 90s;  // used with a minimum of 15 s

  CommandQueueLimits commandQueue;  // ignored with an application provider

  // Where the facade keeps the state that must outlive the process; each absent one keeps
  // its part in memory only. The facade restores from them when it is built.
  std::shared_ptr<StampJournal> stampJournal;        // the upload stamps
  std::shared_ptr<CommandJournal> commandJournal;    // queue, statuses, ID counter (not with an application provider)
  std::shared_ptr<server::RegistrationJournal> registrationJournal;  // used only with a communication key
  // The source of "now" for device tracking, command times, server-time stamps and the
  // command-ID counter's start.
  std::shared_ptr<const platform::Clock> clock = platform::SystemClock();
};

using Option = std::function<void(orvexBuildOptions&)>;

Option WithAddress(std::string addr);
Option WithTimeouts(platform::Duration read, platform::Duration write);
Option WithTimeZone(int64_t tz);
Option WithRealtime(bool enabled);
Option WithTransInterval(int64_t interval);
Option WithTransTimes(std::string times);
Option WithTransFlag(std::string flag);
Option WithServerVersion(std::string version);
Option WithPushCommKey(std::string key);
Option WithPingSupport(bool enabled);
Option WithAttPhotoBase64(bool enabled);
Option WithLogger(platform::log::Logger logger);
// Bound on the request bodies the endpoint holds at once; 0: the default (256 MiB).
Option WithMaxInflightBodyBytes(uint64_t bytes);
// Connections the endpoint serves at once; 0: derived from the descriptor limit.
Option WithMaxConnections(size_t n);
// Stores the timeout, raising a value below 15 s to 15 s.
Option WithDeviceActivityTimeout(platform::Duration timeout);
// Stores the interval of the disconnect check (the tracker uses at least 5 s).
Option WithDeviceCheckInterval(platform::Duration interval);
Option WithClock(std::shared_ptr<const platform::Clock> clock);
// Limits of the in-memory command queue: at most n pending commands per terminal (the
// oldest is dropped as failed to make room), and statuses kept for `retention` after their
// last change.
Option WithMaxQueuedCommands(size_t n);
Option WithCommandStatusRetention(platform::Duration retention);
// Journals of the facade's state (above); the command-ID counter then starts at least at
// the highest ID the command journal has stored.
Option WithStampJournal(std::shared_ptr<StampJournal> journal);
Option WithCommandJournal(std::shared_ptr<CommandJournal> journal);
Option WithRegistrationJournal(std::shared_ptr<server::RegistrationJournal> journal);

// Generates a self-signed certificate for the host names in "orvex_certs" under the
// system's temporary directory and uses it for TLS. Failure ends the process: on the
// logger set so far (pass WithLogger before this option) at fatal level "Failed to
// generate provisional TLS certificate", or without one with "failed to generate
// provisional TLS cert: %v".
Option WithProvisionalTLS(std::vector<std::string> hostnames);
// TLS from these PEM files (a certificate or chain, and its key).
Option WithTLSFiles(std::string certFile, std::string keyFile);

Option WithAttendanceHandler(std::shared_ptr<AttendanceHandler> h);
Option WithOperationHandler(std::shared_ptr<OperationHandler> h);
Option WithUserHandler(std::shared_ptr<UserHandler> h);
Option WithFingerprintHandler(std::shared_ptr<FingerprintHandler> h);
Option WithFaceHandler(std::shared_ptr<FaceHandler> h);
Option WithPhotoHandler(std::shared_ptr<PhotoHandler> h);
Option WithAttendancePhotoHandler(std::shared_ptr<AttendancePhotoHandler> h);
Option WithDeviceInfoHandler(std::shared_ptr<DeviceInfoHandler> h);
Option WithBioDataHandler(std::shared_ptr<BioDataHandler> h);
Option WithBioPhotoHandler(std::shared_ptr<BioPhotoHandler> h);
Option WithErrorLogHandler(std::shared_ptr<ErrorLogHandler> h);
Option WithIDCardHandler(std::shared_ptr<IDCardHandler> h);
// An application command source used instead of the facade's in-memory queue.
Option WithCommandProvider(std::shared_ptr<CommandProvider> provider);

Option WithOnDeviceConnect(DeviceCallback fn);
Option WithOnDeviceDisconnect(DeviceCallback fn);
Option WithOnCommandSent(CommandSentCallback fn);
Option WithOnCommandResponse(CommandResponseCallback fn);
Option WithOnAttendanceData(DataCallback<model::AttendanceRecord> fn);
Option WithOnOperationData(DataCallback<model::OperationLog> fn);
Option WithOnUserData(DataCallback<model::User> fn);
Option WithOnFingerprintData(DataCallback<model::Fingerprint> fn);
Option WithOnFaceData(DataCallback<model::Face> fn);
Option WithOnUserPhotoData(DataCallback<model::UserPhoto> fn);
Option WithOnAttendancePhotoData(DataCallback<model::AttendancePhoto> fn);
Option WithOnBioData(DataCallback<model::BioData> fn);
Option WithOnBioPhotoData(DataCallback<model::BioPhoto> fn);
Option WithOnErrorLogData(DataCallback<model::ErrorLog> fn);
Option WithOnIDCardData(DataCallback<model::IDCard> fn);

}  // namespace orvex
