// GET /api/audit: the tenant's audit trail, newest first.
//
// Query: "from" and "to" (RFC 3339, inclusive; either may be left out) and "limit" (1 to
// 1000 records, 100 when left out). A value that does not read, or a "from" after "to", is
// answered 400. Without durable storage there is no trail to read: 501.
#include <charconv>
#include <optional>
#include <string>

#include "app/api/handlers/server.h"
#include "app/api/response/response.h"
#include "model/context.h"

namespace app::api::handlers {

namespace http = platform::http;
using response::RespondWithError;

namespace {

constexpr size_t kDefaultLimit = 100;
constexpr size_t kMaxLimit = 1000;

// The query as the trail takes it, or the reason it does not read.
platform::Result<auth::AuditQuery> readQuery(const Request& req) {
  auth::AuditQuery query;
  for (auto [name, bound] : {std::pair{"from", &query.from}, std::pair{"to", &query.to}}) {
    const std::string_view text = req.Query(name);
    if (text.empty()) continue;
    platform::Result<platform::Time> t = platform::ParseRFC3339(text);
    if (!t) return platform::Errorf("\"{}\" is not an RFC 3339 time", name);
    *bound = *t;
  }
  if (query.from && query.to && *query.from > *query.to) return platform::Error::New("\"from\" is after \"to\"");
  query.limit = kDefaultLimit;
  if (const std::string_view text = req.Query("limit"); !text.empty()) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), query.limit);
    if (ec != std::errc() || end != text.data() + text.size() || query.limit < 1 || query.limit > kMaxLimit) {
      return platform::Errorf("\"limit\" must be a whole number from 1 to {}", kMaxLimit);
    }
  }
  return query;
}

}  // namespace

void Server::HandleGetAudit(Request& req, Response& res) {
  if (!auditTrail_) {
    RespondWithError(res, http::kStatusNotImplemented, response::kNotImplemented,
                     "The audit trail is kept only with durable storage (storage.path)");
    return;
  }
  platform::Result<auth::AuditQuery> query = readQuery(req);
  if (!query) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, query.error().Text());
    return;
  }
  query->tenant = model::GetHostnameFromContext(req.ctx).first;
  platform::Result<std::vector<auth::AuditRecord>> records = auditTrail_->Read(*query);
  if (!records) {
    logger_.Error().Err(records.error()).Msg("Failed to read the audit trail");
    RespondWithError(res, http::kStatusInternalServerError, response::kServerError, "Failed to read the audit trail");
    return;
  }
  response::RespondWithJSON(res, http::kStatusOK,
                            response::SuccessResponse<std::vector<auth::AuditRecord>>{
                                true, "Audit records retrieved successfully", std::move(*records)});
}

}  // namespace app::api::handlers
