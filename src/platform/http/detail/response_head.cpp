/*
 * Builds the head of a response by appending to the caller's string: status line, the handler's
 * headers, then those the server adds. The pass over the handler's headers also notes whether Date
 * and Content-Type were set, which decides if defaults follow. The framing headers come last,
 * before the blank line that ends the head.
 */
#include "platform/http/detail/response_head.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/base/strings.h"
#include "platform/http/content_type.h"
#include "platform/http/status.h"

namespace platform::http::detail {
namespace {

void AppendNumber(std::string& out, uint64_t n) {
  // The largest 64-bit number has 20 digits, so the conversion cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// The current time as an HTTP date ("Mon, 02 Jan 2006 15:04:05 GMT"), formatted once per
// second and thread.
std::string_view HttpDate() {
  // Starting at -1 makes a thread's first call format the text. The returned view points into the
  // thread's own buffer and is overwritten in a later second, so it must be used at once.
  thread_local time_t cachedSecond = -1;
  thread_local char text[64];
  time_t now = std::time(nullptr);
  if (now != cachedSecond) {
    // Fixed English names, since HTTP dates do not follow the locale.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tm {};
    gmtime_r(&now, &tm);
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cachedSecond = now;
  }
  // The format has a fixed width of 29 characters.
  return std::string_view(text, 29);
}

void AppendHeader(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ");
  // The value is cleaned in place after the append, which needs no temporary copy: "a\r\nb" ends
  // up with two spaces between the letters.
  size_t start = out.size();
  out.append(value);
  for (size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
  out.append("\r\n");
}

// Names left out when the handler's headers are copied, so that a length set there cannot
// contradict the body actually sent.
bool IsFramingHeader(std::string_view name) {
  return EqualFoldASCII(name, "Content-Length") || EqualFoldASCII(name, "Transfer-Encoding") ||
         EqualFoldASCII(name, "Connection");
}

}  // namespace

bool HasConnectionToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    // Whole items are compared after trimming: "keep-alive, Upgrade" lists "upgrade", but "closed"
    // does not list "close".
    if (EqualFoldASCII(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

void AppendResponseHead(std::string& out, const Response& res, int version, bool keepAlive, Framing framing,
                        std::string_view body) {
  out.append(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  AppendNumber(out, static_cast<uint64_t>(res.status));
  out.push_back(' ');
  std::string_view reason = StatusText(res.status);
  // A code without a known text still gets a reason; if 799 has none, the line reads "799 status
  // code 799".
  if (reason.empty()) {
    out.append("status code ");
    AppendNumber(out, static_cast<uint64_t>(res.status));
  } else {
    out.append(reason);
  }
  out.append("\r\n");

  bool hasDate = false;
  bool hasContentType = false;
  for (Field f : res.header) {
    if (IsFramingHeader(f.name)) continue;
    hasDate = hasDate || EqualFoldASCII(f.name, "Date");
    hasContentType = hasContentType || EqualFoldASCII(f.name, "Content-Type");
    AppendHeader(out, f.name, f.value);
  }
  if (!hasDate) AppendHeader(out, "Date", HttpDate());
  // HTTP/1.1 keeps connections open by default and HTTP/1.0 closes them, so staying open is stated
  // only for 1.0.
  if (!keepAlive) {
    out.append("Connection: close\r\n");
  } else if (version == 10) {
    out.append("Connection: keep-alive\r\n");
  }
  // A status that allows no body gets neither framing header, whatever framing was asked for.
  // kClose gets none either, as the end of the connection marks the end of the body.
  const bool allowsBody = StatusAllowsBody(res.status);
  if (framing == Framing::kLength && allowsBody) {
    // Detection needs bytes to look at, so an empty body gets no Content-Type.
    if (!hasContentType && !body.empty()) AppendHeader(out, "Content-Type", DetectContentType(body));
    out.append("Content-Length: ");
    AppendNumber(out, body.size());
    out.append("\r\n");
  } else if (framing == Framing::kChunked && allowsBody) {
    out.append("Transfer-Encoding: chunked\r\n");
  }
  out.append("\r\n");
}

}  // namespace platform::http::detail
