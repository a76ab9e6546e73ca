#pragma once
// Shared pieces of the facade tests: access to the facade's internals (a facade without
// its endpoint, the disconnect check, the endpoint option list), an application that
// records what reaches it, and a wait for callbacks, which run on background tasks.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvex/app_handlers.h"
#include "orvex/options.h"
#include "orvex/server.h"
#include "platform/base/time.h"
#include "server/config.h"

namespace orvex {

struct ServerTestAccess {
  // The facade as NewServer makes it, without the endpoint.
  static std::unique_ptr<Server> Make(const std::vector<Option>& options) {
    orvexBuildOptions built;
    for (const Option& option : options) option(built);
    return std::unique_ptr<Server>(new Server(std::move(built)));
  }
  // The endpoint configuration the facade's option list produces.
  static server::Config EndpointConfig(Server& s) {
    server::Config config;
    for (const server::Option& option : s.endpointOptions()) option(config);
    return config;
  }
  static void CheckDisconnected(Server& s) { s.checkDisconnectedDevices(); }
  static void RunTracker(Server& s, const platform::Context& ctx) { s.deviceConnectionTracker(ctx); }
  static StampManager& Stamps(Server& s) { return s.stamps_; }
  // Blocks until every callback started so far has returned.
  static void WaitForCallbacks(Server& s) { s.tasks_.Wait(); }
};

namespace testing_support {

inline platform::Time At(int64_t unix) { return platform::Time::FromUnix(unix); }

// An application implementing every handler interface: it records each batch and fails
// when told to.
class RecordingApp final : public AttendanceHandler,
                           public OperationHandler,
                           public UserHandler,
                           public FingerprintHandler,
                           public FaceHandler,
                           public PhotoHandler,
                           public AttendancePhotoHandler,
                           public DeviceInfoHandler,
                           public BioDataHandler,
                           public BioPhotoHandler,
                           public ErrorLogHandler,
                           public IDCardHandler {
 public:
  void FailWith(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = platform::Error::New(std::move(text));
  }
  // What GetDeviceInfo answers for a serial number (absent: not found).
  void Know(const std::string& serial, model::DeviceInfo info) {
    std::lock_guard lock(mu_);
    known_[serial] = std::move(info);
  }

  std::vector<model::AttendanceRecord> attendance;
  std::vector<model::ErrorLog> errorLogs;
  std::vector<std::string> calls;  // "kind:serial" in call order
  std::vector<std::string> activity;
  std::vector<model::DeviceInfo> deviceInfos;

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls;
  }

  platform::Error HandleAttendance(const Context&, const std::string& sn,
                                   const std::vector<model::AttendanceRecord>& r) override {
    std::lock_guard lock(mu_);
    attendance.insert(attendance.end(), r.begin(), r.end());
    return record("attendance", sn);
  }
  platform::Error HandleOperation(const Context&, const std::string& sn,
                                  const std::vector<model::OperationLog>&) override {
    std::lock_guard lock(mu_);
    return record("operation", sn);
  }
  platform::Error HandleUserInfo(const Context&, const std::string& sn, const std::vector<model::User>&) override {
    std::lock_guard lock(mu_);
    return record("user", sn);
  }
  platform::Error HandleFingerprint(const Context&, const std::string& sn,
                                    const std::vector<model::Fingerprint>&) override {
    std::lock_guard lock(mu_);
    return record("fingerprint", sn);
  }
  platform::Error HandleFace(const Context&, const std::string& sn, const std::vector<model::Face>&) override {
    std::lock_guard lock(mu_);
    return record("face", sn);
  }
  platform::Error HandlePhoto(const Context&, const std::string& sn, const std::vector<model::UserPhoto>&) override {
    std::lock_guard lock(mu_);
    return record("photo", sn);
  }
  platform::Error HandleAttendancePhoto(const Context&, const std::string& sn,
                                        const std::vector<model::AttendancePhoto>&) override {
    std::lock_guard lock(mu_);
    return record("attphoto", sn);
  }
  platform::Error HandleBinaryPhoto(const Context&, const std::string& sn, const std::string& filename,
                                    std::string_view data) override {
    std::lock_guard lock(mu_);
    return record("binary:" + filename + ":" + std::to_string(data.size()), sn);
  }
  std::optional<model::DeviceInfo> GetDeviceInfo(const Context&, const std::string& sn) override {
    std::lock_guard lock(mu_);
    auto it = known_.find(sn);
    if (it == known_.end()) return std::nullopt;
    return it->second;
  }
  void HandleDeviceInfo(const Context&, const std::string& sn, const model::DeviceInfo& info) override {
    std::lock_guard lock(mu_);
    deviceInfos.push_back(info);
    record("deviceinfo", sn);
  }
  void UpdateActivity(const Context&, const std::string& sn, const platform::Time&) override {
    std::lock_guard lock(mu_);
    activity.push_back(sn);
  }
  platform::Error HandleBioData(const Context&, const std::string& sn, const std::vector<model::BioData>&) override {
    std::lock_guard lock(mu_);
    return record("biodata", sn);
  }
  platform::Error HandleBioPhoto(const Context&, const std::string& sn,
                                 const std::vector<model::BioPhoto>&) override {
    std::lock_guard lock(mu_);
    return record("biophoto", sn);
  }
  platform::Error HandleErrorLog(const Context&, const std::string& sn,
                                 const std::vector<model::ErrorLog>& logs) override {
    std::lock_guard lock(mu_);
    errorLogs.insert(errorLogs.end(), logs.begin(), logs.end());
    return record("errorlog", sn);
  }
  platform::Error HandleIDCard(const Context&, const std::string& sn, const std::vector<model::IDCard>&) override {
    std::lock_guard lock(mu_);
    return record("idcard", sn);
  }

 private:
  platform::Error record(const std::string& kind, const std::string& sn) {
    calls.push_back(kind + ":" + sn);
    return failure_;
  }

  mutable std::mutex mu_;
  platform::Error failure_;
  std::map<std::string, model::DeviceInfo> known_;
};

// Every application handler option pointing at app.
inline std::vector<Option> AllHandlers(const std::shared_ptr<RecordingApp>& app) {
  return {WithAttendanceHandler(app), WithOperationHandler(app),       WithUserHandler(app),
          WithFingerprintHandler(app), WithFaceHandler(app),           WithPhotoHandler(app),
          WithAttendancePhotoHandler(app), WithDeviceInfoHandler(app), WithBioDataHandler(app),
          WithBioPhotoHandler(app),   WithErrorLogHandler(app),        WithIDCardHandler(app)};
}

// Records the calls of callbacks, which arrive on background tasks.
class CallbackLog {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }
  // The entries once every callback facade started so far has returned, sorted (they run
  // on tasks of their own, in no fixed order).
  std::vector<std::string> SortedAfter(Server& facade) const {
    ServerTestAccess::WaitForCallbacks(facade);
    std::vector<std::string> entries = Entries();
    std::sort(entries.begin(), entries.end());
    return entries;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> entries_;
};

}  // namespace testing_support
}  // namespace orvex
