/*
 * Finds the tenant's store for each call, using the hostname in the context as the tenant ID, and
 * forwards the call to it. Writes create a missing store, while most reads and the deletes only
 * look for one and give an empty result if there is none. The mutex covers the map of stores and
 * is released before a store is used; nothing here removes a store, so the pointers stay valid. A
 * context without a tenant is logged and the forwarded call is dropped, while
 * GetTenantStoreFromContext returns the error instead.
 */
#include "app/storage/manager.h"

#include <mutex>
#include <numeric>
#include <type_traits>
#include <utility>

#include "model/context.h"

namespace app::storage {

namespace log = platform::log;
using platform::Context;

// Built once, at the first call, which C++ makes thread-safe. Callers may keep the reference.
const platform::Error& ErrTenantIDNotFound() {
  static const platform::Error err = platform::Error::New("tenant ID not found in context local should be set");
  return err;
}

// The logger and the clock are kept to be passed on to each store created later.
Manager::Manager(log::Logger logger, std::shared_ptr<const platform::Clock> clock)
    : logger_(std::move(logger)), clock_(std::move(clock)) {}

platform::Result<TenantStore*> Manager::GetTenantStoreFromContext(const Context& ctx) {
  auto [tenantID, found] = model::GetHostnameFromContext(ctx);
  // An empty hostname counts as missing, so no store is created under an empty ID by this path.
  if (!found || tenantID.empty()) return ErrTenantIDNotFound();
  return &GetTenantStoreByTenantID(tenantID);
}

// Looks under the shared lock first, so calls for known tenants do not block each other, and takes
// the exclusive lock only to create.
TenantStore& Manager::GetTenantStoreByTenantID(const std::string& tenantID) {
  {
    std::shared_lock lock(mutex_);
    auto it = stores_.find(tenantID);
    // The reference is used after the lock is gone. That holds because the map owns the store
    // through a pointer, so the store does not move when the map grows.
    if (it != stores_.end()) return *it->second;
  }
  std::unique_lock lock(mutex_);
  // Another thread may have created the store between the two locks. If A and B both miss, the
  // first to get the exclusive lock inserts, and the other finds inserted false and returns the
  // same store.
  auto [it, inserted] = stores_.try_emplace(tenantID);
  if (inserted) {
    // The new entry starts as a null pointer and is filled under the same exclusive lock, so no
    // other thread can see it null.
    it->second = std::make_unique<TenantStore>(logger_, clock_);
    // Attached before the lock is released, so the store is not handed out without its journal.
    // Before AttachJournal there is none, as during the load.
    if (journal_ != nullptr) it->second->AttachJournal(journal_, tenantID);
    logger_.Debug().Str("tenant", tenantID).Msg("Created new tenant store");
  }
  return *it->second;
}

// A copy of the IDs taken under the lock; tenants added afterwards are not in it.
std::vector<std::string> Manager::GetTenants() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> out;
  out.reserve(stores_.size());
  for (const auto& [tenantID, store] : stores_) out.push_back(tenantID);
  return out;
}

// Takes no lock, so it must be called before other threads use the Manager. The pointer is not
// owned, and the journal must live as long as the stores write to it.
void Manager::AttachJournal(Journal* journal) {
  journal_ = journal;
  // Stores made by the load already exist and get the journal here; later ones get it when they
  // are created.
  for (auto& [tenantID, store] : stores_) store->AttachJournal(journal, tenantID);
}

// Returns the tenant ID, or logs one error and returns nothing. addFields is called only in the
// failing case, so a normal call builds no log fields.
template <class AddFields>
std::optional<std::string> Manager::tenantOrLog(const Context& ctx, AddFields&& addFields) const {
  auto [tenantID, found] = model::GetHostnameFromContext(ctx);
  // The move is needed because a structured binding is not moved from implicitly on return;
  // without it the string would be copied.
  if (found && !tenantID.empty()) return std::move(tenantID);
  log::Event event = logger_.Error();
  event.Err(ErrTenantIDNotFound());
  addFields(event);
  event.Msg("Failed to resolve tenant from context");
  return std::nullopt;
}

// Used where a store may be created. Null means only that the context had no tenant, which has
// been logged by then.
template <class AddFields>
TenantStore* Manager::resolveOrLog(const Context& ctx, AddFields&& addFields) {
  std::optional<std::string> tenantID = tenantOrLog(ctx, addFields);
  return tenantID ? &GetTenantStoreByTenantID(*tenantID) : nullptr;
}

// Null has two causes: no tenant in the context, which is logged, or a tenant that has no store
// yet, which is not. Reads for unknown hostnames therefore do not fill the map with empty stores.
template <class AddFields>
TenantStore* Manager::findOrLog(const Context& ctx, AddFields&& addFields) {
  std::optional<std::string> tenantID = tenantOrLog(ctx, addFields);
  if (!tenantID) return nullptr;
  // Held only for the lookup; the caller uses the store without it.
  std::shared_lock lock(mutex_);
  auto it = stores_.find(*tenantID);
  return it == stores_.end() ? nullptr : it->second.get();
}

// Runs fn on the tenant's store, creating the store if needed. Without a tenant fn is not called
// and the returned error is empty, so only the log tells that nothing was stored.
template <class Fn>
platform::Error Manager::withTenantStore(const Context& ctx, std::string_view serialNumber, Fn&& fn) {
  TenantStore* store = resolveOrLog(ctx, [&](log::Event& e) { e.Str("device", serialNumber); });
  if (store == nullptr) return {};
  // Some store methods return nothing and others an error. The branch is chosen at compile time,
  // since a void result could not be returned as an Error.
  if constexpr (std::is_void_v<decltype(fn(*store))>) {
    fn(*store);
    return {};
  } else {
    return fn(*store);
  }
}

namespace {
// Adds no field beyond "error".
constexpr auto kNoFields = [](log::Event&) {};
}  // namespace

// ---- writes ----

void Manager::UpdateDevice(const Context& ctx, const std::string& serialNumber, model::DeviceInfo info,
                           bool connected) {
  // Moving info out of the captured parameter is right only because fn runs at most once.
  withTenantStore(ctx, serialNumber,
                  [&](TenantStore& s) { s.UpdateDevice(serialNumber, std::move(info), connected); });
}

void Manager::UpdateDeviceStatus(const Context& ctx, const std::string& serialNumber, bool connected) {
  withTenantStore(ctx, serialNumber, [&](TenantStore& s) { s.UpdateDeviceStatus(serialNumber, connected); });
}

void Manager::UpdateStamp(const Context& ctx, const std::string& serialNumber, std::string_view table,
                          int64_t stamp) {
  withTenantStore(ctx, serialNumber, [&](TenantStore& s) { s.UpdateStamp(serialNumber, table, stamp); });
}

platform::Error Manager::AddOrUpdateUser(const Context& ctx, model::User user) {
  return withTenantStore(ctx, {}, [&](TenantStore& s) { return s.AddOrUpdateUser(std::move(user)); });
}

platform::Error Manager::AddOrUpdateUsers(const Context& ctx, std::span<const model::User> users) {
  // The span goes to the store whole, so the store sees the batch as one call and not user by
  // user.
  return withTenantStore(ctx, {}, [&](TenantStore& s) { return s.AddOrUpdateUsers(users); });
}

void Manager::AddOrUpdateUserPhoto(const Context& ctx, const model::UserPhoto& photo) {
  // The store's method returns nothing, so there is no error to pass on.
  withTenantStore(ctx, {}, [&](TenantStore& s) { s.AddOrUpdateUserPhoto(photo); });
}

platform::Error Manager::AddOrUpdateFingerprint(const Context& ctx, model::Fingerprint fp) {
  return withTenantStore(ctx, {}, [&](TenantStore& s) { return s.AddOrUpdateFingerprint(std::move(fp)); });
}

platform::Error Manager::AddOrUpdateFingerprints(const Context& ctx, std::span<const model::Fingerprint> templates) {
  return withTenantStore(ctx, {}, [&](TenantStore& s) { return s.AddOrUpdateFingerprints(templates); });
}

platform::Error Manager::AddOrUpdateFace(const Context& ctx, model::Face face) {
  return withTenantStore(ctx, {}, [&](TenantStore& s) { return s.AddOrUpdateFace(std::move(face)); });
}

platform::Error Manager::AddOrUpdateFaces(const Context& ctx, std::span<const model::Face> templates) {
  return withTenantStore(ctx, {}, [&](TenantStore& s) { return s.AddOrUpdateFaces(templates); });
}

AddedPunches Manager::AddAttendanceRecords(const Context& ctx, const std::string& serialNumber,
                                           std::span<const model::AttendanceRecord> records,
                                           const PunchCommit& commit) {
  // Resolves the store itself, because withTenantStore can return only an Error and this call has
  // to return AddedPunches.
  TenantStore* store = resolveOrLog(ctx, [&](log::Event& e) { e.Str("device", serialNumber); });
  if (store != nullptr) return store->AddAttendanceRecords(serialNumber, records, commit);
  // Nothing is stored, and no punch is known to be stored already.
  AddedPunches added;
  // Without a tenant every record is reported as fresh, by index: three records give 0, 1, 2. The
  // commit argument is not used on this path.
  added.fresh.resize(records.size());
  std::iota(added.fresh.begin(), added.fresh.end(), 0u);
  return added;
}

platform::Error Manager::AddOperationLogs(const Context& ctx, const std::string& serialNumber,
                                          std::span<const model::OperationLog> logs) {
  // The serial number is passed twice: once for the log line if the tenant is missing, once for
  // the store.
  return withTenantStore(ctx, serialNumber, [&](TenantStore& s) { return s.AddOperationLogs(serialNumber, logs); });
}

platform::Error Manager::AddOrUpdateWorkcode(const Context& ctx, std::string code, std::string name,
                                             std::string description) {
  return withTenantStore(ctx, {}, [&](TenantStore& s) {
    // The three strings are parameters of this call, so they can be moved on to the store; with no
    // tenant they are simply dropped.
    return s.AddOrUpdateWorkcode(std::move(code), std::move(name), std::move(description));
  });
}

platform::Error Manager::AddOrUpdateAccessGroup(const Context& ctx, std::string id, std::string name) {
  return withTenantStore(ctx, {}, [&](TenantStore& s) {
    return s.AddOrUpdateAccessGroup(std::move(id), std::move(name));
  });
}

// ---- reads and deletes ----

std::optional<Device> Manager::GetDevice(const Context& ctx, const std::string& serialNumber) {
  const TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("device", serialNumber); });
  // An unknown device and a tenant without a store look the same to the caller: no value.
  return s ? s->GetDevice(serialNumber) : std::nullopt;
}

std::vector<Device> Manager::GetDevices(const Context& ctx) {
  const TenantStore* s = findOrLog(ctx, kNoFields);
  return s ? s->GetDevices() : std::vector<Device>();
}

void Manager::VisitDevices(const Context& ctx, size_t batchSize, const BatchVisitor<Device>& visit) {
  // Without a store, visit is not called at all. The Manager's lock is already released while
  // visit runs, so a slow visitor does not hold up the creation of other tenants' stores.
  if (const TenantStore* s = findOrLog(ctx, kNoFields)) s->VisitDevices(batchSize, visit);
}

std::shared_ptr<model::Stamps> Manager::GetStamps(const Context& ctx, const std::string& serialNumber) {
  // Unlike the other reads this one creates the tenant's store if it is missing, so asking for
  // stamps also works before the tenant's first write.
  TenantStore* s = resolveOrLog(ctx, [&](log::Event& e) { e.Str("device", serialNumber); });
  return s ? s->GetStamps(serialNumber) : nullptr;
}

std::optional<model::User> Manager::GetUser(const Context& ctx, const std::string& pin) {
  const TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("pin", pin); });
  return s ? s->GetUser(pin) : std::nullopt;
}

std::vector<model::User> Manager::GetUsers(const Context& ctx) {
  const TenantStore* s = findOrLog(ctx, kNoFields);
  return s ? s->GetUsers() : std::vector<model::User>();
}

void Manager::VisitUsers(const Context& ctx, size_t batchSize, const BatchVisitor<model::User>& visit) {
  if (const TenantStore* s = findOrLog(ctx, kNoFields)) s->VisitUsers(batchSize, visit);
}

platform::Result<bool> Manager::DeleteUser(const Context& ctx, const std::string& pin) {
  TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("pin", pin); });
  // False, not an error, when there is no tenant or no store: nothing was there to delete. An
  // error can come only from the store itself.
  return s ? s->DeleteUser(pin) : false;
}

std::optional<model::Fingerprint> Manager::GetFingerprint(const Context& ctx, const std::string& pin,
                                                          int64_t fingerID) {
  // Both parts of the template's key go into the log line if the tenant is missing.
  const TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("pin", pin).Int("fingerID", fingerID); });
  return s ? s->GetFingerprint(pin, fingerID) : std::nullopt;
}

std::vector<model::Fingerprint> Manager::GetUserFingerprints(const Context& ctx, const std::string& pin) {
  const TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("pin", pin); });
  return s ? s->GetUserFingerprints(pin) : std::vector<model::Fingerprint>();
}

void Manager::VisitUserFingerprints(const Context& ctx, const std::string& pin, size_t batchSize,
                                    const BatchVisitor<model::Fingerprint>& visit) {
  // The store is looked up once, before the first batch, and used for the whole visit.
  if (const TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("pin", pin); })) {
    s->VisitUserFingerprints(pin, batchSize, visit);
  }
}

platform::Result<bool> Manager::DeleteFingerprint(const Context& ctx, const std::string& pin, int64_t fingerID) {
  TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("pin", pin).Int("fingerID", fingerID); });
  return s ? s->DeleteFingerprint(pin, fingerID) : false;
}

std::vector<model::AttendanceRecord> Manager::GetAllAttendanceRecords(const Context& ctx) {
  const TenantStore* s = findOrLog(ctx, kNoFields);
  // Builds the full list in memory; VisitAttendanceRecords gives the records in batches instead.
  return s ? s->GetAllAttendanceRecords() : std::vector<model::AttendanceRecord>();
}

void Manager::VisitAttendanceRecords(const Context& ctx, size_t batchSize, const AttendanceVisitor& visit) {
  if (const TenantStore* s = findOrLog(ctx, kNoFields)) s->VisitAttendanceRecords(batchSize, visit);
}

std::optional<model::Command> Manager::GetCommandByID(const Context& ctx, std::string_view commandID) {
  const TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("commandID", commandID); });
  // Searches only the store of the context's tenant, so an ID that belongs to another tenant gives
  // no value.
  return s ? s->GetCommandByID(commandID) : std::nullopt;
}

std::optional<model::Workcode> Manager::GetWorkcode(const Context& ctx, const std::string& code) {
  const TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("code", code); });
  return s ? s->GetWorkcode(code) : std::nullopt;
}

std::vector<model::Workcode> Manager::GetWorkcodes(const Context& ctx) {
  const TenantStore* s = findOrLog(ctx, kNoFields);
  return s ? s->GetWorkcodes() : std::vector<model::Workcode>();
}

void Manager::VisitWorkcodes(const Context& ctx, size_t batchSize, const BatchVisitor<model::Workcode>& visit) {
  if (const TenantStore* s = findOrLog(ctx, kNoFields)) s->VisitWorkcodes(batchSize, visit);
}

platform::Result<bool> Manager::DeleteWorkcode(const Context& ctx, const std::string& code) {
  TenantStore* s = findOrLog(ctx, [&](log::Event& e) { e.Str("code", code); });
  // As with the other deletes, a missing tenant or store gives false, and no store is created just
  // to delete from it.
  return s ? s->DeleteWorkcode(code) : false;
}

}  // namespace app::storage
