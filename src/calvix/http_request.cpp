/*
 * Builds outgoing requests and checks their parts before anything is sent. Request::New accepts a
 * method made of token characters and lets libcurl parse the URL; the text kept for sending and
 * the redacted text are both rendered from that one parsed handle, in that order. Headers are
 * stored under canonical names, so lookups compare plain strings. Checking a header's name and
 * value is a separate step, ValidateHeader.
 */
#include "calvix/http_request.h"

#include <curl/curl.h>

#include <memory>

#include "platform/base/strings.h"

namespace calvix {
namespace {

bool isTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The view's length leaves out the terminating NUL, so a NUL byte is not found here and is
  // refused like a space.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The URL text of a parsed URL, or empty when the library cannot produce it.
std::string urlText(CURLU* u) {
  // libcurl allocates the text; it is copied into a std::string and must go back through
  // curl_free, not free or delete.
  char* text = nullptr;
  if (curl_url_get(u, CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  if (!isToken(name)) return std::string(name);
  std::string out(name);
  // True at the start and after each hyphen: "x-api-KEY" becomes "X-Api-Key".
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

platform::Result<Request> Request::New(std::string_view method, std::string_view url, std::string body) {
  if (!isToken(method)) return platform::Errorf("invalid method \"{}\"", method);

  UrlHandle parsed(curl_url());
  if (!parsed) return platform::Error::New("invalid URL: out of memory");
  // With flags 0 libcurl neither guesses nor adds a scheme, so "host/path" fails here. The message
  // carries only libcurl's reason, which keeps the URL out of it.
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0); rc != CURLUE_OK) {
    return platform::Errorf("invalid URL: {}", curl_url_strerror(rc));
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return platform::Error::New("invalid URL: no scheme");
  }
  const std::string schemeText = platform::ToLowerASCII(scheme);
  curl_free(scheme);
  if (schemeText != "http" && schemeText != "https") {
    return platform::Errorf("unsupported protocol scheme \"{}\"", schemeText);
  }

  Request req;
  req.method_ = std::string(method);
  // Must be rendered before the password below is overwritten, or requests would be sent with
  // "***" as the password.
  req.url_ = urlText(parsed.get());
  if (req.url_.empty()) return platform::Error::New("invalid URL");
  char* password = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_PASSWORD, &password, 0) == CURLUE_OK) {
    curl_free(password);
    curl_url_set(parsed.get(), CURLUPART_PASSWORD, "***", 0);
    req.redactedURL_ = urlText(parsed.get());
  } else {
    req.redactedURL_ = req.url_;
  }
  req.body_ = std::move(body);
  return req;
}

void Request::SetHeader(std::string_view name, std::string value) {
  std::string key = CanonicalHeaderKey(name);
  // At most one entry exists per canonical name; a replaced header keeps its place in the list.
  for (auto& [k, v] : headers_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  headers_.emplace_back(std::move(key), std::move(value));
}

platform::Error ValidateHeader(std::string_view name, std::string_view value) {
  if (!isToken(name)) return platform::Errorf("invalid header field name \"{}\"", name);
  for (char c : value) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the cast
    // lets UTF-8 values pass. CR and LF are refused, since they would end the header line early.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return platform::Errorf("invalid header field value for \"{}\"", name);
  }
  return {};
}

}  // namespace calvix
