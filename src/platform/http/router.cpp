/*
 * Finds the handler for a request by comparing path segments with the routes in the order they
 * were added; the first route that fits both path and method wins. Serve and Classify apply the
 * same clean-path test and the same Find, so the dispatch mode reported for a request belongs to
 * the route that will serve it, as long as neither the request nor the route list changes in
 * between. Unclean paths are redirected before any lookup.
 */
#include "platform/http/router.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "platform/http/status.h"

namespace platform::http {
namespace {

// Characters a redirect's path keeps as they are; the rest is percent-encoded.
constexpr auto kPathChars = boost::urls::unreserved_chars + boost::urls::grammar::lut_chars("$&+,/:;=@");

// Calls fn for each segment of a path after its leading "/" ("/" has one empty segment).
template <class Fn>
bool ForEachSegment(std::string_view path, Fn fn) {
  // True only if the path is rooted and fn accepted every segment; the first refusal stops the
  // walk. "/a/" yields "a", then an empty last segment.
  if (path.empty() || path.front() != '/') return false;
  path.remove_prefix(1);
  while (true) {
    size_t slash = path.find('/');
    if (!fn(path.substr(0, slash), slash == std::string_view::npos)) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

// An empty segment is allowed only at the end: "/a/" is clean, "/a//b" is not.
bool IsClean(std::string_view path) {
  return ForEachSegment(path, [](std::string_view seg, bool last) {
    return seg != "." && seg != ".." && (!seg.empty() || last);
  });
}

// The clean form: rooted, no empty, "." or ".." segments; a final "/" is kept.
std::string CleanPath(std::string_view path) {
  // "/a/./b//../c/" grows to "/a", then "/a/b", falls back to "/a" at "..", and ends as "/a/c/".
  std::string out = "/";
  size_t pos = 0;
  while (pos < path.size()) {
    if (path[pos] == '/') {
      ++pos;
      continue;
    }
    size_t end = std::min(path.find('/', pos), path.size());
    std::string_view seg = path.substr(pos, end - pos);
    pos = end;
    if (seg == ".") continue;
    if (seg == "..") {
      // Cuts the last segment with its slash but never the root, so "/.." stays "/".
      out.resize(std::max<size_t>(out.rfind('/'), 1));
      continue;
    }
    if (out.size() > 1) out.push_back('/');
    out.append(seg);
  }
  if (!path.empty() && path.back() == '/' && out.size() > 1) out.push_back('/');
  return out;
}

}  // namespace

// Order of registration matters: a "{name}" route added before a literal one takes its requests
// too. An empty method accepts every method.
Error Router::Handle(std::string_view method, std::string_view pattern, Handler handler, Dispatch where) {
  Route route{std::string(method), {}, std::move(handler), where};
  bool wellFormed = ForEachSegment(pattern, [&](std::string_view seg, bool) {
    bool open = seg.starts_with('{');
    bool close = seg.ends_with('}');
    if (open != close) return false;
    if (open) {
      // A lone "{" or "}" has already failed the comparison above, so seg holds at least two
      // characters and the subtraction cannot wrap.
      seg = seg.substr(1, seg.size() - 2);
      if (seg.empty() || seg.find_first_of("{}") != std::string_view::npos) return false;
    }
    route.segments.push_back(Segment{std::string(seg), open});
    return true;
  });
  if (!wellFormed) return Errorf("http: invalid route pattern {:?}", pattern);
  routes_.push_back(std::move(route));
  return Error();
}

// A variable takes exactly one non-empty segment. On failure vars may already hold some values,
// which is why Find tests with null first.
bool Router::Match(const Route& route, std::string_view path, Params* vars) {
  size_t i = 0;
  bool ok = ForEachSegment(path, [&](std::string_view seg, bool) {
    if (i >= route.segments.size()) return false;
    const Segment& want = route.segments[i++];
    if (!want.variable) return seg == want.text;
    if (seg.empty()) return false;
    if (vars != nullptr) vars->Add(want.text, seg);
    return true;
  });
  // Catches a path that ends before the route does; one that is too long fails inside the walk.
  return ok && i == route.segments.size();
}

const Router::Route* Router::Find(std::string_view method, std::string_view path, Params* vars,
                                  bool& pathMatched) const {
  // Tells a wrong method from an unknown path, and has meaning only when null is returned: it may
  // be true even though a later route fits.
  pathMatched = false;
  for (const Route& route : routes_) {
    if (!Match(route, path, nullptr)) continue;
    if (!route.method.empty() && route.method != method) {
      pathMatched = true;
      continue;
    }
    // The second pass runs for the winning route alone, so rejected candidates leave no variables
    // behind.
    if (vars != nullptr) {
      vars->Clear();
      Match(route, path, vars);
    }
    return &route;
  }
  return nullptr;
}

void Router::Serve(Request& req, Response& res) const {
  if (!IsClean(req.path)) {
    // req.path is decoded and must be encoded again, "/a b//c" becoming "/a%20b/c", while rawQuery
    // is still as sent and is appended unchanged.
    std::string location = boost::urls::encode(CleanPath(req.path), kPathChars);
    if (!req.rawQuery.empty()) location.append("?").append(req.rawQuery);
    res.status = kStatusMovedPermanently;
    res.header.Set("Location", location);
    return;
  }
  bool pathMatched = false;
  const Route* route = Find(req.method, req.path, &req.pathVars, pathMatched);
  if (route != nullptr) {
    route->handler(req, res);
  } else if (pathMatched) {
    res.status = kStatusMethodNotAllowed;
  } else {
    WriteError(res, kStatusNotFound, "404 page not found");
  }
}

Dispatch Router::Classify(const Request& req) const {
  // Redirects and error replies run no route handler, so they are classified as inline.
  if (!IsClean(req.path)) return Dispatch::kInline;
  bool pathMatched = false;
  const Route* route = Find(req.method, req.path, nullptr, pathMatched);
  return route != nullptr ? route->where : Dispatch::kInline;
}

Handler Router::AsHandler() const {
  // The returned function holds a pointer to this router, which must outlive it and stay at the
  // same address; AsClassifier's result does too.
  return [this](Request& req, Response& res) { Serve(req, res); };
}

Classifier Router::AsClassifier() const {
  return [this](const Request& req) { return Classify(req); };
}

}  // namespace platform::http
