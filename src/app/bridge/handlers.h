#pragma once
// The device data bridge: the application's side of the device server facade. It
// implements the push endpoint's handler interfaces (server/handlers.h), which the facade
// wraps in its stamp decorators and device tracker: it writes what terminals upload into
// the tenant's store, records each upload's stamp for the device, and forwards attendance
// punches to the integration manager.
//
// Product names: orvex is the push endpoint and the device server facade that terminals
// talk to (this bridge is its application side); calvix is the client of the outside HR
// system; brisca ("brisca_v1") is that HR system's provider type.
//
// Every call carries the push endpoint's request context: the tenant's host name and, for
// data uploads, the batch's stamp and table. A context without a usable tenant is handled
// by the store (logged, nothing stored); the bridge reports no error for it. Punches the
// device's store already holds are dropped by the store (a batch resent after an error
// reply); the ones stored now are pushed, and so are resent ones whose earlier push
// failed (the store's ledger of punches owed to the HR system). The errors it returns are
// a store write that failed (durable storage refused it: nothing of the batch stored,
// stamp not moved; "failed to store <what>: <cause>", so the terminal gets the error reply
// and sends the batch again) and a failed push of punches, after they have been stored
// and the stamp moved.
//
// Thread-safety: called from many request threads at once. The bridge keeps no state of
// its own beyond what it was built with and takes no locks; the store and the integration
// manager synchronise themselves. Records of one upload are stored in the order given.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/integration/integration_manager.h"
#include "app/storage/manager.h"
#include "model/records.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"
#include "server/handlers.h"

namespace app::bridge {

class Handlers final : public server::AttendanceHandler,
                       public server::OperationHandler,
                       public server::UserHandler,
                       public server::FingerprintHandler,
                       public server::FaceHandler,
                       public server::PhotoHandler,
                       public server::AttendancePhotoHandler,
                       public server::DeviceInfoHandler {
 public:
  // storage must outlive the bridge. integration may be null (integration disabled).
  // clock supplies the time of attendance photos whose file name holds none.
  Handlers(storage::Manager& storage, platform::log::Logger logger,
           std::shared_ptr<integration::IntegrationManager> integration,
           std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

  // One Handle per uploaded kind, each with the batch of one upload.

  // Punches: stores them, records the upload stamp, then, when an integration manager is
  // present and enabled, pushes (in batch order; also an empty list) those stored now and
  // those resent that are owed to the HR system. A failed push is logged as a warning and
  // returned as "failed to push attendance records to integration: <cause>"; the punches
  // stay stored, and those the failure names (every pushed one when it names none) are
  // owed until a later push of them succeeds.
  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<model::AttendanceRecord>& records) override;
  // Operation logs: stores them and records the upload stamp.
  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<model::OperationLog>& logs) override;
  // Users: each replaces the tenant's record of its PIN whole (also one made over the
  // REST API, with its assigned devices).
  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<model::User>& users) override;
  // Fingerprint and face templates: each added or replaced in the tenant's store.
  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<model::Fingerprint>& templates) override;
  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<model::Face>& templates) override;
  // User photos: hands each to the store, which only logs it.
  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<model::UserPhoto>& photos) override;
  // Attendance photos: logs each with its time (from the file name when the photo has
  // none) and records the upload stamp. The photos are not kept.
  platform::Error Handle(const platform::Context& ctx, const std::string& serialNumber,
                         const std::vector<model::AttendancePhoto>& photos) override;
  // Logs the photo with the PIN and time taken from its file name; nothing is kept and no
  // stamp recorded.
  platform::Error HandleBinaryPhoto(const platform::Context& ctx, const std::string& serialNumber,
                                    const std::string& filename, std::string_view data) override;

  // Device information: replaces the tenant's device record with info (its stamps set to
  // the tenant's stamps of the device) and marks it connected.
  void Handle(const platform::Context& ctx, const std::string& serialNumber, const model::DeviceInfo& info) override;
  // Always found: the stored information, or an empty one (even the serial number empty)
  // when the tenant has no record; in both cases with the tenant's stamps of the device.
  std::optional<model::DeviceInfo> GetDeviceInfo(const platform::Context& ctx,
                                                 const std::string& serialNumber) override;
  // Marks the device connected and seen now (the store's clock; activityTime is not used).
  void UpdateActivity(const platform::Context& ctx, const std::string& serialNumber,
                      const platform::Time& activityTime) override;

  // "bridge.Handlers".
  std::string Name() const override;

 private:
  // Records the upload stamp when the context carries both a stamp and a table.
  void updateStamp(const platform::Context& ctx, const std::string& serialNumber);
  // fresh (ascending batch positions of the punches stored now) merged with the positions
  // of the resent punches of records that the store owes to the HR system, which it
  // claims and also puts into claimed.
  std::vector<uint32_t> withOwed(storage::TenantStore& store, const std::string& serialNumber,
                                 const std::vector<model::AttendanceRecord>& records, std::vector<uint32_t> fresh,
                                 std::vector<uint32_t>& claimed);
  // After a push: the punches at unregistered (ascending batch positions) are owed again,
  // the claimed ones not among them are settled.
  void settle(storage::TenantStore& store, const std::string& serialNumber,
              const std::vector<model::AttendanceRecord>& records, const std::vector<uint32_t>& claimed,
              const std::vector<uint32_t>& unregistered);
  // err (a store write that failed; nothing was stored) logged at warning level as
  // "Failed to store <what>" and returned as "failed to store <what>: <err>"; nothing
  // when err is empty.
  platform::Error stored(const platform::Error& err, std::string_view what, const std::string& serialNumber,
                         size_t count) const;

  storage::Manager& storage_;
  platform::log::Logger logger_;
  std::shared_ptr<integration::IntegrationManager> integration_;
  std::shared_ptr<const platform::Clock> clock_;
};

std::shared_ptr<Handlers> NewHandlers(storage::Manager& storage, platform::log::Logger logger,
                                      std::shared_ptr<integration::IntegrationManager> integrationMgr,
                                      std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

}  // namespace app::bridge
