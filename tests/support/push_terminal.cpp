/*
 * Builds the device's requests from the stored serial number and sends them through one private
 * helper, which adds the Host line and opens a new connection each time. Nothing is remembered
 * between calls, so the caller decides their order.
 */
#include "support/push_terminal.h"

#include <gtest/gtest.h>

#include <utility>

namespace test_support {

PushTerminal::PushTerminal(int port, std::string serial, std::string host)
    : port_(port), serial_(std::move(serial)), host_(std::move(host)) {}

HttpResponse PushTerminal::Register(std::string_view extraQuery) const {
  return exchange("GET", "/iclock/cdata?SN=" + serial_ + "&options=all" + std::string(extraQuery), {});
}

HttpResponse PushTerminal::Upload(std::string_view table, std::string_view stamp, std::string_view body) const {
  // The serial, table and stamp go into the target unescaped, so callers pass them already
  // URL-safe.
  std::string target = "/iclock/cdata?SN=" + serial_ + "&table=" + std::string(table);
  if (!stamp.empty()) target.append("&Stamp=").append(stamp);
  return exchange("POST", target, body);
}

HttpResponse PushTerminal::Poll() const { return exchange("GET", "/iclock/getrequest?SN=" + serial_, {}); }

HttpResponse PushTerminal::Reply(std::string_view body) const {
  return exchange("POST", "/iclock/devicecmd?SN=" + serial_, body);
}

HttpResponse PushTerminal::exchange(std::string_view method, const std::string& target,
                                    std::string_view body) const {
  // Passing a Host line here keeps RequestText from adding its default one.
  auto res = RawHttpClient::Exchange(port_, RequestText(method, target, {"Host: " + host_}, body));
  if (!res) {
    ADD_FAILURE() << method << " " << target << ": no response";
    return HttpResponse{};
  }
  return *res;
}

}  // namespace test_support
