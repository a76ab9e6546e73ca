/*
 * Adds CORS headers to responses and answers preflight requests without calling the wrapped
 * handler. The constructor brings the configured lists to one letter case, and the checks do the
 * same to request values before comparing them. Preflight and Actual test origin and method,
 * Preflight also the requested headers, and only when all pass does AllowOrigin write the grant. A
 * refusal shows only as missing headers, which the browser then enforces.
 */
#include "platform/http/cors.h"

#include <algorithm>

#include "platform/base/strings.h"
#include "platform/http/status.h"

namespace platform::http {
namespace {

constexpr std::string_view kPreflightVary = "Origin, Access-Control-Request-Method, Access-Control-Request-Headers";

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Cors::Cors(CorsOptions options)
    : credentials_(options.allowCredentials), debug_(options.debug), logger_(std::move(options.logger)) {
  // An empty list allows every origin, just as "*" does.
  allOrigins_ = options.allowedOrigins.empty();
  for (const std::string& origin : options.allowedOrigins) {
    std::string lower = ToLowerASCII(origin);
    if (lower == "*") {
      allOrigins_ = true;
    } else if (size_t star = lower.find('*'); star != std::string::npos) {
      patterns_.push_back(Pattern{lower.substr(0, star), lower.substr(star + 1)});
    } else {
      origins_.push_back(std::move(lower));
    }
  }
  for (const std::string& m : options.allowedMethods) methods_.push_back(ToUpperASCII(m));
  for (const std::string& h : options.allowedHeaders) headers_.push_back(ToLowerASCII(h));
  headers_.push_back("origin");
}

Handler Cors::Wrap(Handler next) const {
  // The handler holds its own copy of this object, so it may outlive the original.
  return [self = *this, next = std::move(next)](Request& req, Response& res) { self.Serve(req, res, next); };
}

void Cors::Serve(Request& req, Response& res, const Handler& next) const {
  // An OPTIONS request without the method header is no preflight and goes on to the handler.
  if (req.method == "OPTIONS" && !req.header.Get("Access-Control-Request-Method").empty()) {
    Preflight(req, res);
    return;
  }
  Actual(req, res);
  // Called even when the origin or method was refused; the response then just lacks the CORS
  // grant.
  next(req, res);
}

// With debug off, a default-constructed event takes the chained calls, so callers need no test of
// their own.
log::Event Cors::Debug() const { return debug_ ? logger_.Debug() : log::Event(); }

void Cors::Preflight(const Request& req, Response& res) const {
  // Set before the checks, so a refused preflight is also answered with 204.
  res.status = kStatusNoContent;
  // Added ahead of the early returns: refusals depend on these request headers too, and a cache
  // must not reuse one for another origin.
  res.header.Add("Vary", kPreflightVary);
  std::string_view origin = req.header.Get("Origin");
  std::string_view method = req.header.Get("Access-Control-Request-Method");
  std::string_view headers = req.header.Get("Access-Control-Request-Headers");
  Debug().Str("origin", origin).Str("method", method).Str("headers", headers).Msg("CORS preflight request");
  if (origin.empty()) {
    Debug().Msg("CORS preflight aborted: empty origin");
    return;
  }
  if (!OriginAllowed(origin)) {
    Debug().Str("origin", origin).Msg("CORS preflight aborted: origin not allowed");
    return;
  }
  if (!MethodAllowed(method)) {
    Debug().Str("method", method).Msg("CORS preflight aborted: method not allowed");
    return;
  }
  if (!HeadersAllowed(headers)) {
    Debug().Str("headers", headers).Msg("CORS preflight aborted: headers not allowed");
    return;
  }
  AllowOrigin(origin, res);
  // Grants just the method asked for, not the whole configured list.
  res.header.Set("Access-Control-Allow-Methods", ToUpperASCII(method));
  // The list is echoed as received, since each name in it has passed; a blank one gets no header.
  if (!TrimOWS(headers).empty()) res.header.Set("Access-Control-Allow-Headers", headers);
  Debug().Str("origin", origin).Msg("CORS preflight response headers added");
}

void Cors::Actual(const Request& req, Response& res) const {
  res.header.Add("Vary", "Origin");
  std::string_view origin = req.header.Get("Origin");
  if (origin.empty()) {
    Debug().Str("method", req.method).Msg("CORS actual request: no headers added, missing origin");
    return;
  }
  if (!OriginAllowed(origin)) {
    Debug().Str("origin", origin).Msg("CORS actual request: no headers added, origin not allowed");
    return;
  }
  if (!MethodAllowed(req.method)) {
    Debug().Str("method", req.method).Msg("CORS actual request: no headers added, method not allowed");
    return;
  }
  AllowOrigin(origin, res);
  Debug().Str("origin", origin).Str("method", req.method).Msg("CORS actual response headers added");
}

void Cors::AllowOrigin(std::string_view origin, Response& res) const {
  // This branch returns before credentials_ is looked at, so that option has no effect while all
  // origins are allowed.
  if (allOrigins_) {
    // Browsers refuse a wildcard together with credentials.
    res.header.Set("Access-Control-Allow-Origin", "*");
    return;
  }
  // Echoes the request's own spelling, not the lower-cased form used for matching, because
  // browsers compare the value exactly.
  res.header.Set("Access-Control-Allow-Origin", origin);
  if (credentials_) res.header.Set("Access-Control-Allow-Credentials", "true");
}

bool Cors::OriginAllowed(std::string_view origin) const {
  if (allOrigins_) return true;
  std::string lower = ToLowerASCII(origin);
  if (std::find(origins_.begin(), origins_.end(), lower) != origins_.end()) return true;
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& p) {
    return lower.size() >= p.prefix.size() + p.suffix.size() && lower.starts_with(p.prefix) &&
           lower.ends_with(p.suffix);
  });
}

bool Cors::MethodAllowed(std::string_view method) const {
  std::string upper = ToUpperASCII(method);
  // OPTIONS passes whatever the configured methods are.
  if (upper == "OPTIONS") return true;
  return std::find(methods_.begin(), methods_.end(), upper) != methods_.end();
}

bool Cors::HeadersAllowed(std::string_view requested) const {
  // Takes one comma-separated name per pass: "X-Token, Origin" is checked as "x-token", then
  // "origin". Empty items are skipped, so an empty list is allowed.
  while (!requested.empty()) {
    size_t comma = requested.find(',');
    std::string name = ToLowerASCII(TrimOWS(requested.substr(0, comma)));
    if (!name.empty() && std::find(headers_.begin(), headers_.end(), name) == headers_.end()) return false;
    // Without a comma, substr has already taken the whole remainder, and comma + 1 would wrap to
    // zero and loop forever.
    if (comma == std::string_view::npos) break;
    requested.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace platform::http
