/*
 * Turns an address text into a listening TCP socket in one blocking pass: split host and port,
 * resolve the host, then open, set options, bind and listen. Each step can end the pass with an
 * Error that quotes the address or host. The acceptor is opened only after the address has been
 * understood.
 */
#include "platform/http/detail/listener.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/socket_base.hpp>

#include <charconv>

#include "platform/base/result.h"
#include "platform/base/strings.h"

namespace platform::http::detail {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The host is stored without brackets and is empty for ":8081", which OpenListener takes to mean
// every interface.
struct HostPort {
  std::string host;
  uint16_t port = 0;
};

// Splits "host:port", "[host]:port" and ":port".
Result<HostPort> SplitHostPort(std::string_view address) {
  auto fail = [&](std::string_view why) { return Errorf("listen tcp: address {}: {}", address, why); };
  // The last colon marks the port, so "[::1]:8081" splits behind the bracket. A bare "::1" leaves
  // ":" as host and is refused below for its extra colon.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return fail("missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return fail("too many colons in address");
  }
  // Parsed into a type wider than the port, so 65536 is seen as too large instead of wrapping to
  // 0. The end check refuses "80x"; port 0 passes.
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return fail("invalid port");
  }
  return HostPort{std::string(host), static_cast<uint16_t>(value)};
}

// Tries the host as a literal IP first; only a name goes to the resolver, and that lookup blocks
// the caller.
Result<tcp::endpoint> ResolveHost(const HostPort& hp) {
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(hp.host, ec);
  if (!ec) return tcp::endpoint(ip, hp.port);
  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  auto results = resolver.resolve(hp.host, std::to_string(hp.port), tcp::resolver::passive, ec);
  if (ec || results.empty()) {
    return Errorf("listen tcp: lookup {}: {}", hp.host, ec ? SystemErrorText(ec) : "no such host");
  }
  return results.begin()->endpoint();
}

}  // namespace

std::string SystemErrorText(const boost::system::error_code& ec) { return ToLowerASCII(ec.message()); }

std::string FormatEndpoint(const tcp::endpoint& ep) {
  asio::ip::address addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  std::string out = addr.is_v6() ? "[" + addr.to_string() + "]" : addr.to_string();
  out.push_back(':');
  out.append(std::to_string(ep.port()));
  return out;
}

Error OpenListener(tcp::acceptor& acceptor, std::string_view address) {
  auto hp = SplitHostPort(address);
  if (!hp) return hp.error();
  auto fail = [&](std::string_view op, const boost::system::error_code& ec) {
    // Closing gets its own error code, so the one being reported is not overwritten.
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return Errorf("listen tcp {}: {}: {}", address, op, SystemErrorText(ec));
  };

  boost::system::error_code ec;
  tcp::endpoint endpoint;
  if (hp->host.empty()) {
    endpoint = tcp::endpoint(tcp::v6(), hp->port);
    acceptor.open(tcp::v6(), ec);
    // Must come before bind; it lets the IPv6 socket take IPv4 connections too.
    if (!ec) acceptor.set_option(asio::ip::v6_only(false), ec);
    if (ec) {
      // The socket may be open with only the option refused, and a second open would then fail.
      acceptor.close(ec);
      endpoint = tcp::endpoint(tcp::v4(), hp->port);
      acceptor.open(tcp::v4(), ec);
    }
  } else {
    auto resolved = ResolveHost(*hp);
    if (!resolved) return resolved.error();
    endpoint = *resolved;
    acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return fail("socket", ec);
  // Set before bind, where it takes effect.
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return fail("setsockopt", ec);
  acceptor.bind(endpoint, ec);
  if (ec) return fail("bind", ec);
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  return Error();
}

}  // namespace platform::http::detail
