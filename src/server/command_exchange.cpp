/*
 * Serves the two halves of command delivery: a poll that turns the provider's pending commands
 * into text lines, and a report that turns reply lines back into records for the provider. Both
 * start from the serial number and both end by answering the terminal, even where the provider or
 * the DeviceInfoHandler is not configured. They meet in the tracking check: a terminal without a
 * usable device record gets an INFO command queued, whose delivery happens on a poll. Per-request
 * state lives in local variables.
 */
#include "server/command_exchange.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "model/json.h"
#include "protocol/command_format.h"
#include "protocol/dispatcher.h"
#include "protocol/device_info.h"
#include "protocol/log_cap.h"
#include "protocol/redact.h"
#include "protocol/typed_error.h"
#include "server/body_parser_options.h"
#include "server/terminal_request.h"

namespace server {

namespace {

// A record with an empty serial number counts as untracked, just like no record at all.
bool isTracked(const std::optional<model::DeviceInfo>& info) { return info && !info->SerialNumber.empty(); }

// Queues the INFO command that makes an untracked terminal describe itself; a failure is
// logged and otherwise ignored.
void queueInfoRequest(const Config& cfg, const platform::Context& ctx, const std::string& serial) {
  model::Command cmd;
  cmd.Timestamp = platform::Time::Now();
  // The ID comes from the command's own timestamp in nanoseconds: at 1700000000 seconds after the
  // epoch it is "srv_info_req_1700000000000000000".
  cmd.ID = fmt::format("srv_info_req_{}", cmd.Timestamp.UnixNano());
  cmd.Type = "INFO";
  if (platform::Error err = cfg.CommandProvider->QueueCommand(ctx, serial, cmd)) {
    cfg.Logger.Error().Err(err).Str("serial", serial).Msg("Failed to queue INFO command request.");
  }
}

template <class T>
std::string toJSON(const T& value) {
  std::string out;
  model::JSONWriter w(out);
  model::WriteJSON(w, value);
  return out;
}

// info as logged: the texts read from the INFO parameter with any secret pair masked.
model::DeviceInfo loggedInfo(model::DeviceInfo info) {
  // info was taken by value, so masking alters only the copy to be logged, not what the handler
  // received. A further text field read from INFO must be added to this list to be masked.
  for (std::string* text : {&info.FirmwareVersion, &info.IPAddress, &info.FPAlgorithmVersion,
                            &info.FaceAlgorithmVersion, &info.DeviceFunctions}) {
    *text = protocol::RedactSecrets(*text);
  }
  return info;
}

}  // namespace

// The order of steps matters: INFO is handled first so that a terminal describing itself in this
// very poll can already count as tracked, and the INFO command is queued before the pending
// commands are fetched.
void handleGetRequest(const Config& cfg, platform::http::Request& req, platform::http::Response& res) {
  const std::string serial = requireSerial(cfg, req, res, "Received /iclock/getrequest missing SN",
                                           "Missing device serial number", Unregistered::kOK);
  if (serial.empty()) return;
  const auto& devices = cfg.DeviceInfoHandler;
  const auto& provider = cfg.CommandProvider;
  cfg.Logger.Debug().Str("serial", serial).Msg("Received /iclock/getrequest");

  if (const std::string_view infoParam = req.Query("INFO"); !infoParam.empty() && devices) {
    model::DeviceInfo info = protocol::ParseDeviceInfo(infoParam);
    info.SerialNumber = serial;
    devices->Handle(req.ctx, serial, info);
    if (auto ev = platform::log::Default().Trace(); ev.Enabled()) {
      ev.Str("serial", serial).RawJSON("info", toJSON(loggedInfo(info))).Msg("Processed INFO param from getrequest");
    }
  }

  // Needs both parts: the handler to tell whether the terminal is known, the provider to hold the
  // command. The check runs on each poll, so a terminal that stays untracked gets a new INFO
  // command each time.
  if (devices && provider && !isTracked(devices->GetDeviceInfo(req.ctx, serial))) {
    cfg.Logger.Info().Str("serial", serial).Msg("Device info incomplete, queuing INFO command request.");
    queueInfoRequest(cfg, req.ctx, serial);
  }

  if (!provider) {
    cfg.Logger.Debug().Str("serial", serial).Msg("No command provider configured, sending OK");
    bareReply(res);
    return;
  }
  const std::vector<model::Command> commands = provider->GetCommands(req.ctx, serial);
  if (commands.empty()) {
    cfg.Logger.Trace().Str("serial", serial).Msg("No pending commands, sending OK");
    bareReply(res);
    return;
  }

  cfg.Logger.Info().Str("serial", serial).Int("commandCount", commands.size()).Msg("Sending commands to device");
  std::string body;
  // Counts the lines that made it into body, to tell a partly failed batch from a wholly failed
  // one.
  size_t formatted = 0;
  for (const model::Command& cmd : commands) {
    platform::Result<std::string> line = protocol::FormatCommand(cmd);
    if (!line) {
      // One command that cannot be formatted is logged and left out; the others are still sent.
      // With three commands and one failure the reply has two lines.
      protocol::LogError(cfg.Logger, line.error(),
                         fmt::format("Failed to format command {} ({}) for device {}", cmd.Type, cmd.ID, serial));
      continue;
    }
    body.append(*line).push_back('\n');
    ++formatted;
  }
  if (formatted == 0) {
    cfg.Logger.Warn()
        .Str("serial", serial)
        .Int("original_count", commands.size())
        .Msg("All pending commands failed formatting, sending OK");
    // Without this the terminal would get an empty body when each command failed to format.
    body = "OK";
  }
  if (auto ev = platform::log::Default().Trace(); ev.Enabled()) {
    ev.Str("serial", serial).Str("response", redactBody(body)).Msg("Sending command response body");
  }
  textReply(res, std::move(body));
}

void handleDeviceCmdResponse(const Config& cfg, platform::http::Request& req, platform::http::Response& res) {
  // Taken once at the start, so the time given to requireSerial and the LastSeen set further down
  // are the same instant.
  const platform::Time now = platform::Time::Now();
  const std::string serial = requireSerial(cfg, req, res, "Received /iclock/devicecmd missing SN",
                                           "Missing device serial number", Unregistered::kRefuse, now);
  if (serial.empty()) return;
  const auto& devices = cfg.DeviceInfoHandler;
  const auto& provider = cfg.CommandProvider;

  cfg.Logger.Debug().Str("serial", serial).Int("bodySize", req.body.size()).Msg("Received command response payload");
  if (auto ev = platform::log::Default().Trace(); ev.Enabled()) {
    ev.Str("serial", serial).Str("body", redactBody(req.body)).Msg("Command response body content");
  }

  // The replies are parsed and handed to the provider in batches, so the replies held at
  // once stay bounded; a body of up to kBodyBatchItems lines is one batch, handed over in
  // one call.
  std::vector<model::CommandResponse> responses;
  // These two totals run across batches, while responses is emptied after each one; the choice
  // between 500 and "OK" at the end depends on them.
  size_t responseCount = 0;
  int64_t errorLines = 0;
  protocol::RepeatLogCap unexpected;  // lines of another kind, logged one by one
  platform::Error handlerErr;
  const platform::Error parseErr = protocol::ParsePayloadInBatches(
      req.body, BodyParserOptions(cfg.Logger), kBodyBatchItems, [&](protocol::PayloadBatch& batch) {
        errorLines += static_cast<int64_t>(batch.errorLines);
        for (const model::ParsedItem& item : batch.items) {
          if (item.DataType == model::datatype::kCommandReply) {
            // The type label alone is not relied on: an item labelled as a reply but holding
            // another type is logged and not counted.
            if (const auto* reply = item.As<model::CommandResponse>()) {
              responses.push_back(*reply);
            } else {
              platform::log::Default()
                  .Warn()
                  .Str("serial", serial)
                  .RawJSON("itemData", toJSON(item))
                  .Msg("Parsed item data is not *model.CommandResponse");
            }
          } else if (unexpected.Admit()) {
            platform::log::Default()
                .Warn()
                .Str("serial", serial)
                .Str("dataType", item.DataType)
                .Msg("Unexpected data type received on /iclock/devicecmd");
          }
        }
        // Counted before the list is cleared and whether or not a provider exists, so replies
        // count as read even when nobody receives them.
        responseCount += responses.size();
        // The totals are complete only in the last batch. They are logged before its hand-over, so
        // a provider failure there does not suppress them, but one in an earlier batch does.
        if (batch.last) {
          unexpected.Summarize(platform::log::Default(), "Further unexpected lines on /iclock/devicecmd not logged");
          cfg.Logger.Debug()
              .Str("serial", serial)
              .Int("response_count", responseCount)
              .Int("error_lines", errorLines)
              .Msg("Parsed command response payload");
        }
        if (provider && !responses.empty()) {
          handlerErr = provider->HandleResponse(req.ctx, serial, responses);
          protocol::LogError(cfg.Logger, handlerErr, "CommandProvider HandleResponse error");
        }
        responses.clear();
        // Returning false ends the parsing at the first provider failure, so no later batch can
        // overwrite handlerErr with a success.
        return !handlerErr;
      });
  if (!provider) {
    cfg.Logger.Debug().Str("serial", serial).Msg("No CommandProvider configured to handle responses.");
  }

  // Runs before the error answers below, so a terminal becomes tracked even when its report ends
  // in a 500.
  if (devices && !isTracked(devices->GetDeviceInfo(req.ctx, serial))) {
    model::DeviceInfo basic;
    basic.SerialNumber = serial;
    basic.LastSeen = now;
    cfg.Logger.Info()
        .Str("serial", serial)
        .Msg("Device sent command response but wasn't tracked - adding basic tracking info");
    devices->Handle(req.ctx, serial, basic);
    if (provider) queueInfoRequest(cfg, req.ctx, serial);
  }

  // A provider failure takes precedence over parsing errors, even if other replies were delivered.
  if (handlerErr) {
    platform::http::WriteError(res, 500, handlerErr.Text());
    return;
  }
  if (parseErr) {
    // Two bad lines and no reply give 500; two bad lines and one reply are logged and answered
    // "OK". Lines of an unexpected type do not count as replies.
    if (responseCount == 0 && errorLines > 0) {
      platform::http::WriteError(res, 500, parseErr.Text());
      return;
    }
    protocol::LogError(cfg.Logger, parseErr, "Partial parsing errors occurred processing devicecmd payload");
  }
  bareReply(res);
}

}  // namespace server
