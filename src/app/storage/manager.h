#pragma once
// The store manager: one TenantStore per tenant, created on first use and kept for the
// life of the process. A tenant is the host name that the push endpoint and the REST
// middleware put into the request context; every context-taking operation resolves its
// tenant from there.
//
// Resolution never reaches the caller as an error from the table operations: when the
// context has no usable host name, the operation logs "Failed to resolve tenant from
// context" at error level (fields "error" and the operation's key fields) and does
// nothing (writes) or returns the empty result (reads: nullopt, an empty list, false, or
// a null stamps pointer). A write (and GetStamps, whose stamps stay live in the store)
// creates the tenant's empty store on its first use, which GetTenants lists from then on.
// Reads and deletes never create a store: on a tenant without one they answer as on an
// empty store, so that requests under ever new host names cost no memory.
//
// Durability: with a journal attached (AttachJournal), every store writes through it
// (tenant_store.h): the writes that return an Error return the store's commit error, and
// nothing changed in memory then. A write whose tenant cannot be resolved returns no error.
//
// Thread-safety: every member except AttachJournal may be called from any number of
// threads at once. Exactly
// one store is ever created per tenant ID, however many first uses race. Stores are never
// removed, so a TenantStore pointer or reference stays valid for the Manager's lifetime.
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/storage/device.h"
#include "app/storage/tenant_store.h"
#include "model/records.h"
#include "model/stamps.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"

namespace app::storage {

// "tenant ID not found in context local should be set": the context carries no host name,
// a host name that is not text, or an empty one.
const platform::Error& ErrTenantIDNotFound();

class Manager {
 public:
  // clock supplies the devices' LastSeen times in every tenant store.
  explicit Manager(platform::log::Logger logger,
                   std::shared_ptr<const platform::Clock> clock = platform::SystemClock());
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The store of the context's host name (created on first use), or ErrTenantIDNotFound().
  platform::Result<TenantStore*> GetTenantStoreFromContext(const platform::Context& ctx);
  // Never fails; creates the store on first use and logs "Created new tenant store".
  TenantStore& GetTenantStoreByTenantID(const std::string& tenantID);
  // Every tenant ID with a store, in no defined order.
  std::vector<std::string> GetTenants() const;
  // Attaches journal to every store, those there now and those created later. Not
  // thread-safe: called once, before the Manager is shared (after loading the database).
  // journal must outlive the Manager's use.
  void AttachJournal(Journal* journal);

  // Writes: the TenantStore operation of the same name on the context's tenant.
  void UpdateDevice(const platform::Context& ctx, const std::string& serialNumber, model::DeviceInfo info,
                    bool connected);
  void UpdateDeviceStatus(const platform::Context& ctx, const std::string& serialNumber, bool connected);
  void UpdateStamp(const platform::Context& ctx, const std::string& serialNumber, std::string_view table,
                   int64_t stamp);
  platform::Error AddOrUpdateUser(const platform::Context& ctx, model::User user);
  platform::Error AddOrUpdateUsers(const platform::Context& ctx, std::span<const model::User> users);
  void AddOrUpdateUserPhoto(const platform::Context& ctx, const model::UserPhoto& photo);
  platform::Error AddOrUpdateFingerprint(const platform::Context& ctx, model::Fingerprint fp);
  platform::Error AddOrUpdateFingerprints(const platform::Context& ctx, std::span<const model::Fingerprint> templates);
  platform::Error AddOrUpdateFace(const platform::Context& ctx, model::Face face);
  platform::Error AddOrUpdateFaces(const platform::Context& ctx, std::span<const model::Face> templates);
  // What the store kept. When the tenant is unresolved nothing is stored, no commit runs
  // and every punch counts as fresh (none is known to be stored already).
  AddedPunches AddAttendanceRecords(const platform::Context& ctx, const std::string& serialNumber,
                                    std::span<const model::AttendanceRecord> records,
                                    const PunchCommit& commit = {});
  platform::Error AddOperationLogs(const platform::Context& ctx, const std::string& serialNumber,
                                   std::span<const model::OperationLog> logs);
  platform::Error AddOrUpdateWorkcode(const platform::Context& ctx, std::string code, std::string name,
                                      std::string description);
  platform::Error AddOrUpdateAccessGroup(const platform::Context& ctx, std::string id, std::string name);

  // Reads and deletes: the TenantStore operation's result, or the empty result (also for a
  // tenant without a store; false for a delete). The Visit operations visit nothing then.
  std::optional<Device> GetDevice(const platform::Context& ctx, const std::string& serialNumber);
  std::vector<Device> GetDevices(const platform::Context& ctx);
  void VisitDevices(const platform::Context& ctx, size_t batchSize, const BatchVisitor<Device>& visit);
  std::shared_ptr<model::Stamps> GetStamps(const platform::Context& ctx, const std::string& serialNumber);
  std::optional<model::User> GetUser(const platform::Context& ctx, const std::string& pin);
  std::vector<model::User> GetUsers(const platform::Context& ctx);
  void VisitUsers(const platform::Context& ctx, size_t batchSize, const BatchVisitor<model::User>& visit);
  platform::Result<bool> DeleteUser(const platform::Context& ctx, const std::string& pin);
  std::optional<model::Fingerprint> GetFingerprint(const platform::Context& ctx, const std::string& pin,
                                                   int64_t fingerID);
  std::vector<model::Fingerprint> GetUserFingerprints(const platform::Context& ctx, const std::string& pin);
  void VisitUserFingerprints(const platform::Context& ctx, const std::string& pin, size_t batchSize,
                             const BatchVisitor<model::Fingerprint>& visit);
  platform::Result<bool> DeleteFingerprint(const platform::Context& ctx, const std::string& pin, int64_t fingerID);
  std::vector<model::AttendanceRecord> GetAllAttendanceRecords(const platform::Context& ctx);
  void VisitAttendanceRecords(const platform::Context& ctx, size_t batchSize, const AttendanceVisitor& visit);
  std::optional<model::Command> GetCommandByID(const platform::Context& ctx, std::string_view commandID);
  std::optional<model::Workcode> GetWorkcode(const platform::Context& ctx, const std::string& code);
  std::vector<model::Workcode> GetWorkcodes(const platform::Context& ctx);
  void VisitWorkcodes(const platform::Context& ctx, size_t batchSize, const BatchVisitor<model::Workcode>& visit);
  platform::Result<bool> DeleteWorkcode(const platform::Context& ctx, const std::string& code);

 private:
  // The context's tenant ID, or nothing after logging the failure with "error" and the
  // fields that addFields(event) adds.
  template <class AddFields>
  std::optional<std::string> tenantOrLog(const platform::Context& ctx, AddFields&& addFields) const;
  // The context's store, created on first use; nullptr after tenantOrLog's failure.
  template <class AddFields>
  TenantStore* resolveOrLog(const platform::Context& ctx, AddFields&& addFields);
  // The context's store when it exists (nothing is created); nullptr otherwise.
  template <class AddFields>
  TenantStore* findOrLog(const platform::Context& ctx, AddFields&& addFields);
  // fn(store)'s result with the context's store; on failure logs with "device" =
  // serialNumber and returns no error.
  template <class Fn>
  platform::Error withTenantStore(const platform::Context& ctx, std::string_view serialNumber, Fn&& fn);

  platform::log::Logger logger_;
  std::shared_ptr<const platform::Clock> clock_;
  Journal* journal_ = nullptr;  // constant once the Manager is shared
  std::unordered_map<std::string, std::unique_ptr<TenantStore>> stores_;
  mutable std::shared_mutex mutex_;
};

}  // namespace app::storage
