#pragma once
// One client connection: reads requests, runs the handler where the classifier says,
// writes the responses, and keeps the connection's time-outs. See server.h for the
// behaviour and session.cpp for the mechanics.
// Thread-safety: called on the connection's I/O thread.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>

#include "platform/http/detail/runtime.h"

namespace platform::http::detail {

// Starts serving an accepted connection from peer on unit's thread; tls is null for plain
// HTTP.
void StartSession(Runtime& rt, IoUnit& unit, boost::asio::ip::tcp::socket socket,
                  const boost::asio::ip::tcp::endpoint& peer, const std::shared_ptr<boost::asio::ssl::context>& tls);

}  // namespace platform::http::detail
