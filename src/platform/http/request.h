#pragma once
// One HTTP request as handlers see it.
//
// The server fills every field before the handler runs; the router adds the path
// variables, and middleware may derive a new context (ctx) for the handlers behind it.
// The server reuses one Request per connection, so a handler must not keep references to
// its fields (or the Request) after it returns.
//
// Thread-safety: a Request belongs to the one thread that is handling it.
#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/http/fields.h"

namespace platform::http {

struct Request {
  std::string method;    // as sent, e.g. "GET"
  std::string target;    // the request target as sent, e.g. "/iclock/cdata?SN=1"
  std::string path;      // the target's path, percent-decoded
  std::string rawQuery;  // the target's query without "?", as sent
  Params query;          // decoded query parameters in order ("+" reads as a space)
  Headers header;
  std::string host;        // the Host header's value; empty when absent
  std::string body;        // the whole body (bounded by the server's body limit)
  std::string remoteAddr;  // the peer as "ip:port" ("[ip6]:port")
  Params pathVars;         // filled by the router from "{name}" segments
  Context ctx;             // ends when the server force-closes connections at shutdown
  int version = 11;        // 10 for HTTP/1.0, 11 for HTTP/1.1

  // The first value of the query parameter with exactly this name; empty when missing.
  std::string_view Query(std::string_view name) const { return query.Get(name); }
  // The path variable of that name; empty when the route has none.
  std::string_view PathValue(std::string_view name) const { return pathVars.Get(name); }
};

}  // namespace platform::http
