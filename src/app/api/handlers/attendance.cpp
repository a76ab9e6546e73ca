// The attendance endpoints. The list holds every punch of the tenant, possibly millions,
// so it is streamed: punches are copied out of the store a batch at a time and written
// to the connection as the JSON grows, never held whole.
#include <span>
#include <string>

#include "app/api/handlers/request_input.h"
#include "app/api/handlers/server.h"
#include "app/api/response/response.h"

namespace app::api::handlers {

namespace http = platform::http;
using response::RespondWithError;

namespace {

constexpr size_t kAttendanceBatch = 4096;

// The id path variable's checks, the same for both single-record endpoints.
void answerSingleRecord(const Request& req, Response& res, std::string_view notImplemented) {
  if (requirePathValue(req, res, "id", "Record ID is required").empty()) return;
  RespondWithError(res, http::kStatusNotImplemented, response::kNotImplemented, notImplemented);
}

}  // namespace

void Server::HandleGetAttendanceRecords(Request& req, Response& res) {
  response::RespondWithJSONStream(
      res, http::kStatusOK, "Attendance records retrieved successfully",
      [&storage = storage_, ctx = req.ctx](response::JSONWriter& w) {
        w.BeginArray();
        storage.VisitAttendanceRecords(ctx, kAttendanceBatch, [&w](std::span<const model::AttendanceRecord> batch) {
          for (const model::AttendanceRecord& record : batch) model::WriteJSON(w, record);
          return w.Err().ok();  // the client is gone: stop copying
        });
        w.EndArray();
        return w.Err();
      });
}

void Server::HandleGetAttendanceRecord(Request& req, Response& res) {
  answerSingleRecord(req, res, "Getting a specific attendance record is not implemented");
}

void Server::HandleDeleteAttendanceRecord(Request& req, Response& res) {
  answerSingleRecord(req, res, "Deleting a specific attendance record is not implemented");
}

}  // namespace app::api::handlers
