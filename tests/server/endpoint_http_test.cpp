// The endpoint at the HTTP level: routing, methods, the tenant from the Host header, body
// and time limits, and TLS.
#include <gtest/gtest.h>

#include "endpoint_fixture.h"
#include "server/hostname_context.h"
#include "support/temp_dir.h"

namespace servertest {
namespace {

using test_support::RawHttpClient;
using namespace std::chrono_literals;

using EndpointHttpTest = EndpointTest;

// Paths match exactly: a trailing slash, an unknown name and upper-case letters all miss the
// routes, even when a serial number is given.
TEST_F(EndpointHttpTest, OtherPathsAre404) {
  Serve();
  for (std::string_view path : {"/", "/iclock/cdata/", "/iclock/other?SN=A", "/ICLOCK/CDATA?SN=A"}) {
    SCOPED_TRACE(path);
    HttpResponse res = endpoint->Send("GET", path);
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, "404 page not found\n");
  }
}

// Activity is recorded before the method is looked at, so a refused request still counts as
// contact from the terminal. Methods are compared by case, which is why "get" is refused just like
// PUT and DELETE.
TEST_F(EndpointHttpTest, CdataAnswersOtherMethodsWith405AfterRecordingActivity) {
  Serve({server::WithDeviceInfoHandler(devices)});
  for (std::string_view method : {"PUT", "DELETE", "get"}) {
    SCOPED_TRACE(method);
    ExpectErrorReply(endpoint->Send(method, "/iclock/cdata?SN=X"), 405, "Method not allowed");
  }
  EXPECT_EQ(devices->Activity().size(), 3u);
  EXPECT_TRUE(devices->Handled().empty());
  auto logged = logs.endpointLog->WithMessage("Method not allowed for /iclock/cdata");
  ASSERT_EQ(logged.size(), 3u);
  // The requests go out one after another, so entry 2 belongs to "get". The method is logged as it
  // was sent, not upper-cased.
  EXPECT_EQ(logged[2].Field("method"), "get");
}

// The check for a serial number comes before activity is recorded, unlike the method check above,
// so this request leaves nothing in devices even though its body is a punch line.
TEST_F(EndpointHttpTest, CdataWithoutSerialNumberIs400) {
  Serve({server::WithDeviceInfoHandler(devices)});
  ExpectErrorReply(endpoint->Send("POST", "/iclock/cdata?table=ATTLOG", "1\t2024-01-05 08:30:00\t0\t1"), 400,
                   "Missing device serial number");
  EXPECT_TRUE(devices->Activity().empty());
  EXPECT_EQ(logs.endpointLog->Count("Received /iclock/cdata request missing device SN"), 1u);
}

TEST_F(EndpointHttpTest, TheTenantIsTheLowerCaseHostNameWithoutPort) {
  struct Case {
    std::string request;
    // The Host value without its port, final dot and capitals, as logged before the fallback is
    // applied; empty when nothing is left.
    std::string extracted;  // logged cut value
    // What the handler sees in its context: the extracted name, or "local" when that is empty, as
    // for ":8081" or an HTTP/1.0 request with no Host header.
    std::string tenant;
  };
  const std::vector<Case> cases = {
      {"GET /iclock/cdata?SN=H HTTP/1.1\r\nHost: tenant-a:8081\r\n\r\n", "tenant-a", "tenant-a"},
      {"GET /iclock/cdata?SN=H HTTP/1.1\r\nHost: tenant-b\r\n\r\n", "tenant-b", "tenant-b"},
      {"GET /iclock/cdata?SN=H HTTP/1.1\r\nHost: [::1]:8081\r\n\r\n", "[::1]", "[::1]"},
      {"GET /iclock/cdata?SN=H HTTP/1.1\r\nHost: [::2]\r\n\r\n", "[::2]", "[::2]"},
      {"GET /iclock/cdata?SN=H HTTP/1.1\r\nHost: [FE80::1]:80\r\n\r\n", "[fe80::1]", "[fe80::1]"},
      {"GET /iclock/cdata?SN=H HTTP/1.1\r\nHost: TENANT-A\r\n\r\n", "tenant-a", "tenant-a"},
      {"GET /iclock/cdata?SN=H HTTP/1.1\r\nHost: Tenant-A.:8081\r\n\r\n", "tenant-a", "tenant-a"},
      {"GET /iclock/cdata?SN=H HTTP/1.0\r\n\r\n", "", "local"},
      {"GET /iclock/cdata?SN=H HTTP/1.1\r\nHost: :8081\r\n\r\n", "", "local"},
  };
  Serve({server::WithDeviceInfoHandler(devices)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // Emptied before the request, so that the counts of 1 below refer to this case alone. Both
    // messages go to the process-wide default logger, not to the endpoint's own.
    logs.defaultLog->Clear();
    auto res = RawHttpClient::Exchange(endpoint->port(), c.request);
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(devices->Handled().back().second.hostname, c.tenant);
    auto extracted = logs.defaultLog->WithMessage("Extracted hostname from request URL");
    ASSERT_EQ(extracted.size(), 1u);
    EXPECT_EQ(extracted[0].level, platform::log::Level::kDebug);
    EXPECT_EQ(extracted[0].Field("hostname"), c.extracted);
    auto processed = logs.defaultLog->WithMessage("Request processed with hostname context");
    ASSERT_EQ(processed.size(), 1u);
    EXPECT_EQ(processed[0].level, platform::log::Level::kTrace);
    EXPECT_EQ(processed[0].Field("hostname"), c.tenant);
  }
}

TEST_F(EndpointHttpTest, AHostNameLongerThanADnsNameIsRefused) {
  Serve({server::WithDeviceInfoHandler(devices)});
  const std::string longest(server::kMaxHostnameBytes, 'h');
  struct Case {
    std::string host;
    bool valid;
  };
  // The limit applies to the name that is left after the cut. A name of kMaxHostnameBytes letters
  // followed by ".:8081" passes although the raw value is six bytes longer, while a single extra
  // letter fails.
  const std::vector<Case> cases = {{longest, true},
                                   {longest + ".:8081", true},
                                   {longest + "h", false},
                                   {std::string(30 * 1024, 'h') + ":8081", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.size());
    // Taken before the request, to show that a refused host adds no call.
    const size_t handled = devices->Handled().size();
    HttpResponse res = endpoint->Send("GET", "/iclock/cdata?SN=H", {}, {"Host: " + c.host});
    if (c.valid) {
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(devices->Handled().back().second.hostname, longest);
    } else {
      ExpectErrorReply(res, 400, "Invalid host name");
      EXPECT_EQ(devices->Handled().size(), handled);
    }
  }
  // Two of the four cases are valid and record one activity each.
  EXPECT_TRUE(devices->Activity().size() == 2u) << "a refused request reaches no handler";
}

TEST(TenantOf, DerivesOneTenantPerHostName) {
  struct Case {
    std::string host;
    std::optional<std::string> tenant;
  };
  const std::string longest(server::kMaxHostnameBytes, 'x');
  // Only one final dot is dropped, so "acme.example.." keeps its first one, and "." becomes empty
  // and falls back to "local". For a bracketed address the port is what follows the bracket; the
  // colons inside stay. The literal "\xc3\x84" "CME" is split because C is a hex digit and would
  // otherwise be read as part of the escape.
  const std::vector<Case> cases = {
      {"", "local"},
      {":8081", "local"},
      {".", "local"},
      {"acme.example", "acme.example"},
      {"acme.example:8081", "acme.example"},
      {"ACME.Example", "acme.example"},
      {"acme.example.", "acme.example"},
      {"acme.example.:8081", "acme.example"},
      {"acme.example..", "acme.example."},
      {"[::1]", "[::1]"},
      {"[::1]:8082", "[::1]"},
      {"[::2]:8082", "[::2]"},
      {"[FE80::A]:1", "[fe80::a]"},
      {"10.0.0.5:8081", "10.0.0.5"},
      {"\xc3\x84" "CME", "\xc3\x84" "cme"},  // only ASCII letters change case
      {longest, longest},
      {longest + ".", longest},
      {longest + "x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server::tenantOf(c.host), c.tenant) << c.host;
  }
}

TEST_F(EndpointHttpTest, ABodyOverTheLimitIs413) {
  auto punches = std::make_shared<RecordingHandler<model::AttendanceRecord>>();
  Serve({server::WithMaxBodyBytes(1024), server::WithAttendanceHandler(punches)});
  const std::string line = "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n";
  // The line is 32 bytes long, so 32 copies make exactly 1024, which is not yet over the limit;
  // the loop adds a 33rd and ends at 1056.
  std::string big;
  while (big.size() <= 1024) big += line;
  EXPECT_EQ(endpoint->Send("POST", "/iclock/cdata?SN=A&table=ATTLOG", big).status, 413);
  EXPECT_TRUE(punches->Calls().empty());
  // The endpoint goes on serving after the refusal, and a body of 32 bytes passes under the same
  // limit.
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=A&table=ATTLOG", line), "OK: 1");
}

TEST_F(EndpointHttpTest, ASlowClientIsCutOffByTheReadTimeout) {
  Serve({server::WithTimeouts(300ms, 5s)});
  RawHttpClient slow(endpoint->port());
  // The blank line that ends the headers is left out on purpose, so the request never becomes
  // complete and the 300 ms limit has to end it.
  ASSERT_TRUE(slow.Send("GET /iclock/ping?SN=A HTTP/1.1\r\nHost: t\r\n"));
  EXPECT_TRUE(slow.WaitForClose(3s)) << "a request not complete within the read time-out closes the connection";

  // The second connection sends a whole request. Its reply is read first, so the close that
  // follows can only come from the idle wait and not from a failed request.
  RawHttpClient idle(endpoint->port());
  ASSERT_TRUE(idle.Send(test_support::RequestText("GET", "/iclock/ping?SN=A")));
  auto first = idle.ReadResponse();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->body, "OK");
  EXPECT_TRUE(idle.WaitForClose(3s)) << "an idle keep-alive connection is closed after the read time-out";
}

TEST_F(EndpointHttpTest, ServesTLSWithTheProvisionalCertificate) {
  test_support::TempDir dir;
  // The files must exist before Serve, because the TLS option takes their paths.
  auto files = server::GenerateProvisionalCert(dir.Join("certs"), {"localhost"});
  ASSERT_TRUE(files.ok()) << files.error().Text();
  Serve({server::WithTLS(files->certFile, files->keyFile)});
  // The message shows the configured address, hence port 0 and not the port that was bound.
  EXPECT_EQ(logs.endpointLog->Count("Starting with HTTPS on 127.0.0.1:0"), 1u);

  // The client is used directly because endpoint->Send has no switch for TLS.
  RawHttpClient client(endpoint->port(), /*tls=*/true);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(test_support::RequestText("GET", "/iclock/ping?SN=T1")));
  auto res = client.ReadResponse();
  ASSERT_TRUE(res.has_value());
  ExpectBareOK(*res);
}

}  // namespace
}  // namespace servertest
