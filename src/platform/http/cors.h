#pragma once
// Cross-origin resource sharing in front of a handler, as browsers expect it.
//
// Allowed origins: an empty list or an entry "*" allows every origin; an entry with one
// "*" is a pattern (the text before it must start the origin, the text after it must end
// it); other entries must equal the origin. All comparisons ignore ASCII case.
//
// A preflight request (OPTIONS with Access-Control-Request-Method) is answered here with
// 204 and never reaches the handler. When origin, requested method and requested headers
// are allowed, the answer carries the origin headers (below), -Allow-Methods (the
// requested method) and -Allow-Headers (the requested headers); otherwise it carries none
// of them. It always carries Vary: Origin, Access-Control-Request-Method,
// Access-Control-Request-Headers.
//
// Every other request goes on to the handler, with Vary: Origin added. When its origin
// and method are allowed, the response also carries the origin headers. A request from
// another origin is served all the same, without them.
//
// The origin headers: when every origin is allowed, Access-Control-Allow-Origin: * and
// never Access-Control-Allow-Credentials (browsers refuse that pair, so allowCredentials
// has no effect then); otherwise Access-Control-Allow-Origin with the request's origin
// and, with credentials, Access-Control-Allow-Credentials: true.
//
// With debug on, each decision is logged at debug level.
// Thread-safety: immutable after construction; the wrapped handler may run concurrently.
#include <string>
#include <vector>

#include "platform/http/server.h"
#include "platform/log/logger.h"

namespace platform::http {

struct CorsOptions {
  std::vector<std::string> allowedOrigins;
  std::vector<std::string> allowedMethods = {"GET", "POST", "PUT", "DELETE", "OPTIONS"};
  // Origin is always allowed as well.
  std::vector<std::string> allowedHeaders = {"Content-Type", "Authorization"};
  bool allowCredentials = true;
  bool debug = false;
  log::Logger logger = log::Default();
};

class Cors {
 public:
  explicit Cors(CorsOptions options);

  // next behind the CORS layer; the returned handler holds its own copy of the settings.
  Handler Wrap(Handler next) const;
  void Serve(Request& req, Response& res, const Handler& next) const;

 private:
  struct Pattern {
    std::string prefix;
    std::string suffix;
  };

  void Preflight(const Request& req, Response& res) const;
  // Adds the headers of an actual request; the handler runs afterwards.
  void Actual(const Request& req, Response& res) const;
  // Adds the origin headers for an allowed origin.
  void AllowOrigin(std::string_view origin, Response& res) const;
  bool OriginAllowed(std::string_view origin) const;
  bool MethodAllowed(std::string_view method) const;
  bool HeadersAllowed(std::string_view requested) const;
  log::Event Debug() const;

  bool allOrigins_ = false;
  std::vector<std::string> origins_;  // lower case
  std::vector<Pattern> patterns_;     // lower case
  std::vector<std::string> methods_;  // upper case
  std::vector<std::string> headers_;  // lower case
  bool credentials_;
  bool debug_;
  log::Logger logger_;
};

}  // namespace platform::http
