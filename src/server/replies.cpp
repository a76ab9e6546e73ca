/*
 * Fills in the two success replies on the caller's response; nothing is sent from here.
 */
#include "server/replies.h"

namespace server {

void textReply(platform::http::Response& res, std::string body) {
  res.status = 200;
  res.header.Set("Content-Type", "text/plain");
  res.body = std::move(body);
}

void bareReply(platform::http::Response& res) {
  res.status = 200;
  res.body = "OK";
}

}  // namespace server
