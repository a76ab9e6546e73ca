#pragma once
// A data upload (POST "/iclock/cdata?SN=..&table=..&Stamp=.."): the body's lines are
// parsed, the records grouped by kind and each group handed to the handler configured for
// that kind, one call per kind, with the batch's table (and stamp, when given) in the
// context. A body of more than kBodyBatchItems lines (body_parser_options.h) is parsed
// and handed over in batches of that many, one call per kind and batch, so the records
// held at once stay bounded; the reply covers the whole body as for a small one. The
// terminal is answered "OK: <n>" with the number of accepted items, 500 when a handler
// failed (later kinds and batches are then not handed over), or 400 with the first parse
// error (the good lines have been handed over by then).
//
// Runs on the worker pool: the handlers may block (a punch push to the HR system).
// Thread-safety: called concurrently from request threads; reads cfg only.
#include <string>

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "server/config.h"

namespace server {

void handleDataUpload(const Config& cfg, platform::http::Request& req, platform::http::Response& res,
                      const std::string& serial);

}  // namespace server
