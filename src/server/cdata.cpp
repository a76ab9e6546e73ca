/*
 * Answers "/iclock/cdata" by first settling which terminal is calling, then choosing by method
 * between registration, upload and refusal. A registration runs as a chain whose early steps can
 * end it: key check, recording of the registration, hand-over of the terminal's description,
 * lookup of its stamps, and last the configuration reply. Nothing reaches the DeviceInfoHandler
 * until the key has been accepted and recorded. Requests share only the Config, which is read and
 * not changed here.
 */
#include "server/cdata.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>

#include "model/stamps.h"
#include "protocol/device_info.h"
#include "protocol/registration.h"
#include "server/data_upload.h"
#include "server/terminal_request.h"

namespace server {

namespace {

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view text) {
  Digest d{};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

}  // namespace

bool commKeyMatches(std::string_view presented, std::string_view configured) {
  // Equal SHA-256 digests mean equal keys; comparing the fixed-size digests in constant
  // time reveals neither the key's bytes nor its length.
  const Digest a = sha256(presented);
  const Digest b = sha256(configured);
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Replies 403 for a missing or wrong key and 500 when the registration cannot be recorded, and
// returns at once in these cases. A DeviceInfoHandler is optional: without one the terminal still
// gets a configuration, with fresh stamps.
void handleInitialRegistration(const Config& cfg, platform::http::Request& req, platform::http::Response& res,
                               const std::string& serial) {
  const std::string_view pushCommKey = req.Query("pushcommkey");
  if (!cfg.Registration.PushCommKey.empty()) {
    if (pushCommKey.empty()) {
      cfg.Logger.Warn().Str("serial", serial).Msg("Device registration rejected: Missing required pushCommKey");
      platform::http::WriteError(res, 403, "Missing required pushCommKey");
      return;
    }
    if (!commKeyMatches(pushCommKey, cfg.Registration.PushCommKey)) {
      cfg.Logger.Warn().Str("serial", serial).Msg("Device registration rejected: Invalid pushCommKey");
      platform::http::WriteError(res, 403, "Invalid pushCommKey");
      return;
    }
    cfg.Logger.Debug().Str("serial", serial).Msg("pushCommKey validated successfully");
    // Reached only after a key match; with no key configured the whole block is skipped and no
    // registration is recorded. A failed record ends the request, so the terminal gets no
    // configuration for a registration that was not kept.
    if (cfg.Registrations) {
      if (platform::Error err = cfg.Registrations->Registered(serial, req.remoteAddr)) {
        cfg.Logger.Error().Err(err).Str("serial", serial).Msg("Failed to record the device's registration");
        platform::http::WriteError(res, 500, "Failed to record the registration");
        return;
      }
    }
  }

  model::DeviceInfo info = protocol::ParseDeviceInfo(req.Query("INFO"));
  // Set after parsing, so the serial number of the request replaces whatever the INFO text
  // yielded.
  info.SerialNumber = serial;
  info.PushOptions = req.Query("options");
  info.PushVersion = req.Query("pushver");
  info.Language = req.Query("language");
  info.PushCommKey = pushCommKey;

  // Declared outside the lookup because known ends with its if block; the shared pointer keeps the
  // stamps alive until the reply is formatted.
  std::shared_ptr<model::Stamps> stamps;
  if (cfg.DeviceInfoHandler) {
    cfg.DeviceInfoHandler->Handle(req.ctx, serial, info);
    if (std::optional<model::DeviceInfo> known = cfg.DeviceInfoHandler->GetDeviceInfo(req.ctx, serial)) {
      stamps = known->Stamps;
    }
  }
  // Covers three cases: no handler, an unknown device, and a known device whose Stamps is null.
  // After this block stamps is not null.
  if (!stamps) {
    cfg.Logger.Debug()
        .Str("serial", serial)
        .Msg("Device unknown or no stamps found for initial response, using default zero stamps.");
    stamps = model::Stamps::NewFresh();
  }

  std::string body = protocol::FormatInitialResponse(serial, stamps.get(), cfg.Registration);
  cfg.Logger.Info().Str("serial", serial).Msg("Sending initial configuration response");
  if (auto ev = platform::log::Default().Trace(); ev.Enabled()) {
    ev.Str("serial", serial).Str("response", protocol::WithoutPushCommKey(body)).Msg("Initial response body");
  }
  // Moves body away, so the trace entry above has to come first.
  textReply(res, std::move(body));
}


void handleCdata(const Config& cfg, platform::http::Request& req, platform::http::Response& res) {
  // Only POST refuses an unregistered terminal. A GET must be let through, since it is the request
  // by which a terminal registers.
  const std::string serial = requireSerial(cfg, req, res, "Received /iclock/cdata request missing device SN",
                                           "Missing device serial number",
                                           req.method == "POST" ? Unregistered::kRefuse : Unregistered::kServe);
  if (serial.empty()) return;

  // The Enabled check avoids building the query's JSON when debug entries are off.
  if (auto ev = cfg.Logger.Debug(); ev.Enabled()) {
    ev.Str("method", req.method)
        .Str("serial", serial)
        .Str("path", req.path)
        .RawJSON("query", queryJSON(req.query))
        .Msg("Received /iclock/cdata request");
  }

  if (req.method == "GET") {
    handleInitialRegistration(cfg, req, res, serial);
  } else if (req.method == "POST") {
    handleDataUpload(cfg, req, res, serial);
  } else {
    cfg.Logger.Warn().Str("method", req.method).Msg("Method not allowed for /iclock/cdata");
    platform::http::WriteError(res, 405, "Method not allowed");
  }
}

}  // namespace server
