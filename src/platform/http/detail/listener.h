#pragma once
// Opens the listening socket for a "host:port" address, with error texts in the form
// operators know from other servers: "listen tcp 127.0.0.1:8081: bind: address already
// in use", "listen tcp: address 8081: missing port in address".
//
// An empty host listens on every interface (IPv6 and IPv4 together where the system
// allows, else IPv4); a host name is resolved and its first address used.
// Thread-safety: pure functions on the given objects.
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform::http::detail {

// Opens, binds (with address reuse) and listens on address.
Error OpenListener(boost::asio::ip::tcp::acceptor& acceptor, std::string_view address);

// The peer's text form: "1.2.3.4:5678", "[::1]:5678" (IPv4-mapped IPv6 shown as IPv4).
std::string FormatEndpoint(const boost::asio::ip::tcp::endpoint& ep);

// A system error's message in lower case ("address already in use").
std::string SystemErrorText(const boost::system::error_code& ec);

}  // namespace platform::http::detail
