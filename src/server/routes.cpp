#include "server/routes.h"

#include "server/cdata.h"
#include "server/command_exchange.h"
#include "server/hostname_context.h"
#include "server/photo_upload.h"
#include "server/ping_exchange.h"

namespace server {

namespace {

using PushHandler = void (*)(const Config&, platform::http::Request&, platform::http::Response&);

platform::http::Handler bind(const Config& cfg, PushHandler handler) {
  return wrapWithHostnameContext(
      [&cfg, handler](platform::http::Request& req, platform::http::Response& res) { handler(cfg, req, res); });
}

}  // namespace

void registerHandlers(platform::http::Router& mux, const Config& cfg) {
  using platform::http::Dispatch;
  cfg.Logger.Info().Msg("Registering Orvex HTTP handlers...");
  // The patterns are fixed and valid, so Handle cannot fail here.
  // Work that grows with the body runs on the worker pool, so that a large or hostile
  // body never holds up the polls of other terminals: uploads (POST to cdata), command
  // replies, photo uploads and the exchange placeholder (which logs its body at trace
  // level). These read their body whatever the method, so every method of theirs goes
  // there. Registration (GET cdata), polls and pings only touch memory and stay on the I/O
  // thread.
  const platform::http::Handler cdata = bind(cfg, handleCdata);
  mux.Handle("POST", "/iclock/cdata", cdata, Dispatch::kWorker);
  mux.Handle("", "/iclock/cdata", cdata);
  mux.Handle("", "/iclock/getrequest", bind(cfg, handleGetRequest));
  mux.Handle("", "/iclock/devicecmd", bind(cfg, handleDeviceCmdResponse), Dispatch::kWorker);
  mux.Handle("", "/iclock/fdata", bind(cfg, handleFdata), Dispatch::kWorker);
  mux.Handle("", "/iclock/ping", bind(cfg, handlePing));
  mux.Handle("", "/iclock/exchange", bind(cfg, handleExchange), Dispatch::kWorker);
  cfg.Logger.Debug().Msg("Handler registration complete.");
}

}  // namespace server
