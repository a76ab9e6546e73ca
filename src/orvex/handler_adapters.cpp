/*
 * Does the work of the upload adapters that needs Server's clock, options and stamps, and handles
 * raw punch images. The template's Handle reaches advanceStamp, and then the data callback, only
 * after the application has accepted a non-empty batch. Raw images take the same path without a
 * stamp.
 */
#include "orvex/handler_adapters.h"

#include <fmt/format.h>

namespace orvex {

platform::Time adapterSupport::now(const Server& server) { return server.now(); }

const orvexBuildOptions& adapterSupport::options(const Server& server) { return server.options_; }

// lastRecordTime matters only in kLastRecordTime mode; for the other modes the template passes a
// default Time.
void adapterSupport::advanceStamp(Server& server, const std::string& serialNumber, const stampStep& step,
                                  const platform::Time& lastRecordTime) {
  switch (step.mode) {
    case stampStep::kNone:
      return;
    case stampStep::kLastRecordTime: {
      const int64_t ts = lastRecordTime.Unix();
      // Besides an unset time, this rejects any time at or before the Unix epoch: 1970-01-01
      // 00:00:00 UTC gives 0, and the stamp stays as it was.
      if (ts <= 0) {
        server.logger_.Warn().Str("serial", serialNumber).Str("key", step.key).Msg(step.zeroWarning);
        return;
      }
      server.stamps_.UpdateStamp(serialNumber, step.key, ts);
      server.logger_.Trace().Str("serial", serialNumber).Str("key", step.key).Int("ts", ts).Msg("Updated stamp");
      return;
    }
    case stampStep::kServerTime: {
      const int64_t ts = server.now().Unix();
      server.stamps_.UpdateStamp(serialNumber, step.key, ts);
      server.logger_.Trace()
          .Str("serial", serialNumber)
          .Str("key", step.key)
          .Int("ts", ts)
          .Msg("Updated stamp using server time");
      return;
    }
    case stampStep::kSkipped:
      server.logger_.Trace()
          .Str("serial", serialNumber)
          .Msgf("Skipping stamp update for {} (handled by OPERLOG)", step.key);
      return;
  }
}

platform::Error attendancePhotoHandlerAdapter::HandleBinaryPhoto(const platform::Context& ctx,
                                                                 const std::string& serialNumber,
                                                                 const std::string& filename, std::string_view data) {
  if (!handler_) return {};
  platform::Error err = handler_->HandleBinaryPhoto(ctx, serialNumber, filename, data);
  // A failed or empty upload starts no callback, though the application's handler has seen the
  // empty one.
  if (err || data.empty()) return err;
  const auto& callback = adapterSupport::options(server_).onAttendancePhotoData;
  if (callback) {
    model::AttendancePhoto photo;
    photo.PIN = filename;
    photo.FileName = filename;
    // The callback learns only the size; the image bytes go to the application's handler alone.
    photo.Size = static_cast<int64_t>(data.size());
    adapterSupport::runDataCallback(server_, callback, serialNumber, std::vector<model::AttendancePhoto>{photo});
  }
  return err;
}

}  // namespace orvex
