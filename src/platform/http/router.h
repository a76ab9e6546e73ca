#pragma once
// Routes requests by method and path to handlers.
//
// A pattern is a path whose segments are literal text or a variable "{name}", which
// matches exactly one non-empty segment; the router hands the matched text to the handler
// as a path variable (Request::PathValue). Each route has one method (an empty method
// accepts every method) and says where its handler runs (see Dispatch in server.h), so
// the router can serve as the server's classifier. Routes are tried in registration order;
// the first that matches path and method wins.
//
// What matches no route is answered by the router itself:
//   - a path not in clean form (an empty, "." or ".." segment other than a final empty
//     one) is redirected 301 to its cleaned form, query kept ("/a//b/../c?x" -> "/a/c?x");
//   - a path that no route matches gets the error reply 404 "404 page not found" (a
//     trailing slash is part of the path: "/users/" is not "/users");
//   - a path that some route matches, but with another method, gets 405 with no body.
//
// Thread-safety: register every route before serving; Serve and Classify may then run
// concurrently. The handler and classifier made by AsHandler and AsClassifier refer to
// this router, which must outlive them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/http/server.h"

namespace platform::http {

class Router {
 public:
  // Adds a route. Fails for a pattern that does not start with "/" or has a malformed or
  // empty "{}" segment.
  Error Handle(std::string_view method, std::string_view pattern, Handler handler,
               Dispatch where = Dispatch::kInline);

  void Serve(Request& req, Response& res) const;
  // Where the handler of req's route runs; kInline when the router answers itself.
  Dispatch Classify(const Request& req) const;

  Handler AsHandler() const;
  Classifier AsClassifier() const;

 private:
  struct Segment {
    std::string text;  // literal text, or the variable's name
    bool variable = false;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    Handler handler;
    Dispatch where;
  };

  // The first route for method and path (nullptr if none); sets pathMatched when some
  // route matched the path only. Fills vars, when given, from the returned route.
  const Route* Find(std::string_view method, std::string_view path, Params* vars, bool& pathMatched) const;
  static bool Match(const Route& route, std::string_view path, Params* vars);

  std::vector<Route> routes_;
};

}  // namespace platform::http
