#pragma once
// The request-context entries of a terminal's or client's request: the tenant's host name,
// and for uploads the batch's stamp and table. The keys are private to this package, so no
// other package's entries can collide with them.
//
// The getters never fail: they return a found flag and report what they saw on the
// process-wide default logger (warn for an absent context or a value of the wrong type,
// trace otherwise).
// Thread-safety: contexts are immutable; all functions may be called from any thread.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/base/context.h"

namespace model {

platform::Context SetContextWithHostname(const platform::Context& ctx, std::string hostname);
// The stamp is kept as the raw query text (an int64_t value is accepted as well).
platform::Context SetContextWithStamp(const platform::Context& ctx, std::string stamp);
platform::Context SetContextWithTable(const platform::Context& ctx, std::string table);

std::pair<std::string, bool> GetHostnameFromContext(const platform::Context& ctx);
std::pair<int64_t, bool> GetStampFromContext(const platform::Context& ctx);
std::pair<std::string, bool> GetTableFromContext(const platform::Context& ctx);

}  // namespace model
