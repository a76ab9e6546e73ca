#pragma once
// The six paths of the push protocol on the endpoint's router, each behind the host-name
// wrapper, in this order: "/iclock/cdata", "/iclock/getrequest", "/iclock/devicecmd",
// "/iclock/fdata", "/iclock/ping", "/iclock/exchange". Every method reaches the handlers;
// other paths are answered 404 by the router. A data upload (POST "/iclock/cdata") runs on
// the worker pool, since its record handlers may block; everything else runs inline.
//
// The handlers refer to cfg, which must outlive the router.
// Thread-safety: register before serving.
#include "platform/http/router.h"
#include "server/config.h"

namespace server {

void registerHandlers(platform::http::Router& mux, const Config& cfg);

}  // namespace server
