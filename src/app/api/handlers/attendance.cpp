// The attendance endpoints. The list holds every punch of the tenant, possibly millions,
// so it is streamed: punches are copied out of the store a batch at a time and written
// to the connection as the JSON grows, never held whole.
#include <string>

#include "app/api/handlers/request_input.h"
#include "app/api/handlers/server.h"
#include "app/api/response/response.h"

namespace app::api::handlers {

namespace http = platform::http;
using response::RespondWithError;

namespace {

// The id path variable's checks, the same for both single-record endpoints.
void answerSingleRecord(const Request& req, Response& res, std::string_view notImplemented) {
  if (requirePathValue(req, res, "id", "Record ID is required").empty()) return;
  RespondWithError(res, http::kStatusNotImplemented, response::kNotImplemented, notImplemented);
}

}  // namespace

void Server::HandleGetAttendanceRecords(Request& req, Response& res) {
  response::RespondWithListStream<model::AttendanceRecord>(
      res, http::kStatusOK, "Attendance records retrieved successfully",
      [&storage = storage_, ctx = req.ctx](const auto& write) { storage.VisitAttendanceRecords(ctx, kListBatch, write); });
}

void Server::HandleGetAttendanceRecord(Request& req, Response& res) {
  answerSingleRecord(req, res, "Getting a specific attendance record is not implemented");
}

void Server::HandleDeleteAttendanceRecord(Request& req, Response& res) {
  answerSingleRecord(req, res, "Deleting a specific attendance record is not implemented");
}

}  // namespace app::api::handlers
