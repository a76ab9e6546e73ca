#pragma once
// The response a handler fills in: status, headers and either a body held in memory or a
// streamed body.
//
// Held body: the server adds Content-Length, Date and, when the handler set no
// Content-Type and the body is not empty, a Content-Type detected from the body's first
// bytes (plain text reads as "text/plain; charset=utf-8").
//
// Streamed body: for bodies too large to hold, the handler sets `stream` to a producer.
// The server sends status and headers, then runs the producer on its worker pool; the
// producer writes the body through a BodyWriter, which sends it with chunked transfer
// encoding (HTTP/1.0: raw, then the connection closes) and blocks while the client is
// behind, so only a small window of the body is ever held. `body` is ignored and the
// handler must set Content-Type itself. When the producer returns an error, or a write
// fails, the connection is closed without the final chunk, so the client sees an
// incomplete response.
//
// Thread-safety: a Response belongs to the one thread that is handling its request; a
// BodyWriter to the thread running the producer.
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/http/fields.h"

namespace platform::http {

class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  // Appends data to the body. Blocks while earlier data still waits for the client.
  // Fails once the connection is gone (closed by the client, timed out, or force-closed
  // at shutdown); the producer should then stop.
  virtual Error Write(std::string_view data) = 0;
  // Write(data) for data the producer can give up: the writer may take the string's
  // storage instead of copying it. data is left empty (its capacity is unspecified).
  virtual Error Take(std::string& data) {
    Error err = Write(data);
    data.clear();
    return err;
  }
};

using BodyProducer = std::function<Error(BodyWriter&)>;

struct Response {
  int status = 200;
  Headers header;
  std::string body;
  BodyProducer stream;  // when set, the body is streamed (see above)

  // Back to a fresh 200 response; keeps storage up to keepBytes for reuse.
  void Reset(size_t keepBytes);
};

// The error reply: the given status, Content-Type "text/plain; charset=utf-8",
// X-Content-Type-Options "nosniff", and the message followed by a line feed as body.
void WriteError(Response& res, int status, std::string_view message);

}  // namespace platform::http
