#pragma once
// The in-memory tables of one tenant: devices, users, fingerprint and face templates,
// punches and operation logs per device, workcodes and access groups, plus the upload
// stamps of the tenant's devices (its own StampManager, separate from the facade's).
//
// Every table has its own reader/writer lock, held for one operation only; reads take it
// shared, writes exclusive. Results are copies taken under the table's lock (a device
// snapshot still shares the live Stamps record, which guards itself), except the batches
// of VisitAttendanceRecords: stored punches are immutable and shown in place. The only nested locking is DeleteUser: users, then fingerprints
// (released), then faces (released); no other operation holds two table locks.
// AddAttendanceRecords holds its device's upload lock (taken with no table lock held)
// while it takes the attendance table's lock and while its commit step runs.
//
// Durability: with a journal attached (AttachJournal), every write that returns an Error
// is first committed to the database (journal.h) and only then applied to memory; on a
// commit error memory is unchanged and the error is returned. Those writes of the keyed
// tables and the operation logs are put in one order per store by a write lock, taken
// before any table lock and held across the commit, so the database and memory take them
// in the same order; readers never wait for a commit. Device records and stamps change in
// memory first and are posted to the journal without waiting (nobody is answered on
// them). Without a journal the writes never fail and take no extra lock.
//
// Keys are not validated (an empty PIN or code is a key like any other); no table is
// bounded and nothing is ever removed except by the Delete operations.
//
// Log lines are at debug level unless said otherwise.
// Thread-safety: every member may be called from any number of threads at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/storage/chunked_list.h"
#include "app/storage/device.h"
#include "app/storage/journal.h"
#include "app/storage/owed_punches.h"
#include "app/storage/punch_index.h"
#include "model/records.h"
#include "model/stamps.h"
#include "orvex/stamp_manager.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"

namespace app::storage {

// Receives one batch of copies of a table's records; returns whether to go on.
template <class T>
using BatchVisitor = std::function<bool(std::span<const T> batch)>;
using AttendanceVisitor = BatchVisitor<model::AttendanceRecord>;

// The durable write of an upload's fresh punches; no error means they are committed.
using PunchCommit = std::function<platform::Error(std::span<const model::AttendanceRecord> fresh)>;

// What an attendance upload stored.
struct AddedPunches {
  // Positions in the uploaded batch, ascending, of the fresh punches: those not already
  // stored for the device nor earlier in the batch, which this call stored (empty on
  // error).
  std::vector<uint32_t> fresh;
  // The commit step's error; nothing was stored then.
  platform::Error error;
};

class TenantStore {
 public:
  // clock supplies the devices' LastSeen times.
  explicit TenantStore(platform::log::Logger logger,
                       std::shared_ptr<const platform::Clock> clock = platform::SystemClock());
  TenantStore(const TenantStore&) = delete;
  TenantStore& operator=(const TenantStore&) = delete;

  // Makes the writes durable in journal under tenantID from now on. Not thread-safe:
  // called before the store is shared (after loading what the database holds).
  void AttachJournal(Journal* journal, std::string tenantID);

  // Devices. An empty serial number is refused with an error-level log line.
  // UpdateDevice: the record's whole DeviceInfo becomes info (its serial number forced to
  // serialNumber), Connected becomes connected and LastSeen now; a new record starts with
  // an empty command list.
  void UpdateDevice(const std::string& serialNumber, model::DeviceInfo info, bool connected);
  // Only Connected and LastSeen change; a new record holds just the serial number and the
  // device's stamps from this tenant's stamp manager.
  void UpdateDeviceStatus(const std::string& serialNumber, bool connected);
  // Start-up: puts the record as the database held it (nothing is posted).
  void RestoreDevice(Device device);
  std::optional<Device> GetDevice(const std::string& serialNumber) const;
  // Every record with a serial number, in no defined order.
  std::vector<Device> GetDevices() const;
  // The records of GetDevices without one copy of them all: visit receives copies in
  // batches of at most batchSize (at least 1), in the order GetDevices would give them
  // now. Only the keys are copied up front; the table lock is held while a batch is
  // copied, never while visit runs, so writes go on meanwhile (a record removed before
  // its batch is left out, one added after the start is not included). visit returning
  // false ends the walk. VisitUsers, VisitUserFingerprints and VisitWorkcodes work alike.
  void VisitDevices(size_t batchSize, const BatchVisitor<Device>& visit) const;
  // The first command with this ID in any device's command list.
  std::optional<model::Command> GetCommandByID(std::string_view commandID) const;

  // Upload stamps (the stamp manager's own lock; no table lock).
  std::shared_ptr<model::Stamps> GetStamps(const std::string& serialNumber);
  void UpdateStamp(const std::string& serialNumber, std::string_view table, int64_t stamp);

  // Users. AddOrUpdateUser replaces any earlier record of the PIN whole; AddOrUpdateUsers
  // does so for each, in order, committed together.
  platform::Error AddOrUpdateUser(model::User user);
  platform::Error AddOrUpdateUsers(std::span<const model::User> users);
  std::optional<model::User> GetUser(const std::string& pin) const;
  std::vector<model::User> GetUsers() const;
  void VisitUsers(size_t batchSize, const BatchVisitor<model::User>& visit) const;
  // Removes the user with all its fingerprint and face templates; false when absent.
  platform::Result<bool> DeleteUser(const std::string& pin);
  // Photos are not kept; only logged.
  void AddOrUpdateUserPhoto(const model::UserPhoto& photo);

  // Templates, per PIN and finger/face index; a new template replaces the old one. The
  // plural forms store each in order, committed together.
  platform::Error AddOrUpdateFingerprint(model::Fingerprint fp);
  platform::Error AddOrUpdateFingerprints(std::span<const model::Fingerprint> templates);
  std::optional<model::Fingerprint> GetFingerprint(const std::string& pin, int64_t fingerID) const;
  // An empty list when the PIN has none.
  std::vector<model::Fingerprint> GetUserFingerprints(const std::string& pin) const;
  // Visits nothing when the PIN has no templates.
  void VisitUserFingerprints(const std::string& pin, size_t batchSize,
                             const BatchVisitor<model::Fingerprint>& visit) const;
  // False (and no log line) when the PIN or the finger is absent. The PIN's finger map
  // stays, even when empty.
  platform::Result<bool> DeleteFingerprint(const std::string& pin, int64_t fingerID);
  platform::Error AddOrUpdateFace(model::Face face);
  platform::Error AddOrUpdateFaces(std::span<const model::Face> templates);

  // Punches per device, in arrival order, each stored once: a punch equal to one already
  // stored for the device, or to one earlier in the batch, on user PIN, time, status,
  // verify mode and workcode (punch_index.h) is a duplicate and dropped. Uploads of one
  // device are serialised by a lock of that device; the table lock is taken only to
  // append, so uploads of other devices and every reader go on meanwhile. When fresh
  // punches remain, commit (if given) runs with exactly them, in batch order, under the
  // device's lock; only when it returns no error are they appended (then logged
  // "Attendance records added to storage" with serialNumber and count), otherwise nothing
  // changes and its error is returned. Dropped duplicates are logged "Duplicate attendance
  // records dropped" (serialNumber, count). An empty batch does nothing at all (no lock,
  // no entry, no log line). Without commit, an attached journal's commit is used. Loading
  // stored punches at start is this call before the journal is attached.
  AddedPunches AddAttendanceRecords(const std::string& serialNumber, std::span<const model::AttendanceRecord> records,
                                    const PunchCommit& commit = {});
  // Every device's punches (devices in no defined order, each in arrival order).
  std::vector<model::AttendanceRecord> GetAllAttendanceRecords() const;
  // The same punches without one copy of them all: visit receives them in batches of at
  // most batchSize (at least 1), in the order above, of the punches stored when the call
  // began (later uploads are not included). A batch is a read-only view of the stored
  // punches themselves, which never change or move (one that crosses a boundary of the
  // list's storage is a copy). The table lock is held only while a batch is looked up,
  // never while visit runs, so uploads go on meanwhile. visit returning false ends the
  // walk.
  void VisitAttendanceRecords(size_t batchSize, const AttendanceVisitor& visit) const;
  // Punches owed to the HR system, per device (owed_punches.h). OwePunches records them
  // in memory even when the attached journal's commit fails (so they are still pushed
  // again while the process runs) and returns that error. ClaimOwedPunches takes them out
  // of memory for a push; SettleOwedPunches, after the push registered them, removes them
  // from the database too (posted, not waited for). Loading at start is OwePunches before
  // the journal is attached.
  platform::Error OwePunches(const std::string& serialNumber, std::span<const model::AttendanceRecord> punches);
  std::vector<uint32_t> ClaimOwedPunches(const std::string& serialNumber,
                                         std::span<const model::AttendanceRecord> batch,
                                         std::span<const uint32_t> candidates);
  void SettleOwedPunches(const std::string& serialNumber, std::vector<model::AttendanceRecord> punches);

  // Operation logs per device, in arrival order; duplicates are kept. An empty batch does
  // nothing at all.
  platform::Error AddOperationLogs(const std::string& serialNumber, std::span<const model::OperationLog> logs);

  // Workcodes by code.
  platform::Error AddOrUpdateWorkcode(std::string code, std::string name, std::string description);
  std::optional<model::Workcode> GetWorkcode(const std::string& code) const;
  std::vector<model::Workcode> GetWorkcodes() const;
  void VisitWorkcodes(size_t batchSize, const BatchVisitor<model::Workcode>& visit) const;
  platform::Result<bool> DeleteWorkcode(const std::string& code);

  // Access group names by ID.
  platform::Error AddOrUpdateAccessGroup(std::string id, std::string name);

 private:
  template <class V>
  using TextMap = std::unordered_map<std::string, V>;

  // With a journal: holds the write order lock (see the header comment); otherwise empty.
  std::unique_lock<std::mutex> orderWrites();
  // commit(journal)'s error with a journal; no error without one.
  template <class Commit>
  platform::Error commitFirst(Commit&& commit);
  // Posts the device's record to the journal unless a post of it is still waiting. Called
  // with deviceMutex_ held, so that new records are posted in the order they were made.
  void postDevice(const std::string& serialNumber);
  // A copy of the device's record for its waiting post, which it marks as done.
  std::optional<Device> takePostedDevice(const std::string& serialNumber);

  platform::log::Logger logger_;
  std::shared_ptr<const platform::Clock> clock_;
  orvex::StampManager stampManager_;
  // Constant once the store is shared (AttachJournal); null: memory only.
  Journal* journal_ = nullptr;
  std::string tenantID_;
  std::mutex writeOrder_;

  mutable std::shared_mutex deviceMutex_;
  mutable std::shared_mutex userMutex_;
  mutable std::shared_mutex fingerprintMutex_;
  mutable std::shared_mutex faceMutex_;
  mutable std::shared_mutex attendanceMutex_;
  mutable std::shared_mutex operationMutex_;
  mutable std::shared_mutex workcodeMutex_;
  mutable std::shared_mutex accessGroupMutex_;

  TextMap<Device> devices_;
  std::unordered_set<std::string> devicesPosted_;  // guarded by deviceMutex_
  TextMap<model::User> users_;
  TextMap<std::unordered_map<int64_t, model::Fingerprint>> fingerprints_;
  TextMap<std::unordered_map<int64_t, model::Face>> faces_;
  // One device's punches. Appends happen under attendanceMutex_ and upload held; the
  // holder of upload reads the list without the table lock (nobody else appends to it).
  struct DevicePunches {
    std::mutex upload;  // serialises the device's uploads
    ChunkedList<model::AttendanceRecord> list;
    PunchIndex index;  // guarded by upload
  };
  // The device's punches, created on first use; the entry never moves or goes away.
  DevicePunches& devicePunches(const std::string& serialNumber);

  TextMap<DevicePunches> attendanceRecords_;
  OwedPunches owedPunches_;
  TextMap<ChunkedList<model::OperationLog>> operationLogs_;
  TextMap<model::Workcode> workcodes_;
  TextMap<std::string> accessGroups_;
};

}  // namespace app::storage
