// Registering punches with the HR system's activity endpoint.
#include <algorithm>
#include <string>
#include <thread>

#include "calvix/client.h"
#include "model/unregistered_punches.h"
#include "platform/base/strings.h"

namespace calvix {
namespace {

// A status of 0 is registered as 1, and a workcode of 0 (none) as 65535.
constexpr int64_t kDefaultAccess = 1;
constexpr int64_t kNoWorkcode = 65535;

// Form encoding of one value: unreserved characters as they are, blank as "+", every
// other byte as %XX.
void appendFormEscaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0f];
    }
  }
}

// The activity form, its fields in alphabetical order of their names.
std::string activityForm(int64_t access, int64_t deviceID, std::string_view userID, int64_t ts, int64_t workcode) {
  std::string form = "access=" + std::to_string(access) + "&dispositivo_id=" + std::to_string(deviceID) + "&id_user=";
  appendFormEscaped(form, userID);
  form += "&ts=" + std::to_string(ts) + "&workcode=" + std::to_string(workcode);
  return form;
}

}  // namespace

platform::Error Client::PushAttendanceLogs(const platform::Context& ctx, const std::string& tenant,
                                           const std::string& deviceSN,
                                           const std::vector<model::AttendanceRecord>& records) {
  logger_.Info()
      .Str("tenant", tenant)
      .Str("deviceSN", deviceSN)
      .Int("count", records.size())
      .Msg("CalvixClient: PushAttendanceLogs called (to be implemented)");
  if (records.empty()) return {};

  const std::string baseURL = platform::ReplaceAll(config_.LogPushURLTemplate, "{tenant}", tenant);
  if (baseURL.empty()) return platform::Errorf("log push URL template is empty or resolved to empty for tenant {}", tenant);

  // log_push_batch_size only groups the walk through the records: every record is sent
  // in a request of its own, one after another, so the records are walked in order.
  // A negative retry count means no retry: every record still gets its one attempt.
  const int attempts = std::max(config_.LogPushRetryCount, 0) + 1;
  platform::Error firstErr;
  std::vector<uint32_t> unregistered;
  for (uint32_t at = 0; at < records.size(); ++at) {
    const model::AttendanceRecord& record = records[at];
    platform::Error lastErr;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      if (platform::Error err = ctx.Err()) {
        // This punch and every later one were not registered either.
        for (uint32_t rest = at; rest < records.size(); ++rest) unregistered.push_back(rest);
        return platform::MakeError<model::UnregisteredPunches>(err, std::move(unregistered));
      }
      const int64_t access = record.Status == 0 ? kDefaultAccess : record.Status;
      const int64_t workcode = record.Workcode == 0 ? kNoWorkcode : record.Workcode;
      platform::log::Default()
          .Debug()
          .Str("tenant", tenant)
          .Str("deviceSN", deviceSN)
          .Str("userPIN", record.PIN)
          .Int("workCode", workcode)
          .Int("access", access)
          .Msg("Registering activity");
      lastErr = RegisterActivityBySerialNumber(baseURL, tenant, deviceSN, workcode, record.PIN, record.DateTime, access);
      if (!lastErr) break;
      logger_.Warn()
          .Err(lastErr)
          .Str("deviceSN", deviceSN)
          .Str("userPIN", record.PIN)
          .Int("attempt", attempt)
          .Msg("Failed to register activity, retrying...");
      // The pause is not cut short by cancellation; the check above ends the call after it.
      if (attempt < attempts) std::this_thread::sleep_for(durations_.logPushRetryDelay);
    }
    if (lastErr) {
      logger_.Error()
          .Err(lastErr)
          .Str("deviceSN", deviceSN)
          .Str("userPIN", record.PIN)
          .Msg("Failed to register activity after all retries");
      if (!firstErr) firstErr = lastErr;
      unregistered.push_back(at);
    }
  }
  logger_.Info()
      .Str("tenant", tenant)
      .Str("deviceSN", deviceSN)
      .Int("total_logs_processed", records.size())
      .Msg("Finished CalvixClient.PushAttendanceLogs");
  if (!firstErr) return {};
  return platform::MakeError<model::UnregisteredPunches>(firstErr, std::move(unregistered));
}

platform::Error Client::RegisterActivityBySerialNumber(const std::string& baseURL, const std::string& tenant,
                                                       const std::string& serialNumber, int64_t workcode,
                                                       const std::string& userID, const platform::Time& timestamp,
                                                       int64_t access) {
  auto deviceID = GetDeviceIDBySN(tenant, serialNumber);
  if (!deviceID) return platform::Errorf("failed to get device ID for serial number {}: {}", serialNumber, deviceID.error());
  return RegisterActivity(baseURL, *deviceID, workcode, userID, timestamp, access);
}

platform::Error Client::RegisterActivity(const std::string& baseURL, int64_t deviceID, int64_t workcode,
                                         const std::string& userID, const platform::Time& timestamp, int64_t access) {
  if (baseURL.empty()) return platform::Error::New("calvix client: apiURL cannot be empty for RegisterActivity");
  std::string_view base = baseURL;
  if (base.ends_with('/')) base.remove_suffix(1);
  const std::string url = std::string(base) + "/new";
  const std::string method = config_.LogPushMethod.empty() ? "POST" : platform::ToUpperASCII(config_.LogPushMethod);

  auto request = Request::New(method, url, activityForm(access, deviceID, userID, timestamp.Unix(), workcode));
  if (!request) return platform::Errorf("failed to create request: {}", request.error());
  request->SetHeader("Content-Type", "application/x-www-form-urlencoded");
  for (const auto& [name, value] : config_.LogPushHeaders) request->SetHeader(name, value);

  auto status = httpClient_.Do(*request);
  if (!status) return platform::Errorf("failed to send request: {}", status.error());
  if (*status != 200) return platform::Errorf("request failed with status code: {}", *status);
  return {};
}

}  // namespace calvix
