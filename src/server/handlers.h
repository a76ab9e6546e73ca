#pragma once
// The interfaces through which the push endpoint hands what terminals send to the rest of
// the system. The endpoint stores nothing itself: every batch of uploaded records goes to
// the handler of its kind, device tracking to the DeviceInfoHandler, and commands come
// from and return to the CommandProvider.
//
// Every call passes the request's context (carrying the tenant's host name, and for
// uploads the batch's stamp and table) and the terminal's serial number.
// Thread-safety: the endpoint calls every implementation from many request threads at
// once; implementations guard their own state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/base/context.h"
#include "platform/base/error.h"

namespace server {

using platform::Context;
using platform::Error;

// A handler of one kind of uploaded record: receives every record of that kind from one
// upload at once; an error fails the upload.
template <class Record>
class RecordHandler {
 public:
  virtual ~RecordHandler() = default;
  virtual Error Handle(const Context& ctx, const std::string& serialNumber, const std::vector<Record>& records) = 0;
  // A short label of the implementation.
  virtual std::string Name() const = 0;
};

using AttendanceHandler = RecordHandler<model::AttendanceRecord>;
using OperationHandler = RecordHandler<model::OperationLog>;
using UserHandler = RecordHandler<model::User>;
using FingerprintHandler = RecordHandler<model::Fingerprint>;
using FaceHandler = RecordHandler<model::Face>;
using PhotoHandler = RecordHandler<model::UserPhoto>;
using BioDataHandler = RecordHandler<model::BioData>;
using BioPhotoHandler = RecordHandler<model::BioPhoto>;
using ErrorLogHandler = RecordHandler<model::ErrorLog>;
using IDCardHandler = RecordHandler<model::IDCard>;

// Punch photos: as text records in uploads, and as raw images on "/iclock/fdata".
class AttendancePhotoHandler : public RecordHandler<model::AttendancePhoto> {
 public:
  // filename receives the photo's identification from its metadata (the PIN key).
  virtual Error HandleBinaryPhoto(const Context& ctx, const std::string& serialNumber, const std::string& filename,
                                  std::string_view data) = 0;
};

// Device tracking: activity, self-description and the stamps to report at registration.
class DeviceInfoHandler {
 public:
  virtual ~DeviceInfoHandler() = default;
  // The tracked record including its Stamps; nullopt, or a record with an empty
  // SerialNumber, means the device is not tracked.
  virtual std::optional<model::DeviceInfo> GetDeviceInfo(const Context& ctx, const std::string& serialNumber) = 0;
  // Merges the terminal's self-description into what is tracked for it.
  virtual void Handle(const Context& ctx, const std::string& serialNumber, const model::DeviceInfo& info) = 0;
  virtual std::string Name() const = 0;
  // Records that the terminal was heard from at the given time.
  virtual void UpdateActivity(const Context& ctx, const std::string& serialNumber, const platform::Time& at) = 0;
};

// Queues and hands out commands, and takes the terminals' replies.
class CommandProvider {
 public:
  virtual ~CommandProvider() = default;
  // The commands to send now (whether they leave the queue is the provider's business).
  virtual std::vector<model::Command> GetCommands(const Context& ctx, const std::string& serialNumber) = 0;
  virtual Error HandleResponse(const Context& ctx, const std::string& serialNumber,
                               const std::vector<model::CommandResponse>& responses) = 0;
  virtual std::string Name() const = 0;
  virtual Error QueueCommand(const Context& ctx, const std::string& serialNumber, const model::Command& command) = 0;
};

}  // namespace server
