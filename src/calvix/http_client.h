#pragma once
// The HTTP client of the activity push, on libcurl.
//
// Each call sends one request and waits for the whole exchange, bounded by the client's
// time-out; the answer's body is discarded. Redirects are not followed (a 3xx answer is
// returned as such), and only http and https are spoken. Connections are kept open and
// reused by later requests: idle transfer handles, each with its own connection cache,
// wait in a pool for the next call.
//
// Thread-safety: Do may be called from any number of threads at once; each call uses a
// handle of its own.
#include <memory>
#include <mutex>
#include <vector>

#include "calvix/http_request.h"
#include "platform/base/duration.h"
#include "platform/base/result.h"

namespace calvix {

class HttpClient {
 public:
  // timeout bounds a whole request, from connecting to the end of the answer; ≤ 0: none.
  explicit HttpClient(platform::Duration timeout);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request; returns the answer's status code, or an error when the request
  // could not be sent, failed in transit or timed out (the error shows the URL without its
  // password).
  platform::Result<int> Do(const Request& request);

 private:
  struct Handle;
  std::unique_ptr<Handle> acquire();
  void release(std::unique_ptr<Handle> handle);

  const long timeoutMs_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_;  // guarded by mu_
};

}  // namespace calvix
