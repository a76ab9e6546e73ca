/*
 * Turns the table kUploadKinds into endpoint options and runs the work that follows each accepted
 * upload. AddStampedHandlers walks the table once; for a kind whose application handler is set,
 * addStamped builds a decorator and passes it through that kind's endpoint slot. On an upload the
 * decorator calls the application first, then advanceStamp, then starts the data callback, so a
 * batch the application rejects moves no stamp and starts no callback. Decorators keep references
 * to table entries and to the options instead of copies, so both must stay in place while the
 * endpoint runs.
 */
#include "orvex/handlers.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace orvex {
namespace {

// How a kind's upload stamp moves after a batch the application accepted.
enum class StampRule {
  kNone,            // no stamp, no message
  kLastRecordTime,  // the Unix seconds of the batch's last record, when above 0
  kServerTime,      // the server's current Unix seconds
  kOperationLog,    // no stamp: the operation log carries it (trace message)
};

// One record kind as the facade handles it.
template <class Record, class Endpoint = server::RecordHandler<Record>>
struct UploadKind {
  using RecordType = Record;
  using EndpointType = Endpoint;

  std::string_view name;  // the decorator's Name()
  // Pointers to members let the table name option fields before an options object exists;
  // addStamped and the decorators apply them later to parts.options.
  std::shared_ptr<Endpoint> orvexBuildOptions::*handler;
  // Takes the same Endpoint type as the handler field, so a row that pairs a handler with another
  // kind's slot does not compile.
  server::Option (*endpointSlot)(std::shared_ptr<Endpoint>);
  DataCallback<Record> orvexBuildOptions::*callback;
  StampRule rule;
  std::string_view stampKey;
  // A row with kLastRecordTime must set this; when it is null, Handle passes a default-constructed
  // Time instead of a record's time.
  platform::Time Record::*time = nullptr;  // kLastRecordTime: the record's time
  std::string_view zeroTimeWarning = {};   // kLastRecordTime: logged when that time is zero
};

using O = orvexBuildOptions;

// Every kind, in the order the endpoint options are added.
const auto kUploadKinds = std::make_tuple(
    UploadKind<model::AttendanceRecord>{"orvex.AttendanceHandlerAdapter", &O::attendanceHandler,
                                        &server::WithAttendanceHandler, &O::onAttendanceData,
                                        StampRule::kLastRecordTime, "ATTLOG", &model::AttendanceRecord::DateTime,
                                        "Last record had zero timestamp, stamp not updated"},
    UploadKind<model::OperationLog>{"orvex.OperationHandlerAdapter", &O::operationHandler,
                                    &server::WithOperationHandler, &O::onOperationData, StampRule::kLastRecordTime,
                                    "OPERLOG", &model::OperationLog::Time,
                                    "Last log had zero timestamp, stamp not updated"},
    UploadKind<model::User>{"orvex.UserHandlerAdapter", &O::userHandler, &server::WithUserHandler, &O::onUserData,
                            StampRule::kOperationLog, "USERINFO"},
    UploadKind<model::Fingerprint>{"orvex.FingerprintHandlerAdapter", &O::fingerprintHandler,
                                   &server::WithFingerprintHandler, &O::onFingerprintData, StampRule::kOperationLog,
                                   "FINGERTMP"},
    UploadKind<model::Face>{"orvex.FaceHandlerAdapter", &O::faceHandler, &server::WithFaceHandler, &O::onFaceData,
                            StampRule::kOperationLog, "FACE"},
    UploadKind<model::UserPhoto>{"orvex.PhotoHandlerAdapter", &O::photoHandler, &server::WithPhotoHandler,
                                 &O::onUserPhotoData, StampRule::kOperationLog, "USERPIC"},
    UploadKind<model::AttendancePhoto, server::AttendancePhotoHandler>{
        "orvex.AttendancePhotoHandlerAdapter", &O::attendancePhotoHandler, &server::WithAttendancePhotoHandler,
        &O::onAttendancePhotoData, StampRule::kNone, {}},
    UploadKind<model::BioData>{"orvex.BioDataHandlerAdapter", &O::bioDataHandler, &server::WithBioDataHandler,
                               &O::onBioData, StampRule::kServerTime, "BIODATA"},
    UploadKind<model::BioPhoto>{"orvex.BioPhotoHandlerAdapter", &O::bioPhotoHandler, &server::WithBioPhotoHandler,
                                &O::onBioPhotoData, StampRule::kOperationLog, "BIOPHOTO"},
    UploadKind<model::ErrorLog>{"orvex.ErrorLogHandlerAdapter", &O::errorLogHandler, &server::WithErrorLogHandler,
                                &O::onErrorLogData, StampRule::kLastRecordTime, "ERRORLOG",
                                &model::ErrorLog::Timestamp,
                                "Last error log had zero server timestamp, stamp not updated"},
    UploadKind<model::IDCard>{"orvex.IDCardHandlerAdapter", &O::idCardHandler, &server::WithIDCardHandler,
                              &O::onIDCardData, StampRule::kServerTime, "IDCARD"});

// Advances the stamp of a kind after an accepted batch whose last record has lastTime.
void advanceStamp(const UploadStampParts& parts, const std::string& serialNumber, StampRule rule,
                  std::string_view key, std::string_view zeroTimeWarning, const platform::Time& lastTime) {
  switch (rule) {
    case StampRule::kNone:
      return;
    case StampRule::kLastRecordTime: {
      const int64_t ts = lastTime.Unix();
      // Negative seconds (a time before 1970) are refused along with zero, so the stored stamp
      // keeps its value. For accepted records at 1000, 3000 and 2000 seconds, ts is 2000 and that
      // becomes the stamp.
      if (ts <= 0) {
        parts.logger.Warn().Str("serial", serialNumber).Str("key", key).Msg(zeroTimeWarning);
        return;
      }
      parts.stamps.UpdateStamp(serialNumber, key, ts);
      parts.logger.Trace().Str("serial", serialNumber).Str("key", key).Int("ts", ts).Msg("Updated stamp");
      return;
    }
    case StampRule::kServerTime: {
      // The record times play no part here: with the clock at 5000 seconds the stamp becomes 5000,
      // even if the last record says 4000.
      const int64_t ts = parts.options.clock->Now().Unix();
      parts.stamps.UpdateStamp(serialNumber, key, ts);
      parts.logger.Trace()
          .Str("serial", serialNumber)
          .Str("key", key)
          .Int("ts", ts)
          .Msg("Updated stamp using server time");
      return;
    }
    case StampRule::kOperationLog:
      parts.logger.Trace().Str("serial", serialNumber).Msgf("Skipping stamp update for {} (handled by OPERLOG)", key);
      return;
  }
}

// The decorator of one kind around the application's handler.
template <class Kind>
class StampedHandler : public Kind::EndpointType {
 public:
  using Record = typename Kind::RecordType;

  // Copies the parts, which copies the logger but leaves the stamp manager, tracker and options
  // shared with the other decorators. The kind is kept by reference and must not be a temporary.
  StampedHandler(const Kind& kind, std::shared_ptr<typename Kind::EndpointType> inner, const UploadStampParts& parts)
      : kind_(kind), inner_(std::move(inner)), parts_(parts) {}

  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<Record>& records) override {
    platform::Error err = inner_->Handle(ctx, serialNumber, records);
    // Also guards records.back() below, which is undefined on an empty vector.
    if (err || records.empty()) return err;
    // Kinds without a time member pass a placeholder, which advanceStamp ignores under their
    // rules.
    const platform::Time last = kind_.time != nullptr ? records.back().*kind_.time : platform::Time{};
    advanceStamp(parts_, serialNumber, kind_.rule, kind_.stampKey, kind_.zeroTimeWarning, last);
    if (const auto& callback = parts_.options.*kind_.callback) {
      // The task may run after this call has returned, so it owns a copy of the records. The
      // callback is captured by reference, which holds because it is a field of the options, and
      // those outlive the decorator.
      parts_.devices.Notify(serialNumber, [&callback, records](const DevicePtr& d) { callback(d, records); });
    }
    return err;
  }

  std::string Name() const override { return std::string(kind_.name); }

 protected:
  // Refers to an element of kUploadKinds, which has static storage.
  const Kind& kind_;
  const std::shared_ptr<typename Kind::EndpointType> inner_;
  const UploadStampParts parts_;
};

// Punch photos: text records as every other kind, and raw images from "/iclock/fdata",
// whose callback gets one record with PIN and FileName set to filename and the size.
template <class Kind>
class StampedAttendancePhotoHandler final : public StampedHandler<Kind> {
 public:
  using StampedHandler<Kind>::StampedHandler;

  platform::Error HandleBinaryPhoto(const platform::Context& ctx, const std::string& serialNumber,
                                    const std::string& filename, std::string_view data) override {
    // The this-> is required because the base class depends on a template parameter, so its
    // members are not found by plain name.
    platform::Error err = this->inner_->HandleBinaryPhoto(ctx, serialNumber, filename, data);
    // An accepted but empty image starts no callback. No stamp is touched on this path.
    if (err || data.empty()) return err;
    if (const auto& callback = this->parts_.options.*this->kind_.callback) {
      model::AttendancePhoto photo;
      photo.PIN = filename;
      photo.FileName = filename;
      // Only the length goes to the callback, not the image bytes: 2048 bytes of data give Size
      // 2048.
      photo.Size = static_cast<int64_t>(data.size());
      this->parts_.devices.Notify(serialNumber, [&callback, photo](const DevicePtr& d) {
        callback(d, std::vector<model::AttendancePhoto>{photo});
      });
    }
    return err;
  }
};

// Adds one option for the kind, or none when the application gave no handler; a data callback set
// without its handler is therefore never started from here.
template <class Kind>
void addStamped(std::vector<server::Option>& list, const Kind& kind, const UploadStampParts& parts) {
  const auto& handler = parts.options.*kind.handler;
  if (!handler) return;
  using Endpoint = typename Kind::EndpointType;
  // Chosen at compile time because HandleBinaryPhoto overrides a method of the attendance photo
  // interface; instantiating that class for another endpoint type would not compile.
  if constexpr (std::is_same_v<Endpoint, server::AttendancePhotoHandler>) {
    list.push_back(kind.endpointSlot(std::make_shared<StampedAttendancePhotoHandler<Kind>>(kind, handler, parts)));
  } else {
    list.push_back(kind.endpointSlot(std::make_shared<StampedHandler<Kind>>(kind, handler, parts)));
  }
}

}  // namespace

// The comma fold runs left to right, so the options are appended in table order, and reordering
// the rows reorders them.
void AddStampedHandlers(std::vector<server::Option>& list, const UploadStampParts& parts) {
  std::apply([&](const auto&... kind) { (addStamped(list, kind, parts), ...); }, kUploadKinds);
}

}  // namespace orvex
