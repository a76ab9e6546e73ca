#pragma once
// The REST API's audit trail in the server's database (schema step 4): one row per
// audited request, with its time in Unix nanoseconds, indexed by tenant and time.
//
// Record posts the row to the group committer without waiting (the request's own changes
// were committed before it was answered; the audit row joins the next transaction), so
// auditing adds no commit wait to a request; a failed write is logged by the committer.
// Read runs its query on the committer's writer thread between transactions, so it sees
// every row recorded before it; a path longer than 1,024 characters is read back cut to
// them with "..." after (a listing of the most records stays around a megabyte).
//
// Thread-safety: Record and Read may be called from any number of threads at once. The
// committer must outlive the trail and the work handed over.
#include "app/auth/audit_trail.h"
#include "platform/base/error.h"
#include "platform/sqlite/database.h"
#include "platform/sqlite/group_commit.h"

namespace app::storage {

// Creates the audit table (schema step 4).
platform::Error CreateAuditTable(platform::sqlite::Database& db);

class StoredAuditTrail final : public auth::AuditTrail {
 public:
  explicit StoredAuditTrail(platform::sqlite::GroupCommitter& committer) : committer_(committer) {}

  void Record(auth::AuditRecord record) override;
  platform::Result<std::vector<auth::AuditRecord>> Read(const auth::AuditQuery& query) override;

 private:
  platform::sqlite::GroupCommitter& committer_;
};

}  // namespace app::storage
