/*
 * Splits the application's side into one abstract interface per kind of terminal data. Upload
 * methods take the data by reference or view and answer with one Error, so the answer covers the
 * whole call and not a single record. DeviceInfoHandler and CommandProvider also have methods that
 * return data to the caller. Method names differ between the interfaces, so one class can
 * implement several of them without a clash.
 */
#pragma once
// The application-side interfaces that the facade's adapters call: the application (the
// device data bridge) implements them and registers them through the facade's options.
// Every call carries the push endpoint's request context (tenant host name, and for
// uploads the batch's stamp and table) and the terminal's serial number.
// Thread-safety: called from many request threads at once; implementations guard their
// own state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/base/context.h"
#include "platform/base/error.h"

namespace orvex {

using platform::Context;
using platform::Error;

// The signature has no result per record. An implementation that must say which records failed has
// to put that into the Error, the way model::UnregisteredPunches carries positions.
class AttendanceHandler {
 public:
  // Virtual here and in the other interfaces, so that an implementation can be destroyed through a
  // pointer to its interface.
  virtual ~AttendanceHandler() = default;
  virtual Error HandleAttendance(const Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::AttendanceRecord>& records) = 0;
};

class OperationHandler {
 public:
  virtual ~OperationHandler() = default;
  virtual Error HandleOperation(const Context& ctx, const std::string& serialNumber,
                                const std::vector<model::OperationLog>& logs) = 0;
};

class UserHandler {
 public:
  virtual ~UserHandler() = default;
  virtual Error HandleUserInfo(const Context& ctx, const std::string& serialNumber,
                               const std::vector<model::User>& users) = 0;
};

class FingerprintHandler {
 public:
  virtual ~FingerprintHandler() = default;
  virtual Error HandleFingerprint(const Context& ctx, const std::string& serialNumber,
                                  const std::vector<model::Fingerprint>& templates) = 0;
};

class FaceHandler {
 public:
  virtual ~FaceHandler() = default;
  virtual Error HandleFace(const Context& ctx, const std::string& serialNumber,
                           const std::vector<model::Face>& templates) = 0;
};

// Receives model::UserPhoto only; attendance photos and BioPhoto records have interfaces of their
// own.
class PhotoHandler {
 public:
  virtual ~PhotoHandler() = default;
  virtual Error HandlePhoto(const Context& ctx, const std::string& serialNumber,
                            const std::vector<model::UserPhoto>& photos) = 0;
};

class AttendancePhotoHandler {
 public:
  virtual ~AttendancePhotoHandler() = default;
  virtual Error HandleAttendancePhoto(const Context& ctx, const std::string& serialNumber,
                                      const std::vector<model::AttendancePhoto>& photos) = 0;
  // Takes one photo as raw bytes, not a batch. The view does not own the bytes, so an
  // implementation that needs them after it returns must copy them. They may contain zero bytes,
  // so go by data.size() and not by a terminator.
  virtual Error HandleBinaryPhoto(const Context& ctx, const std::string& serialNumber, const std::string& filename,
                                  std::string_view data) = 0;
};

class DeviceInfoHandler {
 public:
  virtual ~DeviceInfoHandler() = default;
  // An empty optional means there is no information, which the caller can tell apart from a
  // DeviceInfo whose fields are empty.
  virtual std::optional<model::DeviceInfo> GetDeviceInfo(const Context& ctx, const std::string& serialNumber) = 0;
  // Returns nothing, so the caller can't learn of a failure; the implementation has to deal with
  // it or log it itself.
  virtual void HandleDeviceInfo(const Context& ctx, const std::string& serialNumber, const model::DeviceInfo& info) = 0;
  // The caller supplies the time. With calls arriving from several threads, at can be earlier than
  // a value already stored.
  virtual void UpdateActivity(const Context& ctx, const std::string& serialNumber, const platform::Time& at) = 0;
};

class BioDataHandler {
 public:
  virtual ~BioDataHandler() = default;
  virtual Error HandleBioData(const Context& ctx, const std::string& serialNumber,
                              const std::vector<model::BioData>& records) = 0;
};

class BioPhotoHandler {
 public:
  virtual ~BioPhotoHandler() = default;
  virtual Error HandleBioPhoto(const Context& ctx, const std::string& serialNumber,
                               const std::vector<model::BioPhoto>& photos) = 0;
};

class ErrorLogHandler {
 public:
  virtual ~ErrorLogHandler() = default;
  virtual Error HandleErrorLog(const Context& ctx, const std::string& serialNumber,
                               const std::vector<model::ErrorLog>& logs) = 0;
};

class IDCardHandler {
 public:
  virtual ~IDCardHandler() = default;
  virtual Error HandleIDCard(const Context& ctx, const std::string& serialNumber,
                             const std::vector<model::IDCard>& cards) = 0;
};

// A command source that the application may bring instead of the facade's own queue.
class CommandProvider {
 public:
  virtual ~CommandProvider() = default;
  // There is no error channel: an empty list stands for both nothing pending and a failed fetch.
  // InMemoryCommandProvider removes what it returns, so this is a hand-over and not a plain read.
  virtual std::vector<model::Command> GetCommands(const Context& ctx, const std::string& serialNumber) = 0;
  // The command is const, so an implementation that fills in fields, such as a missing timestamp,
  // has to do it on a copy.
  virtual Error QueueCommand(const Context& ctx, const std::string& serialNumber, const model::Command& command) = 0;
};

}  // namespace orvex
