/*
 * Writes terminal uploads through the storage manager and passes attendance punches on to the
 * integration manager. The punch path is the involved one: store the batch, move the stamp, let
 * withOwed add resent punches still owed, push, then let settle bring the ledger in line with the
 * outcome before a push error is returned. These steps hand each other ascending positions in the
 * uploaded batch. Other uploads need a store call or only logging, and failed writes are logged
 * and worded by stored.
 */
#include "app/bridge/handlers.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/bridge/photo_timestamp.h"
#include "model/context.h"
#include "model/unregistered_punches.h"

namespace app::bridge {
namespace {

// The batch positions, of those pushed, that err says were not registered: those its
// model::UnregisteredPunches node names, or all of them when it names none.
std::vector<uint32_t> Unregistered(const platform::Error& err, const std::vector<uint32_t>& pushed) {
  // Positions in the error node index the pushed list, not the uploaded batch, so each is
  // translated through pushed. With pushed {1, 4, 7} and a node naming {0, 2}, the result is {1,
  // 7}. An index past the end of pushed is dropped. The node's order carries over, and settle
  // needs it ascending.
  const auto* named = err.As<model::UnregisteredPunches>();
  if (named == nullptr) return pushed;
  std::vector<uint32_t> out;
  out.reserve(named->positions().size());
  for (uint32_t i : named->positions()) {
    if (i < pushed.size()) out.push_back(pushed[i]);
  }
  return out;
}

}  // namespace

Handlers::Handlers(storage::Manager& storage, platform::log::Logger logger,
                   std::shared_ptr<integration::IntegrationManager> integration,
                   std::shared_ptr<const platform::Clock> clock)
    : storage_(storage), logger_(std::move(logger)), integration_(std::move(integration)), clock_(std::move(clock)) {}

std::shared_ptr<Handlers> NewHandlers(storage::Manager& storage, platform::log::Logger logger,
                                      std::shared_ptr<integration::IntegrationManager> integrationMgr,
                                      std::shared_ptr<const platform::Clock> clock) {
  return std::make_shared<Handlers>(storage, std::move(logger), std::move(integrationMgr), std::move(clock));
}

std::vector<uint32_t> Handlers::withOwed(storage::TenantStore& store, const std::string& serialNumber,
                                         const std::vector<model::AttendanceRecord>& records,
                                         std::vector<uint32_t> fresh, std::vector<uint32_t>& claimed) {
  // Equal sizes mean that the whole batch was stored just now, so there are no resent copies to
  // look up and claimed stays untouched.
  if (fresh.size() == records.size()) return fresh;
  std::vector<uint32_t> resent;
  resent.reserve(records.size() - fresh.size());
  // Collects the positions missing from fresh in one pass, which relies on fresh being ascending.
  // With four records and fresh {0, 2}, resent becomes {1, 3}; if the store then claims {3}, the
  // merged result is {0, 2, 3}.
  for (uint32_t at = 0, next = 0; at < records.size(); ++at) {
    if (next < fresh.size() && fresh[next] == at) {
      ++next;
    } else {
      resent.push_back(at);
    }
  }
  claimed = store.ClaimOwedPunches(serialNumber, records, resent);
  if (claimed.empty()) return fresh;
  // std::merge writes through a plain iterator, so the target needs its full size beforehand. The
  // two inputs share no position, because only positions outside fresh are offered for claiming.
  std::vector<uint32_t> merged(fresh.size() + claimed.size());
  std::merge(fresh.begin(), fresh.end(), claimed.begin(), claimed.end(), merged.begin());
  return merged;
}

void Handlers::settle(storage::TenantStore& store, const std::string& serialNumber,
                      const std::vector<model::AttendanceRecord>& records, const std::vector<uint32_t>& claimed,
                      const std::vector<uint32_t>& unregistered) {
  std::vector<model::AttendanceRecord> owed;
  for (uint32_t at : unregistered) owed.push_back(records[at]);
  // A failure here is logged and does not stop the settling below; Handle still returns the
  // outcome of the push itself.
  if (platform::Error err = store.OwePunches(serialNumber, owed)) {
    logger_.Error().Err(err).Str("device", serialNumber).Int("count", owed.size())
        .Msg("Failed to store attendance records owed to integration");
  }
  // The claimed punches that the push registered (both lists are ascending).
  std::vector<model::AttendanceRecord> registered;
  // Walks both ascending lists together, so failed never has to move back. With claimed {1, 3, 5}
  // and unregistered {3, 4}, position 1 is registered, 3 matches and is left out, and for 5 the
  // iterator passes 4 to the end, so the punches at 1 and 5 are settled.
  auto failed = unregistered.begin();
  for (uint32_t at : claimed) {
    while (failed != unregistered.end() && *failed < at) ++failed;
    if (failed == unregistered.end() || *failed != at) registered.push_back(records[at]);
  }
  store.SettleOwedPunches(serialNumber, std::move(registered));
}

platform::Error Handlers::stored(const platform::Error& err, std::string_view what, const std::string& serialNumber,
                                 size_t count) const {
  if (!err) return {};
  logger_.Warn().Err(err).Str("device", serialNumber).Int("count", count).Msg(fmt::format("Failed to store {}", what));
  return platform::Errorf("failed to store {}: {}", what, err);
}

void Handlers::updateStamp(const platform::Context& ctx, const std::string& serialNumber) {
  auto [stamp, hasStamp] = model::GetStampFromContext(ctx);
  auto [table, hasTable] = model::GetTableFromContext(ctx);
  // A stamp is filed under its table, so one without the other cannot be recorded and the call
  // does nothing.
  if (hasStamp && hasTable) storage_.UpdateStamp(ctx, serialNumber, table, stamp);
}

std::string Handlers::Name() const { return "bridge.Handlers"; }

platform::Error Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::AttendanceRecord>& records) {
  logger_.Info().Str("device", serialNumber).Int("count", records.size()).Msg("Received attendance records");
  storage::AddedPunches added = storage_.AddAttendanceRecords(ctx, serialNumber, records);
  if (added.error) return stored(added.error, "attendance records", serialNumber, records.size());
  // Must follow the successful store: a stamp moved ahead of a failed write would cover records
  // that were not kept.
  updateStamp(ctx, serialNumber);

  // Leaves before the ledger is consulted: with nothing to push to, no punch is claimed or owed.
  if (integration_ == nullptr || !integration_->IsEnabled()) return {};
  // The punches stored now go to the HR system, and of those already stored (a resent
  // batch) the ones whose earlier push failed. Without a resolved tenant nothing was
  // stored and every punch counts as fresh, so there is no ledger to consult.
  platform::Result<storage::TenantStore*> store = storage_.GetTenantStoreFromContext(ctx);
  std::vector<uint32_t> claimed;
  // Only one arm of the conditional runs, so added.fresh is moved from once.
  const std::vector<uint32_t> positions =
      store ? withOwed(**store, serialNumber, records, std::move(added.fresh), claimed) : std::move(added.fresh);
  std::vector<model::AttendanceRecord> copies;
  // When the sizes match, positions is simply 0 to n-1 and the batch is pushed without copying.
  // Otherwise the chosen punches are copied out: with three records and positions {0, 2}, index 1
  // of the pushed list is batch position 2, which is why Unregistered has to map back.
  if (positions.size() != records.size()) {
    copies.reserve(positions.size());
    for (uint32_t at : positions) copies.push_back(records[at]);
  }
  const std::vector<model::AttendanceRecord>& pushed = positions.size() == records.size() ? records : copies;
  platform::Error err = integration_->PushLogs(ctx, serialNumber, pushed);
  // Runs after success and failure alike, and before the error return, because withOwed may have
  // claimed punches that now need an outcome. Success passes an empty list, which settles all
  // claimed ones; failure passes batch positions, so those punches are owed before the terminal is
  // answered.
  if (store) settle(**store, serialNumber, records, claimed, err ? Unregistered(err, positions) : std::vector<uint32_t>{});
  if (err) {
    logger_.Warn().Err(err).Str("device", serialNumber).Int("count", pushed.size())
        .Msg("Failed to push attendance records to integration");
    return platform::Errorf("failed to push attendance records to integration: {}", err);
  }
  logger_.Debug().Str("device", serialNumber).Int("count", pushed.size())
      .Msg("Successfully pushed attendance records to integration");
  return {};
}

platform::Error Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::OperationLog>& logs) {
  logger_.Info().Str("device", serialNumber).Int("count", logs.size()).Msg("Received operation logs");
  if (platform::Error err = storage_.AddOperationLogs(ctx, serialNumber, logs)) {
    return stored(err, "operation logs", serialNumber, logs.size());
  }
  updateStamp(ctx, serialNumber);
  return {};
}

platform::Error Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::User>& users) {
  logger_.Info().Str("device", serialNumber).Int("count", users.size()).Msg("Received user information");
  return stored(storage_.AddOrUpdateUsers(ctx, users), "users", serialNumber, users.size());
}

platform::Error Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::Fingerprint>& templates) {
  logger_.Info().Str("device", serialNumber).Int("count", templates.size()).Msg("Received fingerprint templates");
  return stored(storage_.AddOrUpdateFingerprints(ctx, templates), "fingerprint templates", serialNumber,
                templates.size());
}

platform::Error Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::Face>& templates) {
  logger_.Info().Str("device", serialNumber).Int("count", templates.size()).Msg("Received face templates");
  return stored(storage_.AddOrUpdateFaces(ctx, templates), "face templates", serialNumber, templates.size());
}

platform::Error Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::UserPhoto>& photos) {
  logger_.Info().Str("device", serialNumber).Int("count", photos.size()).Msg("Received user photos");
  for (const auto& photo : photos) storage_.AddOrUpdateUserPhoto(ctx, photo);
  return {};
}

platform::Error Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::AttendancePhoto>& photos) {
  logger_.Info().Str("device", serialNumber).Int("count", photos.size()).Msg("Received attendance photos");
  for (const auto& given : photos) {
    // Works on a copy because the batch is const. A time sent with the photo wins; the file name
    // is read only when that time is zero.
    model::AttendancePhoto photo = given;
    if (photo.Time.IsZero() && !photo.FileName.empty()) parseAttendancePhotoTimestamp(photo, *clock_);
    logger_.Debug().Str("device", serialNumber).Str("filename", photo.FileName).Str("pin", photo.PIN)
        .Time("time", photo.Time).Msg("Processed attendance photo");
  }
  updateStamp(ctx, serialNumber);
  return {};
}

platform::Error Handlers::HandleBinaryPhoto(const platform::Context&, const std::string& serialNumber,
                                            const std::string& filename, std::string_view data) {
  logger_.Info().Str("device", serialNumber).Str("filename", filename).Int("size", data.size())
      .Msg("Received binary attendance photo");
  model::AttendancePhoto photo;
  photo.FileName = filename;
  photo.Size = static_cast<int64_t>(data.size());
  // The PIN is the text before the first "_": "1001_20240305081530.jpg" gives "1001". Without a
  // "_", find returns npos and substr takes the whole name.
  photo.PIN = filename.substr(0, filename.find('_'));
  parseAttendancePhotoTimestamp(photo, *clock_);
  logger_.Debug().Str("device", serialNumber).Str("filename", photo.FileName).Str("pin", photo.PIN)
      .Time("time", photo.Time).Msg("Processed binary attendance photo");
  return {};
}

void Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber, const model::DeviceInfo& info) {
  logger_.Info()
      .Str("device", serialNumber)
      .Str("firmware", info.FirmwareVersion)
      .Str("ip", info.IPAddress)
      .Int("users", info.UserCount)
      .Int("fingerprints", info.FingerprintCount)
      .Int("attendance", info.AttendanceRecordCount)
      .Int("face", info.EnrolledFaceCount)
      .Msg("Device info updated");
  // The incoming stamps are overwritten with those storage holds, so replacing the whole record
  // does not lose them.
  model::DeviceInfo stored = info;
  stored.Stamps = storage_.GetStamps(ctx, serialNumber);
  storage_.UpdateDevice(ctx, serialNumber, std::move(stored), true);
}

std::optional<model::DeviceInfo> Handlers::GetDeviceInfo(const platform::Context& ctx,
                                                         const std::string& serialNumber) {
  // Every poll asks: the stored record is copied once, into the answer itself.
  std::optional<model::DeviceInfo> info;
  if (auto device = storage_.GetDevice(ctx, serialNumber)) {
    info.emplace(std::move(*device));
  } else {
    info.emplace();
  }
  // Set after both branches, so the answer carries the stamps from GetStamps even when the stored
  // record has its own.
  info->Stamps = storage_.GetStamps(ctx, serialNumber);
  return info;
}

void Handlers::UpdateActivity(const platform::Context& ctx, const std::string& serialNumber, const platform::Time&) {
  storage_.UpdateDeviceStatus(ctx, serialNumber, true);
}

}  // namespace app::bridge
