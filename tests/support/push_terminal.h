#pragma once
// A terminal speaking the push protocol to a server on 127.0.0.1, for end-to-end tests:
// registration, data uploads, command polls and command replies, each on a fresh
// connection, with the terminal's serial number and the Host header that names its tenant.
// An exchange that gets no response fails the test and returns a response with status 0.
//
// Thread-safety: a plain value; one exchange per call, any thread.
#include <string>
#include <string_view>

#include "support/raw_http_client.h"

namespace test_support {

class PushTerminal {
 public:
  PushTerminal(int port, std::string serial, std::string host = "test");

  // GET /iclock/cdata?SN=<serial>&options=all, then extraQuery as given (already encoded,
  // each parameter with its leading "&").
  HttpResponse Register(std::string_view extraQuery = {}) const;
  // POST /iclock/cdata?SN=<serial>&table=<table>, with &Stamp=<stamp> when stamp is not
  // empty.
  HttpResponse Upload(std::string_view table, std::string_view stamp, std::string_view body) const;
  // GET /iclock/getrequest?SN=<serial>.
  HttpResponse Poll() const;
  // POST /iclock/devicecmd?SN=<serial> with reply lines such as "ID=12&Return=0&CMD=REBOOT".
  HttpResponse Reply(std::string_view body) const;

 private:
  HttpResponse exchange(std::string_view method, const std::string& target, std::string_view body) const;

  int port_;
  std::string serial_;
  std::string host_;
};

}  // namespace test_support
