/*
 * Builds the registration reply line by line in one string, then returns it whole, communication
 * key included. For the trace entry a copy is made from the finished body with the key's line
 * filtered out, so logging never alters what the terminal gets.
 */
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
    // Stepping past the line feed lets each kept line carry its own ending, and a last line
    // without one is copied as it stands: "A=1\nB" is taken as "A=1\n", then "B".
    end = end == std::string_view::npos ? body.size() : end + 1;
    const std::string_view line = body.substr(start, end - start);
    // The match is case-sensitive and only at the line's start; substr shortens itself on lines
    // briefer than the key.
    if (line.substr(0, kKey.size()) != kKey) out.append(line);
    start = end;
  }
  return out;
}

std::string FormatInitialResponse(std::string_view serialNumber, const model::Stamps* stamps,
                                  const RegistrationOptions& o) {
  const platform::log::Logger& logger = platform::log::Default();
  if (stamps == nullptr) logger.Warn().Msg("Received nil stamps for FormatInitialResponse, using defaults.");
  // Convert treats an absent record as all zero, which is what a fresh record holds.
  const auto stampLines = model::Convert(stamps);

  std::string body;
  auto out = std::back_inserter(body);
  fmt::format_to(out, "GET OPTION FROM: {}\n", serialNumber);
  for (std::string_view key : model::kReportedStampKeys) {
    // The printed name is also the lookup key, so each entry of kReportedStampKeys needs a
    // matching "...Stamp" entry in Convert's result.
    const std::string name = std::string(key) + "Stamp";
    fmt::format_to(out, "{}={}\n", name, stampLines.at(name));
  }
  fmt::format_to(out, "ErrorDelay={}\n", o.ErrorDelay);
  fmt::format_to(out, "Delay={}\n", o.Delay);
  fmt::format_to(out, "TransTimes={}\n", o.TransTimes);
  fmt::format_to(out, "TransInterval={}\n", o.TransInterval);
  fmt::format_to(out, "TransFlag={}\n", o.TransFlag);
  fmt::format_to(out, "TimeZone={}\n", o.TimeZone);
  fmt::format_to(out, "Realtime={}\n", o.Realtime ? 1 : 0);
  fmt::format_to(out, "ServerVer={}\n", "OrvexServer/1.0");
  fmt::format_to(out, "PushProtVer={}\n", o.ServerVersion);
  // Appending to body directly is fine between format_to calls: the back inserter refers to the
  // string, not to a position in it, so order is kept.
  if (o.Encrypt) body += "Encrypt=1\n";
  if (o.SupportPing) body += "SupportPing=1\n";
  if (o.AttPhotoBase64) body += "ATTPHOTOBase64=1\n";
  if (!o.MultiBioDataSupport.empty()) fmt::format_to(out, "MultiBioDataSupport={}\n", o.MultiBioDataSupport);
  if (!o.MultiBioPhotoSupport.empty()) fmt::format_to(out, "MultiBioPhotoSupport={}\n", o.MultiBioPhotoSupport);
  if (o.PushOptionsFlag) {
    body += "PushOptionsFlag=1\n";
    if (!o.PushOptions.empty()) fmt::format_to(out, "PushOptions={}\n", o.PushOptions);
  }
  if (!o.PushCommKey.empty()) fmt::format_to(out, "PushCommKey={}\n", o.PushCommKey);

  auto event = logger.Trace();
  // Tested first so that the filtered copy is built only when trace is on.
  if (event.Enabled()) {
    event.Str("serial", serialNumber)
        .Str("response", WithoutPushCommKey(body))
        .Msg("Formatted initial device response");
  }
  return body;
}

}  // namespace protocol
