/*
 * Holds one tenant's records in memory and, when a journal is attached, makes changes durable
 * through it. User, template, workcode, access group, punch and operation log writes are committed
 * first and reach memory only if that succeeds, so a failed commit leaves the old values readable.
 * Device and stamp changes go the other way: memory first, then a post whose callback reads the
 * value when it is run. The tables have separate reader-writer locks, and none of these is held
 * during a commit, so readers go on while it runs.
 */
#include "app/storage/tenant_store.h"

#include <algorithm>
#include <type_traits>
#include <mutex>
#include <utility>

namespace app::storage {
namespace {

// Copies of every value of a keyed table.
template <class Map>
auto ValuesOf(const Map& table) {
  std::vector<typename Map::mapped_type> out;
  out.reserve(table.size());
  for (const auto& [key, value] : table) out.push_back(value);
  return out;
}

// A copy of the value under key, or nothing.
template <class Map, class Key>
std::optional<typename Map::mapped_type> Find(const Map& table, const Key& key) {
  // The caller must hold the table's lock, since the value is copied from the map here.
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Hands copies of the values of a keyed table to visit in batches of at most batchSize,
// in the table's iteration order as it was when the walk began, skipping values that
// keep() refuses. table() gives the table under the lock (nullptr: none). The keys are
// copied first; each batch is then looked up under the shared lock, which is never held
// while visit runs, so writers go on meanwhile: a value removed since the start is left
// out, one added is not included.
template <class Value, class Table, class Keep>
void VisitValues(std::shared_mutex& mutex, Table table, size_t batchSize, const BatchVisitor<Value>& visit,
                 Keep keep) {
  // A batch size of 0 is raised to 1; with 0 the inner loop would never advance and the walk would
  // not end. With 5 keys and a size of 2, the visitor gets 2, 2 and 1 values.
  batchSize = std::max<size_t>(batchSize, 1);
  using Map = std::remove_cvref_t<decltype(*table())>;
  std::vector<typename Map::key_type> keys;
  {
    std::shared_lock lock(mutex);
    const Map* map = table();
    if (map == nullptr) return;
    keys.reserve(map->size());
    for (const auto& entry : *map) keys.push_back(entry.first);
  }
  std::vector<Value> batch;
  // The reservation is bounded by the number of keys, so a huge batch size costs no memory.
  batch.reserve(std::min(batchSize, keys.size()));
  for (size_t at = 0; at < keys.size();) {
    batch.clear();
    {
      std::shared_lock lock(mutex);
      // The table is asked for again under each lock, because the map seen before may be gone by
      // now, as when a user is deleted while that user's fingerprints are walked. Values are
      // copied at this point, so one replaced since the start is handed out in its new form.
      const Map* map = table();
      for (; map != nullptr && at < keys.size() && batch.size() < batchSize; ++at) {
        auto it = map->find(keys[at]);
        if (it != map->end() && keep(it->second)) batch.push_back(it->second);
      }
      if (map == nullptr) return;
    }
    // A batch can be empty when its keys were removed or refused; the visitor is then not called
    // and the walk goes on. A visitor returning false ends it.
    if (!batch.empty() && !visit(batch)) return;
  }
}

constexpr auto kEveryValue = [](const auto&) { return true; };

}  // namespace

TenantStore::TenantStore(platform::log::Logger logger, std::shared_ptr<const platform::Clock> clock)
    : logger_(std::move(logger)), clock_(std::move(clock)) {}

// Takes no lock, so it has to be called before other threads use the store. The journal is not
// owned and must outlive its use here. Without one, the store works in memory only.
void TenantStore::AttachJournal(Journal* journal, std::string tenantID) {
  journal_ = journal;
  tenantID_ = std::move(tenantID);
}

// Held by a writer from before its commit until memory is changed, so that two writes to the same
// key land in the journal and in memory in the same order. It is taken before any table lock.
// Without a journal the returned lock is empty and holds nothing.
std::unique_lock<std::mutex> TenantStore::orderWrites() {
  return journal_ != nullptr ? std::unique_lock(writeOrder_) : std::unique_lock<std::mutex>();
}

template <class Commit>
platform::Error TenantStore::commitFirst(Commit&& commit) {
  // With no journal there is nothing to commit, and the default Error means success.
  return journal_ != nullptr ? commit(*journal_) : platform::Error();
}

// The caller must hold deviceMutex_ exclusively, as it guards devicesPosted_ too. The callback
// takes that same mutex, so the journal must not run it from inside PostDevice, or the thread
// would block on itself.
void TenantStore::postDevice(const std::string& serialNumber) {
  if (journal_ == nullptr) return;
  // Changes are merged while a post is waiting: three status updates before the callback runs
  // cause one post, which reads the last state.
  if (!devicesPosted_.insert(serialNumber).second) return;  // the waiting post will read this change
  journal_->PostDevice(tenantID_, serialNumber, [this, serialNumber] { return takePostedDevice(serialNumber); });
}

std::optional<Device> TenantStore::takePostedDevice(const std::string& serialNumber) {
  std::unique_lock lock(deviceMutex_);
  // The mark is removed and the record copied under one lock. A later change therefore finds no
  // mark and posts again; if the mark were cleared after the lock was released, a change in
  // between could be missed.
  devicesPosted_.erase(serialNumber);
  return Find(devices_, serialNumber);
}

// ---- devices ----

void TenantStore::UpdateDevice(const std::string& serialNumber, model::DeviceInfo info, bool connected) {
  if (serialNumber.empty()) {
    logger_.Error().Msg("UpdateDevice called with empty serialNumber, operation skipped.");
    return;
  }
  info.SerialNumber = serialNumber;
  const platform::Time now = clock_->Now();
  std::unique_lock lock(deviceMutex_);
  Device& device = devices_[serialNumber];
  // Only the DeviceInfo part is assigned, so the Stamps and Commands of a device already known
  // stay as they are.
  static_cast<model::DeviceInfo&>(device) = std::move(info);
  device.Connected = connected;
  device.LastSeen = now;
  postDevice(serialNumber);
}

void TenantStore::RestoreDevice(Device device) {
  // The serial number is copied before device is moved from. Nothing is posted, so a restored
  // record is not sent to the journal again.
  const std::string serialNumber = device.SerialNumber;
  std::unique_lock lock(deviceMutex_);
  devices_.insert_or_assign(serialNumber, std::move(device));
}

void TenantStore::UpdateDeviceStatus(const std::string& serialNumber, bool connected) {
  if (serialNumber.empty()) {
    logger_.Error().Msg("UpdateDeviceStatus called with empty serialNumber, operation skipped.");
    return;
  }
  const platform::Time now = clock_->Now();
  {
    std::unique_lock lock(deviceMutex_);
    auto it = devices_.find(serialNumber);
    if (it != devices_.end()) {
      it->second.Connected = connected;
      it->second.LastSeen = now;
      postDevice(serialNumber);
      return;
    }
  }
  // A new record needs the device's stamps; they are fetched without the device lock
  // held, and the insert re-checks in case another update created the record meanwhile.
  std::shared_ptr<model::Stamps> stamps = stampManager_.GetStamps(serialNumber);
  std::unique_lock lock(deviceMutex_);
  auto [it, inserted] = devices_.try_emplace(serialNumber);
  if (inserted) {
    it->second.SerialNumber = serialNumber;
    it->second.Stamps = std::move(stamps);
  }
  // These are set for a record found as well as for a new one, so when another thread inserted the
  // device first, this call still applies its status and keeps that record's stamps.
  it->second.Connected = connected;
  it->second.LastSeen = now;
  postDevice(serialNumber);
}

std::optional<Device> TenantStore::GetDevice(const std::string& serialNumber) const {
  std::shared_lock lock(deviceMutex_);
  return Find(devices_, serialNumber);
}

std::vector<Device> TenantStore::GetDevices() const {
  std::shared_lock lock(deviceMutex_);
  std::vector<Device> out;
  out.reserve(devices_.size());
  // Records without a serial number are left out, here as in VisitDevices.
  for (const auto& [serialNumber, device] : devices_) {
    if (!device.SerialNumber.empty()) out.push_back(device);
  }
  return out;
}

void TenantStore::VisitDevices(size_t batchSize, const BatchVisitor<Device>& visit) const {
  VisitValues(deviceMutex_, [this] { return &devices_; }, batchSize, visit,
              [](const Device& device) { return !device.SerialNumber.empty(); });
}

std::optional<model::Command> TenantStore::GetCommandByID(std::string_view commandID) const {
  std::shared_lock lock(deviceMutex_);
  // Searches the commands of the devices one by one under the shared lock and copies the first
  // match, so the cost grows with the number of commands held.
  for (const auto& [serialNumber, device] : devices_) {
    for (const model::Command& command : device.Commands) {
      if (command.ID == commandID) return command;
    }
  }
  return std::nullopt;
}

// ---- stamps ----

std::shared_ptr<model::Stamps> TenantStore::GetStamps(const std::string& serialNumber) {
  return stampManager_.GetStamps(serialNumber);
}

void TenantStore::UpdateStamp(const std::string& serialNumber, std::string_view table, int64_t stamp) {
  // Memory is updated before the journal is told, because the callback reads the stamp back from
  // stampManager_.
  stampManager_.UpdateStamp(serialNumber, table, stamp);
  const std::string_view key = orvex::StampManager::StampKeyForTable(table);
  // A table name with an empty stamp key has nothing to post.
  if (journal_ == nullptr || key.empty()) return;
  // The callback takes the stamp current when it runs, not the one passed in here. It captures key
  // as a view, so the text behind it has to outlive the callback.
  journal_->PostStamp(tenantID_, serialNumber, std::string(key), [this, serialNumber, key] {
    return stampManager_.GetStamps(serialNumber)->Get(key);
  });
}

// ---- users ----

platform::Error TenantStore::AddOrUpdateUser(model::User user) {
  return AddOrUpdateUsers(std::span(&user, 1));
}

platform::Error TenantStore::AddOrUpdateUsers(std::span<const model::User> users) {
  if (users.empty()) return {};
  auto order = orderWrites();
  // The whole span is one commit: if it fails, none of the users is changed in memory.
  if (platform::Error err = commitFirst([&](Journal& j) { return j.PutUsers(tenantID_, users); })) return err;
  // The lock is taken per user, so a reader may see part of a batch applied. When a PIN occurs
  // twice, the later entry wins.
  for (const model::User& user : users) {
    {
      std::unique_lock lock(userMutex_);
      users_.insert_or_assign(user.PIN, user);
    }
    logger_.Debug().Str("pin", user.PIN).Msg("User added/updated in storage");
  }
  return {};
}

std::optional<model::User> TenantStore::GetUser(const std::string& pin) const {
  std::shared_lock lock(userMutex_);
  return Find(users_, pin);
}

std::vector<model::User> TenantStore::GetUsers() const {
  std::shared_lock lock(userMutex_);
  return ValuesOf(users_);
}

void TenantStore::VisitUsers(size_t batchSize, const BatchVisitor<model::User>& visit) const {
  VisitValues(userMutex_, [this] { return &users_; }, batchSize, visit, kEveryValue);
}

platform::Result<bool> TenantStore::DeleteUser(const std::string& pin) {
  auto order = orderWrites();
  // An unknown PIN returns false before the journal is touched.
  if (!GetUser(pin)) return false;
  if (platform::Error err = commitFirst([&](Journal& j) { return j.DeleteUser(tenantID_, pin); })) return err;
  {
    // The user lock is held to the end; the template locks are taken one after the other
    // under it (the store's only nested locking: users, then fingerprints, then faces).
    std::unique_lock userLock(userMutex_);
    auto it = users_.find(pin);
    // Without a journal no order lock is held, so another delete may have removed the user since
    // the check above.
    if (it == users_.end()) return false;
    users_.erase(it);
    {
      std::unique_lock lock(fingerprintMutex_);
      fingerprints_.erase(pin);
    }
    {
      std::unique_lock lock(faceMutex_);
      faces_.erase(pin);
    }
  }
  logger_.Debug().Str("pin", pin).Msg("User and related data deleted from storage");
  return true;
}

void TenantStore::AddOrUpdateUserPhoto(const model::UserPhoto& photo) {
  logger_.Debug().Str("pin", photo.PIN).Msg("User photo added/updated in storage");
}

// ---- fingerprint and face templates ----

platform::Error TenantStore::AddOrUpdateFingerprint(model::Fingerprint fp) {
  return AddOrUpdateFingerprints(std::span(&fp, 1));
}

platform::Error TenantStore::AddOrUpdateFingerprints(std::span<const model::Fingerprint> templates) {
  if (templates.empty()) return {};
  auto order = orderWrites();
  if (platform::Error err = commitFirst([&](Journal& j) { return j.PutFingerprints(tenantID_, templates); })) {
    return err;
  }
  for (const model::Fingerprint& fp : templates) {
    {
      std::unique_lock lock(fingerprintMutex_);
      // The outer entry is created on the first template for a PIN, whether or not such a user
      // exists. A template with the same PIN and finger replaces the old one.
      fingerprints_[fp.PIN].insert_or_assign(fp.FingerID, fp);
    }
    logger_.Debug().Str("pin", fp.PIN).Int("fingerID", fp.FingerID).Msg("Fingerprint added/updated in storage");
  }
  return {};
}

std::optional<model::Fingerprint> TenantStore::GetFingerprint(const std::string& pin, int64_t fingerID) const {
  std::shared_lock lock(fingerprintMutex_);
  auto it = fingerprints_.find(pin);
  if (it == fingerprints_.end()) return std::nullopt;
  return Find(it->second, fingerID);
}

std::vector<model::Fingerprint> TenantStore::GetUserFingerprints(const std::string& pin) const {
  std::shared_lock lock(fingerprintMutex_);
  auto it = fingerprints_.find(pin);
  if (it == fingerprints_.end()) return {};
  return ValuesOf(it->second);
}

void TenantStore::VisitUserFingerprints(const std::string& pin, size_t batchSize,
                                        const BatchVisitor<model::Fingerprint>& visit) const {
  VisitValues(
      fingerprintMutex_,
      [this, &pin]() -> const std::unordered_map<int64_t, model::Fingerprint>* {
        auto it = fingerprints_.find(pin);
        return it == fingerprints_.end() ? nullptr : &it->second;
      },
      batchSize, visit, kEveryValue);
}

platform::Result<bool> TenantStore::DeleteFingerprint(const std::string& pin, int64_t fingerID) {
  auto order = orderWrites();
  if (!GetFingerprint(pin, fingerID)) return false;
  if (platform::Error err = commitFirst([&](Journal& j) { return j.DeleteFingerprint(tenantID_, pin, fingerID); })) {
    return err;
  }
  {
    std::unique_lock lock(fingerprintMutex_);
    auto it = fingerprints_.find(pin);
    // Removing the last finger leaves an empty inner map, which GetUserFingerprints reports just
    // like an unknown PIN.
    if (it == fingerprints_.end() || it->second.erase(fingerID) == 0) return false;
  }
  logger_.Debug().Str("pin", pin).Int("fingerID", fingerID).Msg("Fingerprint deleted from storage");
  return true;
}

platform::Error TenantStore::AddOrUpdateFace(model::Face face) { return AddOrUpdateFaces(std::span(&face, 1)); }

platform::Error TenantStore::AddOrUpdateFaces(std::span<const model::Face> templates) {
  if (templates.empty()) return {};
  auto order = orderWrites();
  if (platform::Error err = commitFirst([&](Journal& j) { return j.PutFaces(tenantID_, templates); })) return err;
  for (const model::Face& face : templates) {
    {
      std::unique_lock lock(faceMutex_);
      // Keyed like the fingerprints: by PIN, then by FaceID, with the later entry replacing the
      // earlier.
      faces_[face.PIN].insert_or_assign(face.FaceID, face);
    }
    logger_.Debug().Str("pin", face.PIN).Int("faceID", face.FaceID).Msg("Face added/updated in storage");
  }
  return {};
}

// ---- punches and operation logs ----

TenantStore::DevicePunches& TenantStore::devicePunches(const std::string& serialNumber) {
  {
    // A known device is found under the shared lock. Otherwise the exclusive lock is taken, and
    // try_emplace looks again, so two first uploads racing here get the same entry. The reference
    // is used after the lock is released, which relies on entries never being removed.
    std::shared_lock lock(attendanceMutex_);
    auto it = attendanceRecords_.find(serialNumber);
    if (it != attendanceRecords_.end()) return it->second;
  }
  std::unique_lock lock(attendanceMutex_);
  return attendanceRecords_.try_emplace(serialNumber).first->second;
}

AddedPunches TenantStore::AddAttendanceRecords(const std::string& serialNumber,
                                               std::span<const model::AttendanceRecord> records,
                                               const PunchCommit& commit) {
  AddedPunches added;
  if (records.empty()) return added;
  DevicePunches& device = devicePunches(serialNumber);
  {
    // Uploads of one device run one at a time, so the duplicate check, the commit and the append
    // form one step; other devices are not held up by it.
    std::lock_guard upload(device.upload);
    // Stage puts the positions of the new punches into added.fresh. They stay provisional until
    // Keep confirms them or Drop takes them back.
    device.index.Stage(device.list, records, added.fresh);
    if (!added.fresh.empty()) {
      // The whole batch is fresh in the usual case: it is then passed on as it came.
      std::vector<model::AttendanceRecord> copies;
      std::span<const model::AttendanceRecord> fresh = records;
      // With 5 records of which those at 1 and 3 are duplicates, added.fresh is {0, 2, 4} and the
      // three are copied together. The copies live outside this block because fresh still points
      // at them at the append.
      if (added.fresh.size() != records.size()) {
        copies.reserve(added.fresh.size());
        for (uint32_t at : added.fresh) copies.push_back(records[at]);
        fresh = copies;
      }
      // A given commit replaces the journal's append: the journal is not called here as well.
      if (commit) {
        added.error = commit(fresh);
      } else if (journal_ != nullptr) {
        added.error = journal_->AppendPunches(tenantID_, serialNumber, fresh);
      }
      if (added.error) {
        // After a failed commit the staged entries are dropped, so that the same punches count as
        // new when they are sent again.
        device.index.Drop();
        added.fresh.clear();
        return added;
      }
      // The exclusive lock covers only the append in memory, not the commit before it.
      std::unique_lock lock(attendanceMutex_);
      device.list.Append(fresh);
    }
    device.index.Keep();
  }
  if (const size_t duplicates = records.size() - added.fresh.size(); duplicates > 0) {
    logger_.Debug().Str("serialNumber", serialNumber).Int("count", duplicates)
        .Msg("Duplicate attendance records dropped");
  }
  if (!added.fresh.empty()) {
    logger_.Debug().Str("serialNumber", serialNumber).Int("count", added.fresh.size())
        .Msg("Attendance records added to storage");
  }
  return added;
}

std::vector<model::AttendanceRecord> TenantStore::GetAllAttendanceRecords() const {
  std::shared_lock lock(attendanceMutex_);
  // The sizes are summed first so that the result is allocated once, under the same lock as the
  // copying.
  size_t total = 0;
  for (const auto& [serialNumber, punches] : attendanceRecords_) total += punches.list.size();
  std::vector<model::AttendanceRecord> out;
  out.reserve(total);
  for (const auto& [serialNumber, punches] : attendanceRecords_) punches.list.CopyTo(out);
  return out;
}

void TenantStore::VisitAttendanceRecords(size_t batchSize, const AttendanceVisitor& visit) const {
  batchSize = std::max<size_t>(batchSize, 1);
  // The lists only grow and are never removed, so the lengths taken now bound a walk
  // that sees exactly the punches stored at this moment.
  std::vector<std::pair<std::string, size_t>> lengths;
  {
    std::shared_lock lock(attendanceMutex_);
    lengths.reserve(attendanceRecords_.size());
    for (const auto& [serialNumber, punches] : attendanceRecords_) {
      lengths.emplace_back(serialNumber, punches.list.size());
    }
  }
  // A batch is handed out in place where it lies in one chunk of a list (see
  // ChunkedList::Range); only one crossing a chunk boundary is copied.
  std::vector<model::AttendanceRecord> scratch;
  for (const auto& [serialNumber, length] : lengths) {
    // A length of 250 with a batch size of 100 gives batches of 100, 100 and 50. Batches never mix
    // devices.
    for (size_t offset = 0; offset < length; offset += batchSize) {
      std::span<const model::AttendanceRecord> batch;
      {
        std::shared_lock lock(attendanceMutex_);
        auto it = attendanceRecords_.find(serialNumber);
        if (it != attendanceRecords_.end()) {
          batch = it->second.list.Range(offset, std::min(batchSize, length - offset), scratch);
        }
      }
      // The span is used with no lock held and may lie in scratch, which the next round can
      // overwrite, so a visitor that needs the punches later must copy them.
      if (!visit(batch)) return;
    }
  }
}

platform::Error TenantStore::OwePunches(const std::string& serialNumber,
                                        std::span<const model::AttendanceRecord> punches) {
  if (punches.empty()) return {};
  platform::Error err = commitFirst([&](Journal& j) { return j.PutOwedPunches(tenantID_, serialNumber, punches); });
  // The punches are owed in memory even when the commit failed; the returned error tells the
  // caller only that they were not recorded durably.
  owedPunches_.Owe(serialNumber, punches);
  return err;
}

std::vector<uint32_t> TenantStore::ClaimOwedPunches(const std::string& serialNumber,
                                                    std::span<const model::AttendanceRecord> batch,
                                                    std::span<const uint32_t> candidates) {
  // Works on the in-memory debts alone; the journal hears of settled punches through
  // SettleOwedPunches.
  return owedPunches_.Claim(serialNumber, batch, candidates);
}

void TenantStore::SettleOwedPunches(const std::string& serialNumber, std::vector<model::AttendanceRecord> punches) {
  if (journal_ == nullptr || punches.empty()) return;
  // Posted rather than committed, so the caller gets no result to check.
  journal_->PostSettledPunches(tenantID_, serialNumber, std::move(punches));
}

platform::Error TenantStore::AddOperationLogs(const std::string& serialNumber,
                                              std::span<const model::OperationLog> logs) {
  if (logs.empty()) return {};
  auto order = orderWrites();
  if (platform::Error err =
          commitFirst([&](Journal& j) { return j.AppendOperationLogs(tenantID_, serialNumber, logs); })) {
    return err;
  }
  {
    std::unique_lock lock(operationMutex_);
    // Logs are appended without a check for duplicates: the same upload sent twice is stored
    // twice.
    operationLogs_[serialNumber].Append(logs);
  }
  logger_.Debug().Str("serialNumber", serialNumber).Int("count", logs.size()).Msg("Operation logs added to storage");
  return {};
}

// ---- workcodes and access groups ----

platform::Error TenantStore::AddOrUpdateWorkcode(std::string code, std::string name, std::string description) {
  // code and name are copied, not moved, because they still serve as the key and in the log line
  // below.
  model::Workcode workcode{code, name, std::move(description)};
  auto order = orderWrites();
  if (platform::Error err = commitFirst([&](Journal& j) { return j.PutWorkcode(tenantID_, workcode); })) return err;
  {
    std::unique_lock lock(workcodeMutex_);
    workcodes_.insert_or_assign(code, std::move(workcode));
  }
  logger_.Debug().Str("code", code).Str("name", name).Msg("Workcode added/updated in storage");
  return {};
}

std::optional<model::Workcode> TenantStore::GetWorkcode(const std::string& code) const {
  std::shared_lock lock(workcodeMutex_);
  return Find(workcodes_, code);
}

std::vector<model::Workcode> TenantStore::GetWorkcodes() const {
  std::shared_lock lock(workcodeMutex_);
  return ValuesOf(workcodes_);
}

void TenantStore::VisitWorkcodes(size_t batchSize, const BatchVisitor<model::Workcode>& visit) const {
  VisitValues(workcodeMutex_, [this] { return &workcodes_; }, batchSize, visit, kEveryValue);
}

platform::Result<bool> TenantStore::DeleteWorkcode(const std::string& code) {
  auto order = orderWrites();
  if (!GetWorkcode(code)) return false;
  if (platform::Error err = commitFirst([&](Journal& j) { return j.DeleteWorkcode(tenantID_, code); })) return err;
  {
    std::unique_lock lock(workcodeMutex_);
    // False here means that another delete came first, which can happen when no journal orders the
    // writes.
    if (workcodes_.erase(code) == 0) return false;
  }
  logger_.Debug().Str("code", code).Msg("Workcode deleted from storage");
  return true;
}

platform::Error TenantStore::AddOrUpdateAccessGroup(std::string id, std::string name) {
  auto order = orderWrites();
  if (platform::Error err = commitFirst([&](Journal& j) { return j.PutAccessGroup(tenantID_, id, name); })) {
    return err;
  }
  {
    std::unique_lock lock(accessGroupMutex_);
    // id and name are passed as copies, since the log line still reads them.
    accessGroups_.insert_or_assign(id, name);
  }
  logger_.Debug().Str("id", id).Str("name", name).Msg("Access group added or updated in storage");
  return {};
}

}  // namespace app::storage
