/*
 * Returns a response to its starting state between uses and fills in plain-text error replies.
 */
#include "platform/http/response.h"

namespace platform::http {

void Response::Reset(size_t keepBytes) {
  status = 200;
  header.Release(keepBytes);
  body.clear();
  if (body.capacity() > keepBytes) std::string().swap(body);
  // Dropping the producer also frees whatever it captured.
  stream = nullptr;
}

void WriteError(Response& res, int status, std::string_view message) {
  res.status = status;
  // Set replaces a Content-Type chosen earlier instead of adding a second one.
  res.header.Set("Content-Type", "text/plain; charset=utf-8");
  res.header.Set("X-Content-Type-Options", "nosniff");
  res.body.assign(message);
  res.body.push_back('\n');
}

}  // namespace platform::http
