#pragma once
// The reply forms of the push endpoint. Terminals read these bodies literally, so every
// handler answers through one of them:
//   - text reply: 200, Content-Type "text/plain", the body as given;
//   - bare reply: 200, the body "OK" and no Content-Type of its own (the HTTP layer's
//     detection labels it "text/plain; charset=utf-8");
//   - error reply: platform::http::WriteError (status, "text/plain; charset=utf-8",
//     "nosniff", the message and a line feed).
// Thread-safety: a Response belongs to the thread handling its request.
#include <string>

#include "platform/http/response.h"

namespace server {

void textReply(platform::http::Response& res, std::string body);
void bareReply(platform::http::Response& res);

}  // namespace server
