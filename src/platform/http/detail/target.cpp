/*
 * Chooses between the target forms by their first character, takes path and query as views into
 * the target, and decodes only after splitting, so an escaped "&" or "=" stays data. A malformed
 * escape in the path fails the whole target, while one in the query costs only its own pair.
 */
#include "platform/http/detail/target.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/grammar/string_token.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

namespace platform::http::detail {
namespace urls = boost::urls;

namespace {

// Decodes a percent-encoded piece into out; false on a malformed escape.
bool Decode(std::string_view encoded, bool plusAsSpace, std::string& out) {
  // Escapes are checked here, before out is touched, so a failed call leaves out as it was.
  auto pct = urls::make_pct_string_view(encoded);
  if (!pct) return false;
  urls::encoding_opts opts;
  opts.space_as_plus = plusAsSpace;
  pct->decode(opts, urls::string_token::assign_to(out));
  return true;
}

void ParseQuery(std::string_view query, Params& params) {
  // Scratch strings keep their capacity between calls on a thread; Add copies them into the list,
  // so overwriting them for the next pair is harmless.
  thread_local std::string name;
  thread_local std::string value;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Advance before the checks below, or a skipped pair would be read again forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    // Without "=" the whole pair is the name and the value is empty; "a=b=c" gives name "a" and
    // value "b=c".
    std::string_view rawName = pair.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (!Decode(rawName, true, name) || !Decode(rawValue, true, value)) continue;
    params.Add(name, value);
  }
}

}  // namespace

bool ParseTarget(std::string_view target, Request& req) {
  std::string_view path;
  std::string_view query;
  bool hasQuery = false;
  if (target == "*") {
    path = target;
  } else if (!target.empty() && target.front() == '/') {
    size_t q = target.find('?');
    path = target.substr(0, q);
    if (q != std::string_view::npos) {
      query = target.substr(q + 1);
      hasQuery = true;
    }
  } else {
    // An empty target also lands here and is rejected for want of a scheme.
    auto uri = urls::parse_absolute_uri(target);
    if (!uri) return false;
    path = uri->encoded_path();
    hasQuery = uri->has_query();
    if (hasQuery) query = uri->encoded_query();
    if (path.empty()) path = "/";
  }
  // First write to req: when false is returned, its path and query fields still hold their earlier
  // contents.
  if (!Decode(path, false, req.path)) return false;
  req.rawQuery.assign(query);
  req.query.Clear();
  if (hasQuery) ParseQuery(query, req.query);
  return true;
}

}  // namespace platform::http::detail
