#include "app/bridge/handlers.h"

#include <fmt/format.h>

#include <utility>

#include "app/bridge/photo_timestamp.h"
#include "model/context.h"

namespace app::bridge {

Handlers::Handlers(storage::Manager& storage, platform::log::Logger logger,
                   std::shared_ptr<integration::IntegrationManager> integration,
                   std::shared_ptr<const platform::Clock> clock)
    : storage_(storage), logger_(std::move(logger)), integration_(std::move(integration)), clock_(std::move(clock)) {}

std::shared_ptr<Handlers> NewHandlers(storage::Manager& storage, platform::log::Logger logger,
                                      std::shared_ptr<integration::IntegrationManager> integrationMgr,
                                      std::shared_ptr<const platform::Clock> clock) {
  return std::make_shared<Handlers>(storage, std::move(logger), std::move(integrationMgr), std::move(clock));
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
  if (hasStamp && hasTable) storage_.UpdateStamp(ctx, serialNumber, table, stamp);
}

std::string Handlers::Name() const { return "bridge.Handlers"; }

platform::Error Handlers::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::AttendanceRecord>& records) {
  logger_.Info().Str("device", serialNumber).Int("count", records.size()).Msg("Received attendance records");
  storage::AddedPunches added = storage_.AddAttendanceRecords(ctx, serialNumber, records);
  if (added.error) return stored(added.error, "attendance records", serialNumber, records.size());
  updateStamp(ctx, serialNumber);

  if (integration_ == nullptr || !integration_->IsEnabled()) return {};
  // Only the punches stored now go to the HR system: those already stored were pushed
  // when they first came (a resent batch, or a push that failed part way).
  std::vector<model::AttendanceRecord> copies;
  if (added.fresh.size() != records.size()) {
    copies.reserve(added.fresh.size());
    for (uint32_t at : added.fresh) copies.push_back(records[at]);
  }
  const std::vector<model::AttendanceRecord>& fresh = added.fresh.size() == records.size() ? records : copies;
  if (platform::Error err = integration_->PushLogs(ctx, serialNumber, fresh)) {
    logger_.Warn().Err(err).Str("device", serialNumber).Int("count", fresh.size())
        .Msg("Failed to push attendance records to integration");
    return platform::Errorf("failed to push attendance records to integration: {}", err);
  }
  logger_.Debug().Str("device", serialNumber).Int("count", fresh.size())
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
  model::DeviceInfo stored = info;
  stored.Stamps = storage_.GetStamps(ctx, serialNumber);
  storage_.UpdateDevice(ctx, serialNumber, std::move(stored), true);
}

std::optional<model::DeviceInfo> Handlers::GetDeviceInfo(const platform::Context& ctx,
                                                         const std::string& serialNumber) {
  model::DeviceInfo info;
  if (auto device = storage_.GetDevice(ctx, serialNumber)) info = std::move(*device);
  info.Stamps = storage_.GetStamps(ctx, serialNumber);
  return info;
}

void Handlers::UpdateActivity(const platform::Context& ctx, const std::string& serialNumber, const platform::Time&) {
  storage_.UpdateDeviceStatus(ctx, serialNumber, true);
}

}  // namespace app::bridge
