#pragma once
// The durable side of the tenant stores: each write of a tenant table as a piece of work
// for the group committer (platform/sqlite/group_commit.h), in the tables of schema.h.
//
// The Commit writes block until the transaction holding them has committed and return its
// error (empty: the change is durable); a store applies its memory change only after that.
// Records are encoded (record_codec.h) on the caller's thread; the writer only binds and
// steps. The Post writes do not wait: they read the value to write (read()) on the writer
// thread when it gets to them, so that whatever order the posts came in, the last one
// written holds the value memory holds then; read() returning nothing writes nothing.
// Their failures are logged by the committer.
//
// Users are written with their passwords sealed (secret_box.h).
//
// Thread-safety: every member may be called from any number of threads at once (the
// committer orders the work). The committer and the SecretBox must outlive the Journal and every piece of
// work handed over, and read() functions must stay callable until the committer has run
// them (the stores live as long as the Manager, which outlives the committer).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/storage/device.h"
#include "app/storage/secret_box.h"
#include "model/records.h"
#include "platform/base/error.h"
#include "platform/sqlite/group_commit.h"

namespace app::storage {

class Journal {
 public:
  // secrets seals the users' passwords before they are written.
  Journal(platform::sqlite::GroupCommitter& committer, const SecretBox& secrets)
      : committer_(committer), secrets_(secrets) {}
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Inserts or replaces each record of its key (a replaced row keeps its place).
  platform::Error PutUsers(const std::string& tenant, std::span<const model::User> users);
  platform::Error PutFingerprints(const std::string& tenant, std::span<const model::Fingerprint> templates);
  platform::Error PutFaces(const std::string& tenant, std::span<const model::Face> templates);
  platform::Error PutWorkcode(const std::string& tenant, const model::Workcode& workcode);
  platform::Error PutAccessGroup(const std::string& tenant, const std::string& id, const std::string& name);
  // The user with all its fingerprint and face templates.
  platform::Error DeleteUser(const std::string& tenant, const std::string& pin);
  platform::Error DeleteFingerprint(const std::string& tenant, const std::string& pin, int64_t fingerID);
  platform::Error DeleteWorkcode(const std::string& tenant, const std::string& code);
  // One row holding the whole batch, after the device's earlier ones.
  platform::Error AppendPunches(const std::string& tenant, const std::string& serial,
                                std::span<const model::AttendanceRecord> punches);
  platform::Error AppendOperationLogs(const std::string& tenant, const std::string& serial,
                                      std::span<const model::OperationLog> logs);

  // Punches owed to the HR system (owed_punches.h): each kept once by punch identity.
  platform::Error PutOwedPunches(const std::string& tenant, const std::string& serial,
                                 std::span<const model::AttendanceRecord> punches);
  // Those that a push has registered since, by punch identity; posted without waiting.
  void PostSettledPunches(std::string tenant, std::string serial, std::vector<model::AttendanceRecord> punches);

  // The device's record as read() gives it.
  void PostDevice(std::string tenant, std::string serial, std::function<std::optional<Device>()> read);
  // The device's stamp under key as read() gives it.
  void PostStamp(std::string tenant, std::string serial, std::string key, std::function<int64_t()> read);

 private:
  platform::sqlite::GroupCommitter& committer_;
  const SecretBox& secrets_;
};

}  // namespace app::storage
