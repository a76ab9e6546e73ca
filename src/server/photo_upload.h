#pragma once
// A punch photo uploaded as raw bytes (POST "/iclock/fdata"): metadata lines, a NUL byte,
// then the photo. The photo goes to HandleBinaryPhoto of the AttendancePhotoHandler with
// the metadata's PIN as its file name; without that handler it is dropped. Answered "OK",
// 400 for a malformed body, 500 when the handler failed.
// Runs on the worker pool: its work grows with the body.
// Thread-safety: called concurrently from request threads; reads cfg only.
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "server/config.h"

namespace server {

void handleFdata(const Config& cfg, platform::http::Request& req, platform::http::Response& res);

}  // namespace server
