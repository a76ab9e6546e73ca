#include "orvex/options.h"

#include <algorithm>
#include <utility>

namespace orvex {
namespace {

// An option that stores value into one field of the build options.
template <class T, class V>
Option Set(T orvexBuildOptions::*field, V value) {
  return [field, value = T(std::move(value))](orvexBuildOptions& o) { o.*field = value; };
}

}  // namespace

Option WithAddress(std::string addr) { return Set(&orvexBuildOptions::address, std::move(addr)); }

Option WithTimeouts(platform::Duration read, platform::Duration write) {
  return [read, write](orvexBuildOptions& o) {
    o.readTimeout = read;
    o.writeTimeout = write;
  };
}

Option WithTimeZone(int64_t tz) { return Set(&orvexBuildOptions::timeZone, tz); }
Option WithRealtime(bool enabled) { return Set(&orvexBuildOptions::realtime, enabled); }
Option WithTransInterval(int64_t interval) { return Set(&orvexBuildOptions::transInterval, interval); }
Option WithTransTimes(std::string times) { return Set(&orvexBuildOptions::transTimes, std::move(times)); }
Option WithTransFlag(std::string flag) { return Set(&orvexBuildOptions::transFlag, std::move(flag)); }
Option WithServerVersion(std::string version) {
  return Set(&orvexBuildOptions::serverVersion, std::move(version));
}
Option WithPushCommKey(std::string key) { return Set(&orvexBuildOptions::pushCommKey, std::move(key)); }
Option WithPingSupport(bool enabled) { return Set(&orvexBuildOptions::supportPing, enabled); }
Option WithAttPhotoBase64(bool enabled) { return Set(&orvexBuildOptions::attPhotoBase64, enabled); }
Option WithLogger(platform::log::Logger logger) { return Set(&orvexBuildOptions::logger, std::move(logger)); }

Option WithDeviceActivityTimeout(platform::Duration timeout) {
  return Set(&orvexBuildOptions::deviceActivityTimeout, std::max(timeout, kMinDeviceActivityTimeout));
}
Option WithDeviceCheckInterval(platform::Duration interval) {
  return Set(&orvexBuildOptions::deviceCheckInterval, interval);
}
Option WithClock(std::shared_ptr<const platform::Clock> clock) {
  return Set(&orvexBuildOptions::clock, std::move(clock));
}

Option WithAttendanceHandler(std::shared_ptr<AttendanceHandler> h) {
  return Set(&orvexBuildOptions::attendanceHandler, std::move(h));
}
Option WithOperationHandler(std::shared_ptr<OperationHandler> h) {
  return Set(&orvexBuildOptions::operationHandler, std::move(h));
}
Option WithUserHandler(std::shared_ptr<UserHandler> h) { return Set(&orvexBuildOptions::userHandler, std::move(h)); }
Option WithFingerprintHandler(std::shared_ptr<FingerprintHandler> h) {
  return Set(&orvexBuildOptions::fingerprintHandler, std::move(h));
}
Option WithFaceHandler(std::shared_ptr<FaceHandler> h) { return Set(&orvexBuildOptions::faceHandler, std::move(h)); }
Option WithPhotoHandler(std::shared_ptr<PhotoHandler> h) {
  return Set(&orvexBuildOptions::photoHandler, std::move(h));
}
Option WithAttendancePhotoHandler(std::shared_ptr<AttendancePhotoHandler> h) {
  return Set(&orvexBuildOptions::attendancePhotoHandler, std::move(h));
}
Option WithDeviceInfoHandler(std::shared_ptr<DeviceInfoHandler> h) {
  return Set(&orvexBuildOptions::deviceInfoHandler, std::move(h));
}
Option WithBioDataHandler(std::shared_ptr<BioDataHandler> h) {
  return Set(&orvexBuildOptions::bioDataHandler, std::move(h));
}
Option WithBioPhotoHandler(std::shared_ptr<BioPhotoHandler> h) {
  return Set(&orvexBuildOptions::bioPhotoHandler, std::move(h));
}
Option WithErrorLogHandler(std::shared_ptr<ErrorLogHandler> h) {
  return Set(&orvexBuildOptions::errorLogHandler, std::move(h));
}
Option WithIDCardHandler(std::shared_ptr<IDCardHandler> h) {
  return Set(&orvexBuildOptions::idCardHandler, std::move(h));
}
Option WithCommandProvider(std::shared_ptr<CommandProvider> provider) {
  return Set(&orvexBuildOptions::commandProvider, std::move(provider));
}

Option WithOnDeviceConnect(DeviceCallback fn) { return Set(&orvexBuildOptions::onDeviceConnect, std::move(fn)); }
Option WithOnDeviceDisconnect(DeviceCallback fn) {
  return Set(&orvexBuildOptions::onDeviceDisconnect, std::move(fn));
}
Option WithOnCommandSent(CommandSentCallback fn) { return Set(&orvexBuildOptions::onCommandSent, std::move(fn)); }
Option WithOnCommandResponse(CommandResponseCallback fn) {
  return Set(&orvexBuildOptions::onCommandResponse, std::move(fn));
}
Option WithOnAttendanceData(DataCallback<model::AttendanceRecord> fn) {
  return Set(&orvexBuildOptions::onAttendanceData, std::move(fn));
}
Option WithOnOperationData(DataCallback<model::OperationLog> fn) {
  return Set(&orvexBuildOptions::onOperationData, std::move(fn));
}
Option WithOnUserData(DataCallback<model::User> fn) { return Set(&orvexBuildOptions::onUserData, std::move(fn)); }
Option WithOnFingerprintData(DataCallback<model::Fingerprint> fn) {
  return Set(&orvexBuildOptions::onFingerprintData, std::move(fn));
}
Option WithOnFaceData(DataCallback<model::Face> fn) { return Set(&orvexBuildOptions::onFaceData, std::move(fn)); }
Option WithOnUserPhotoData(DataCallback<model::UserPhoto> fn) {
  return Set(&orvexBuildOptions::onUserPhotoData, std::move(fn));
}
Option WithOnAttendancePhotoData(DataCallback<model::AttendancePhoto> fn) {
  return Set(&orvexBuildOptions::onAttendancePhotoData, std::move(fn));
}
Option WithOnBioData(DataCallback<model::BioData> fn) { return Set(&orvexBuildOptions::onBioData, std::move(fn)); }
Option WithOnBioPhotoData(DataCallback<model::BioPhoto> fn) {
  return Set(&orvexBuildOptions::onBioPhotoData, std::move(fn));
}
Option WithOnErrorLogData(DataCallback<model::ErrorLog> fn) {
  return Set(&orvexBuildOptions::onErrorLogData, std::move(fn));
}
Option WithOnIDCardData(DataCallback<model::IDCard> fn) {
  return Set(&orvexBuildOptions::onIDCardData, std::move(fn));
}

}  // namespace orvex
