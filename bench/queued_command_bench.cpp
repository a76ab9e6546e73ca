// Memory of the command queue, measured on the real rest-server:
//   queued_command_bytes  growth of the server's resident memory per pending command,
//                         for 200 terminals x 2,000 user updates = 400,000 commands
// The terminals register over the push endpoint; 2,000 users are created through the
// REST API without touching the terminals; then the resident memory (VmRSS) is read, every
// user is updated with updateDevices=true (the user service queues one DATA UPDATE
// USERINFO command per terminal), and it is read again. No terminal polls until the end,
// when one poll checks that its 2,000 commands were all pending. The server logs at error
// level, so that the log writer is not measured.
#include <cstdio>
#include <optional>
#include <string>

#include "support/process_memory.h"
#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::RawHttpClient;

constexpr int kTerminals = 200;
constexpr int kUsers = 2000;

// Sends every user to the REST API on one keep-alive connection; false on any other
// status than `expected`.
bool sendUsers(int apiPort, std::string_view method, std::string_view query, int expected) {
  RawHttpClient client(apiPort);
  for (int i = 0; i < kUsers; ++i) {
    const std::string pin = std::to_string(1000 + i);
    const std::string body = R"({"pin":")" + pin + R"(","name":"Employee )" + pin +
                             R"(","password":"pw)" + pin + R"(","card":"0012)" + pin + R"(","privilege":0})";
    const std::string target = method == "POST" ? "/api/users" + std::string(query)
                                                : "/api/users/" + pin + std::string(query);
    if (!client.Send(test_support::RequestText(method, target, {"Content-Type: application/json"}, body))) return false;
    std::optional<test_support::HttpResponse> res = client.ReadResponse(30s);
    if (!res || res->status != expected) {
      std::fprintf(stderr, "%.*s %s: status %d\n", static_cast<int>(method.size()), method.data(), target.c_str(),
                   res ? res->status : -1);
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  test_support::RestServer server({.config = "logging: {level: error}\n"});
  if (!server.up()) return 1;
  const int orvexPort = server.orvexPort();
  const int apiPort = server.apiPort();
  for (int t = 0; t < kTerminals; ++t) {
    if (test_support::PushTerminal(orvexPort, "QBENCH" + std::to_string(t)).Register().status != 200) {
      std::fprintf(stderr, "registration of terminal %d failed\n", t);
      return 1;
    }
  }
  if (!sendUsers(apiPort, "POST", "", 201)) return 1;

  const long long before = test_support::ResidentBytes(server.process().pid());
  if (!sendUsers(apiPort, "PUT", "?updateDevices=true", 200)) return 1;
  const long long after = test_support::ResidentBytes(server.process().pid());

  const test_support::HttpResponse poll = test_support::PushTerminal(orvexPort, "QBENCH0").Poll();
  size_t handedOut = 0;
  for (char c : poll.body) handedOut += c == '\n';
  if (before <= 0 || handedOut != static_cast<size_t>(kUsers)) {
    std::fprintf(stderr, "measurement failed: rss %lld, %zu commands handed out to one terminal\n", before,
                 handedOut);
    return 1;
  }
  const double commands = static_cast<double>(kTerminals) * kUsers;
  std::printf("resident memory %.1f MiB before, %.1f MiB after queuing %.0f commands\n", before / 1048576.0,
              after / 1048576.0, commands);
  std::printf("BENCH queued_command_bytes %.0f bytes\n", static_cast<double>(after - before) / commands);
  server.Stop();
  return 0;
}
