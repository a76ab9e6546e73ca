#include "protocol/registration.h"

#include <fmt/format.h>

#include <iterator>

#include "platform/log/logger.h"

namespace protocol {

std::string WithoutPushCommKey(std::string_view body) {
  constexpr std::string_view kKey = "PushCommKey=";
  std::string out;
  out.reserve(body.size());
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    end = end == std::string_view::npos ? body.size() : end + 1;
    const std::string_view line = body.substr(start, end - start);
    if (line.substr(0, kKey.size()) != kKey) out.append(line);
    start = end;
  }
  return out;
}

std::string FormatInitialResponse(std::string_view serialNumber, const model::Stamps* stamps,
                                  const InitialResponseOptions& o) {
  const platform::log::Logger& logger = platform::log::Default();
  if (stamps == nullptr) logger.Warn().Msg("Received nil stamps for FormatInitialResponse, using defaults.");
  // Convert treats an absent record as all zero, which is what a fresh record holds.
  const auto stampLines = model::Convert(stamps);

  std::string body;
  auto out = std::back_inserter(body);
  fmt::format_to(out, "GET OPTION FROM: {}\n", serialNumber);
  for (std::string_view key : model::kReportedStampKeys) {
    const std::string name = std::string(key) + "Stamp";
    fmt::format_to(out, "{}={}\n", name, stampLines.at(name));
  }
  fmt::format_to(out, "ErrorDelay={}\n", o.errorDelay);
  fmt::format_to(out, "Delay={}\n", o.delay);
  fmt::format_to(out, "TransTimes={}\n", o.transTimes);
  fmt::format_to(out, "TransInterval={}\n", o.transInterval);
  fmt::format_to(out, "TransFlag={}\n", o.transFlag);
  fmt::format_to(out, "TimeZone={}\n", o.timeZone);
  fmt::format_to(out, "Realtime={}\n", o.realtime ? 1 : 0);
  fmt::format_to(out, "ServerVer={}\n", "OrvexServer/1.0");
  fmt::format_to(out, "PushProtVer={}\n", o.serverVersion);
  if (o.encrypt) body += "Encrypt=1\n";
  if (o.supportPing) body += "SupportPing=1\n";
  if (o.attPhotoBase64) body += "ATTPHOTOBase64=1\n";
  if (!o.multiBioDataSupport.empty()) fmt::format_to(out, "MultiBioDataSupport={}\n", o.multiBioDataSupport);
  if (!o.multiBioPhotoSupport.empty()) fmt::format_to(out, "MultiBioPhotoSupport={}\n", o.multiBioPhotoSupport);
  if (o.pushOptionsFlag) {
    body += "PushOptionsFlag=1\n";
    if (!o.pushOptions.empty()) fmt::format_to(out, "PushOptions={}\n", o.pushOptions);
  }
  if (!o.pushCommKey.empty()) fmt::format_to(out, "PushCommKey={}\n", o.pushCommKey);

  auto event = logger.Trace();
  if (event.Enabled()) {
    event.Str("serial", serialNumber)
        .Str("response", WithoutPushCommKey(body))
        .Msg("Formatted initial device response");
  }
  return body;
}

}  // namespace protocol
