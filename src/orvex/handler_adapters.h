#pragma once
// The adapters that the facade gives the push endpoint for uploaded records, one per kind.
// Each calls the application's handler with the batch; when that succeeds on a non-empty
// batch it advances the facade's upload stamp of the kind and starts the kind's data
// callback, if one is set and the device is tracked, on a background task.
//
// Stamp steps: attendance, operation and error logs take the time of the batch's last
// record (upload order, not the latest time; a zero time leaves the stamp with a warning);
// biometric data and ID cards take the server's time; users, fingerprints, faces, user
// photos and biometric photos leave stamps to the operation log; attendance photos have
// none. Error-log entries without a time get the server's current time first.
//
// Thread-safety: called from many request threads at once; the adapters hold no state of
// their own beyond what they are built with.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "orvex/app_handlers.h"
#include "orvex/options.h"
#include "orvex/server.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/time.h"
#include "server/handlers.h"

namespace orvex {

// How a kind advances its upload stamp after a successful batch.
struct stampStep {
  enum Mode { kNone, kLastRecordTime, kServerTime, kSkipped };
  Mode mode = kNone;
  std::string_view key;          // the stamp key ("ATTLOG", ...)
  std::string_view zeroWarning;  // kLastRecordTime: logged when the last record has no time
};

// What the adapter template needs of the facade.
class adapterSupport {
 public:
  static platform::Time now(const Server& server);
  static const orvexBuildOptions& options(const Server& server);
  static void advanceStamp(Server& server, const std::string& serialNumber, const stampStep& step,
                           const platform::Time& lastRecordTime);
  template <class Record>
  static void runDataCallback(Server& server, const DataCallback<Record>& callback,
                              const std::string& serialNumber, const std::vector<Record>& records) {
    server.runDataCallback(callback, serialNumber, records);
  }
};

// The adapter of one kind. Kind gives: Record, App (application interface), Endpoint
// (endpoint interface), kName, kStamp, kCallback (the build option holding the data
// callback), call(app, ctx, serial, records), and for kLastRecordTime recordTime(record).
template <class Kind>
class recordHandlerAdapter : public Kind::Endpoint {
 public:
  using Record = typename Kind::Record;

  recordHandlerAdapter(std::shared_ptr<typename Kind::App> handler, Server& server)
      : handler_(std::move(handler)), server_(server) {}

  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<Record>& records) override {
    if (!handler_) return {};
    std::vector<Record> withTimes;
    const std::vector<Record>& batch = fillZeroTimes(records, withTimes);
    platform::Error err = Kind::call(*handler_, ctx, serialNumber, batch);
    if (err || batch.empty()) return err;
    platform::Time last;
    if constexpr (Kind::kStamp.mode == stampStep::kLastRecordTime) last = Kind::recordTime(batch.back());
    adapterSupport::advanceStamp(server_, serialNumber, Kind::kStamp, last);
    adapterSupport::runDataCallback(server_, adapterSupport::options(server_).*Kind::kCallback, serialNumber,
                                    batch);
    return err;
  }

  std::string Name() const override { return std::string(Kind::kName); }

 protected:
  // records, or, for a kind that fills zero times and a batch with such an entry, a copy in
  // storage whose zero times are now (the same instant for all).
  const std::vector<Record>& fillZeroTimes(const std::vector<Record>& records, std::vector<Record>& storage) const {
    if constexpr (Kind::kFillsZeroTimes) {
      const platform::Time now = adapterSupport::now(server_);
      for (const Record& r : records) {
        if (!Kind::recordTime(r).IsZero()) continue;
        storage = records;
        for (Record& e : storage) {
          if (Kind::recordTime(e).IsZero()) Kind::recordTime(e) = now;
        }
        return storage;
      }
    }
    (void)storage;
    return records;
  }

  std::shared_ptr<typename Kind::App> handler_;
  Server& server_;
};

struct attendanceKind {
  using Record = model::AttendanceRecord;
  using App = AttendanceHandler;
  using Endpoint = server::AttendanceHandler;
  static constexpr std::string_view kName = "orvex.AttendanceHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kLastRecordTime, "ATTLOG",
                                    "Last record had zero timestamp, stamp not updated"};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onAttendanceData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleAttendance(ctx, sn, r);
  }
  static const platform::Time& recordTime(const Record& r) { return r.DateTime; }
};

struct operationKind {
  using Record = model::OperationLog;
  using App = OperationHandler;
  using Endpoint = server::OperationHandler;
  static constexpr std::string_view kName = "orvex.OperationHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kLastRecordTime, "OPERLOG",
                                    "Last log had zero timestamp, stamp not updated"};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onOperationData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleOperation(ctx, sn, r);
  }
  static const platform::Time& recordTime(const Record& r) { return r.Time; }
};

struct errorLogKind {
  using Record = model::ErrorLog;
  using App = ErrorLogHandler;
  using Endpoint = server::ErrorLogHandler;
  static constexpr std::string_view kName = "orvex.ErrorLogHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kLastRecordTime, "ERRORLOG",
                                    "Last error log had zero server timestamp, stamp not updated"};
  static constexpr bool kFillsZeroTimes = true;
  static constexpr auto kCallback = &orvexBuildOptions::onErrorLogData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleErrorLog(ctx, sn, r);
  }
  static const platform::Time& recordTime(const Record& r) { return r.Timestamp; }
  static platform::Time& recordTime(Record& r) { return r.Timestamp; }
};

struct bioDataKind {
  using Record = model::BioData;
  using App = BioDataHandler;
  using Endpoint = server::BioDataHandler;
  static constexpr std::string_view kName = "orvex.BioDataHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kServerTime, "BIODATA", {}};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onBioData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleBioData(ctx, sn, r);
  }
};

struct idCardKind {
  using Record = model::IDCard;
  using App = IDCardHandler;
  using Endpoint = server::IDCardHandler;
  static constexpr std::string_view kName = "orvex.IDCardHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kServerTime, "IDCARD", {}};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onIDCardData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleIDCard(ctx, sn, r);
  }
};

struct userKind {
  using Record = model::User;
  using App = UserHandler;
  using Endpoint = server::UserHandler;
  static constexpr std::string_view kName = "orvex.UserHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kSkipped, "USERINFO", {}};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onUserData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleUserInfo(ctx, sn, r);
  }
};

struct fingerprintKind {
  using Record = model::Fingerprint;
  using App = FingerprintHandler;
  using Endpoint = server::FingerprintHandler;
  static constexpr std::string_view kName = "orvex.FingerprintHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kSkipped, "FINGERTMP", {}};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onFingerprintData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleFingerprint(ctx, sn, r);
  }
};

struct faceKind {
  using Record = model::Face;
  using App = FaceHandler;
  using Endpoint = server::FaceHandler;
  static constexpr std::string_view kName = "orvex.FaceHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kSkipped, "FACE", {}};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onFaceData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleFace(ctx, sn, r);
  }
};

struct photoKind {
  using Record = model::UserPhoto;
  using App = PhotoHandler;
  using Endpoint = server::PhotoHandler;
  static constexpr std::string_view kName = "orvex.PhotoHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kSkipped, "USERPIC", {}};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onUserPhotoData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandlePhoto(ctx, sn, r);
  }
};

struct bioPhotoKind {
  using Record = model::BioPhoto;
  using App = BioPhotoHandler;
  using Endpoint = server::BioPhotoHandler;
  static constexpr std::string_view kName = "orvex.BioPhotoHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kSkipped, "BIOPHOTO", {}};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onBioPhotoData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleBioPhoto(ctx, sn, r);
  }
};

struct attendancePhotoKind {
  using Record = model::AttendancePhoto;
  using App = AttendancePhotoHandler;
  using Endpoint = server::AttendancePhotoHandler;
  static constexpr std::string_view kName = "orvex.AttendancePhotoHandlerAdapter";
  static constexpr stampStep kStamp{stampStep::kNone, {}, {}};
  static constexpr bool kFillsZeroTimes = false;
  static constexpr auto kCallback = &orvexBuildOptions::onAttendancePhotoData;
  static platform::Error call(App& h, const platform::Context& ctx, const std::string& sn,
                              const std::vector<Record>& r) {
    return h.HandleAttendancePhoto(ctx, sn, r);
  }
};

using attendanceHandlerAdapter = recordHandlerAdapter<attendanceKind>;
using operationHandlerAdapter = recordHandlerAdapter<operationKind>;
using userHandlerAdapter = recordHandlerAdapter<userKind>;
using fingerprintHandlerAdapter = recordHandlerAdapter<fingerprintKind>;
using faceHandlerAdapter = recordHandlerAdapter<faceKind>;
using photoHandlerAdapter = recordHandlerAdapter<photoKind>;
using bioDataHandlerAdapter = recordHandlerAdapter<bioDataKind>;
using bioPhotoHandlerAdapter = recordHandlerAdapter<bioPhotoKind>;
using errorLogHandlerAdapter = recordHandlerAdapter<errorLogKind>;
using idCardHandlerAdapter = recordHandlerAdapter<idCardKind>;

// Punch photos: text records as every other kind, and raw images from "/iclock/fdata",
// whose callback gets one record with PIN and FileName set to filename and the size.
class attendancePhotoHandlerAdapter final : public recordHandlerAdapter<attendancePhotoKind> {
 public:
  using recordHandlerAdapter::recordHandlerAdapter;
  platform::Error HandleBinaryPhoto(const platform::Context& ctx, const std::string& serialNumber,
                                    const std::string& filename, std::string_view data) override;
};

}  // namespace orvex
