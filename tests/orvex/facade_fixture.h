#pragma once
// Shared pieces of the facade tests: the facade without its endpoint and the endpoint
// configuration it makes (through the facade's test seams), the application's handlers as
// recording doubles (support/recording_handlers.h), and a wait for callbacks, which run on
// background tasks.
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

#include "orvex/device_tracker.h"
#include "orvex/options.h"
#include "orvex/server.h"
#include "platform/base/time.h"
#include "server/config.h"
#include "support/recording_handlers.h"

namespace orvex {

struct ServerTestAccess {
  // The facade as NewServer makes it, without the endpoint.
  static std::unique_ptr<Server> Make(const std::vector<Option>& options) {
    return Server::NewServerWithoutEndpoint(options);
  }
  // The endpoint configuration the facade's option list produces.
  static server::Config EndpointConfig(Server& s) {
    server::Config config;
    for (const server::Option& option : s.EndpointOptions()) option(config);
    return config;
  }
  // The facade's device tracker: the endpoint's device-information handler.
  static std::shared_ptr<DeviceTracker> Tracker(Server& s) {
    return std::dynamic_pointer_cast<DeviceTracker>(EndpointConfig(s).DeviceInfoHandler);
  }
  static void CheckDisconnected(Server& s) { Tracker(s)->CheckDisconnected(); }
  // Blocks until every callback started so far has returned.
  static void WaitForCallbacks(Server& s) { s.WaitForCallbacks(); }
};

namespace testing_support {

using test_support::CallJournal;
using test_support::FakeDevices;
using test_support::RecordingHandler;
using test_support::RecordingPhotoHandler;

inline platform::Time At(int64_t unix) { return platform::Time::FromUnix(unix); }

// The application: one recording handler per kind and the device double, all writing
// "kind:serial" into one journal in call order.
class RecordingApp {
 public:
  template <class Record>
  using Recorder = std::shared_ptr<RecordingHandler<Record>>;

  void FailWith(const std::string& text) {
    const platform::Error err = platform::Error::New(text);
    attendance->FailWith(err);
    operation->FailWith(err);
    user->FailWith(err);
    fingerprint->FailWith(err);
    face->FailWith(err);
    photo->FailWith(err);
    attPhoto->FailWith(err);
    bioData->FailWith(err);
    bioPhoto->FailWith(err);
    errorLog->FailWith(err);
    idCard->FailWith(err);
  }
  // What GetDeviceInfo answers for a serial number (absent: not found).
  void Know(const std::string& serial, model::DeviceInfo info) { devices->Know(serial, std::move(info)); }
  std::vector<std::string> Calls() const { return journal->Entries(); }

  const std::shared_ptr<CallJournal> journal = std::make_shared<CallJournal>();
  const Recorder<model::AttendanceRecord> attendance = make<model::AttendanceRecord>("attendance");
  const Recorder<model::OperationLog> operation = make<model::OperationLog>("operation");
  const Recorder<model::User> user = make<model::User>("user");
  const Recorder<model::Fingerprint> fingerprint = make<model::Fingerprint>("fingerprint");
  const Recorder<model::Face> face = make<model::Face>("face");
  const Recorder<model::UserPhoto> photo = make<model::UserPhoto>("photo");
  const std::shared_ptr<RecordingPhotoHandler> attPhoto = std::make_shared<RecordingPhotoHandler>(journal, "attphoto");
  const Recorder<model::BioData> bioData = make<model::BioData>("biodata");
  const Recorder<model::BioPhoto> bioPhoto = make<model::BioPhoto>("biophoto");
  const Recorder<model::ErrorLog> errorLog = make<model::ErrorLog>("errorlog");
  const Recorder<model::IDCard> idCard = make<model::IDCard>("idcard");
  const std::shared_ptr<FakeDevices> devices = std::make_shared<FakeDevices>(journal);

 private:
  template <class Record>
  Recorder<Record> make(std::string label) const {
    return std::make_shared<RecordingHandler<Record>>(journal, std::move(label));
  }
};

// Every application handler option pointing at app.
inline std::vector<Option> AllHandlers(const std::shared_ptr<RecordingApp>& app) {
  return {orvex::WithAttendanceHandler(app->attendance), orvex::WithOperationHandler(app->operation),
          orvex::WithUserHandler(app->user),             orvex::WithFingerprintHandler(app->fingerprint),
          orvex::WithFaceHandler(app->face),             orvex::WithPhotoHandler(app->photo),
          orvex::WithAttendancePhotoHandler(app->attPhoto), orvex::WithDeviceInfoHandler(app->devices),
          orvex::WithBioDataHandler(app->bioData),       orvex::WithBioPhotoHandler(app->bioPhoto),
          orvex::WithErrorLogHandler(app->errorLog),     orvex::WithIDCardHandler(app->idCard)};
}

// Records the calls of callbacks, which arrive on background tasks.
class CallbackLog : public ::test_support::CallJournal {
 public:
  // The entries once every callback facade started so far has returned, sorted (they run
  // on tasks of their own, in no fixed order).
  std::vector<std::string> SortedAfter(Server& facade) const {
    ServerTestAccess::WaitForCallbacks(facade);
    std::vector<std::string> entries = Entries();
    std::sort(entries.begin(), entries.end());
    return entries;
  }
};

}  // namespace testing_support
}  // namespace orvex
