// Data uploads (POST /iclock/cdata): grouping by kind, counts, the stamp and table in the
// context, partial parse failures, handler failures and missing handlers.
#include <gtest/gtest.h>

#include "endpoint_fixture.h"
#include "protocol/log_cap.h"
#include "server/body_parser_options.h"

namespace servertest {
namespace {

// The values differ from line to line so that mixed-up fields or records are noticed: only the
// second has status 1 and only the third has verify 15. The second line ends in a carriage return
// and line feed, which must not disturb its last field.
constexpr std::string_view kThreePunches =
    "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n"
    "2\t2024-01-05 08:31:00\t1\t1\t0\t0\t0\r\n"
    "3\t2024-01-05 08:32:00\t0\t15\t0\t0\t0\n";

// Has one recording handler for each kind of record, so a test can check both which handler was
// called and which was left alone. Tests that need a kind without a handler call Serve() with
// their own options instead of ServeAll().
class DataUploadTest : public EndpointTest {
 protected:
  std::shared_ptr<RecordingHandler<model::AttendanceRecord>> punches =
      std::make_shared<RecordingHandler<model::AttendanceRecord>>();
  std::shared_ptr<RecordingHandler<model::User>> users = std::make_shared<RecordingHandler<model::User>>();
  std::shared_ptr<RecordingHandler<model::Fingerprint>> fingers =
      std::make_shared<RecordingHandler<model::Fingerprint>>();
  std::shared_ptr<RecordingHandler<model::ErrorLog>> errorLogs = std::make_shared<RecordingHandler<model::ErrorLog>>();

  RunningEndpoint& ServeAll() {
    return Serve({server::WithAttendanceHandler(punches), server::WithUserHandler(users),
                  server::WithFingerprintHandler(fingers), server::WithErrorLogHandler(errorLogs),
                  server::WithDeviceInfoHandler(devices)});
  }
};

TEST_F(DataUploadTest, PunchesGoToTheAttendanceHandlerInOneCallWithTableAndStamp) {
  HttpResponse res = ServeAll().Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG&Stamp=120", kThreePunches);
  ExpectTextReply(res, "OK: 3");
  auto calls = punches->Calls();
  // The three lines arrive as one call with three records; a handler is not called once per line.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].serial, "A1");
  ASSERT_EQ(calls[0].records.size(), 3u);
  EXPECT_EQ(calls[0].records[0].PIN, "1");
  EXPECT_EQ(calls[0].records[1].Status, 1);
  EXPECT_EQ(calls[0].records[2].Verify, 15);
  EXPECT_EQ(calls[0].ctx.hostname, "test");
  EXPECT_EQ(calls[0].ctx.table, "ATTLOG");
  // The stamp is handed over as a number, while the log entry checked below keeps it as text.
  EXPECT_EQ(calls[0].ctx.stamp, 120);
  EXPECT_EQ(devices->Activity().size(), 1u);

  auto received = logs.endpointLog->WithMessage("Received data upload");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Field("stamp_provided"), "120");
  // Counts the bytes as received, including the carriage return.
  EXPECT_EQ(received[0].Field("bodySize"), std::to_string(kThreePunches.size()));
  auto parsed = logs.endpointLog->WithMessage("Parsed data upload payload");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].Field("successful_items"), "3");
  EXPECT_EQ(parsed[0].Field("error_items"), "0");
}

TEST_F(DataUploadTest, WithoutStampTheContextHasATableAndNoStamp) {
  ServeAll();
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG", kThreePunches), "OK: 3");
  // Without a table parameter the lines are still recognised as punches, so the kind is found from
  // the line itself and not from the table name.
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=A1", kThreePunches), "OK: 3");
  auto calls = punches->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].ctx.table, "ATTLOG");
  // A missing stamp is an empty optional and not 0, so a handler can tell it from Stamp=0.
  EXPECT_EQ(calls[0].ctx.stamp, std::nullopt);
  EXPECT_EQ(calls[1].ctx.table, "") << "the table entry is set even when empty";
}

TEST_F(DataUploadTest, RecordsAreGroupedByKind) {
  // Users and fingerprints alternate, so each handler can get its two records in one call only if
  // they are collected by kind first. The reply counts five, because the option line was read
  // correctly even though no handler takes it.
  const std::string body =
      "USER PIN=7\tName=Ann\tPri=0\tPasswd=9999\tCard=1\tGrp=1\n"
      "FP\tPIN=7\tFID=0\tSize=8\tValid=1\tTMP=QUJDREVGR0g=\n"
      "USER PIN=8\tName=Bob\n"
      "FP\tPIN=8\tFID=1\tSize=8\tValid=1\tTMP=QUJDREVGR0g=\n"
      "Delay=30\n";
  ExpectTextReply(ServeAll().Send("POST", "/iclock/cdata?SN=A1&table=OPERLOG", body), "OK: 5");
  auto u = users->Calls();
  auto f = fingers->Calls();
  ASSERT_EQ(u.size(), 1u);
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(u[0].records.size(), 2u);
  EXPECT_EQ(u[0].records[0].Name, "Ann");
  EXPECT_EQ(u[0].records[1].PIN, "8");
  ASSERT_EQ(f[0].records.size(), 2u);
  EXPECT_EQ(f[0].records[1].FingerID, 1);
  EXPECT_TRUE(punches->Calls().empty());
  EXPECT_EQ(logs.endpointLog->WithMessage("No handler logic implemented for received data type in switch")
                .at(0)
                .Field("dataType"),
            "init_option");
  auto traced = logs.defaultLog->WithMessage("Data upload body content");
  ASSERT_EQ(traced.size(), 1u);
  // The trace keeps the line as it was, except for the password, which is replaced by "***". The
  // fields around it are checked as well, so that masking does not swallow its neighbours.
  EXPECT_NE(traced[0].Field("body")->find("USER PIN=7\tName=Ann\tPri=0\tPasswd=***\tCard=1"), std::string::npos);
  EXPECT_EQ(logs.defaultLog->AllText().find("9999"), std::string::npos) << "a user's password was logged";
}

TEST_F(DataUploadTest, EmptyBodiesAndOptionLinesCallNoHandler) {
  ServeAll();
  // An empty body is a valid upload of nothing: it is answered with a count of 0 and must not
  // reach the handler as an empty list.
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG", ""), "OK: 0");
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=A1&table=options", "Delay=30\nErrorDelay=60\n"), "OK: 2");
  EXPECT_TRUE(punches->Calls().empty());
  EXPECT_TRUE(users->Calls().empty());
}

TEST_F(DataUploadTest, KindsWithoutAHandlerAreCountedAndDropped) {
  Serve();
  // The reply counts the three punches although nobody takes them, so the count says what was read
  // and not what was stored.
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG", kThreePunches), "OK: 3");
  auto entries = logs.endpointLog->WithMessage("No handler configured");
  // One entry for the whole kind, not one for each of the three records.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Field("dataType"), "attlog");
}

TEST_F(DataUploadTest, GoodLinesAreHandedOverEvenWhenALineFails) {
  const std::string body = std::string(kThreePunches.substr(0, kThreePunches.find('\n') + 1)) +
                           "\n"
                           "this is no punch\n"
                           "2\t2024-01-05 08:31:00\t1\t1\t0\t0\t0\n";
  HttpResponse res = ServeAll().Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG&Stamp=9", body);
  // One failed line turns the reply into 400 even though both good punches were delivered. This
  // differs from /iclock/devicecmd, where one good line is enough for 200. A terminal that repeats
  // the upload would deliver the good punches again.
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_TRUE(res.body.starts_with("line 3: PARSE_ERROR: ")) << res.body;
  EXPECT_TRUE(res.body.ends_with("\n"));
  ASSERT_EQ(punches->Calls().size(), 1u);
  EXPECT_EQ(punches->Calls()[0].records.size(), 2u);
  auto parsed = logs.endpointLog->WithMessage("Parsed data upload payload");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].Field("successful_items"), "2");
  EXPECT_EQ(parsed[0].Field("error_items"), "1");
}

// One upload logs through the endpoint's logger: the codec's entries of the parse go
// there too, none to the codec's package logger.
TEST_F(DataUploadTest, TheCodecLogsThroughTheEndpointsLogger) {
  HttpResponse res = ServeAll().Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG", "7\t2024-01-15 08:30:00\nnonsense\n");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(logs.endpointLog->Count("Failed to parse line 2"), 1u);
  EXPECT_EQ(logs.endpointLog->Count("Payload parsing finished"), 1u);
  EXPECT_TRUE(logs.codecLog->Entries().empty()) << logs.codecLog->AllText();
}

TEST_F(DataUploadTest, AFailingHandlerStopsTheUploadWith500) {
  users->FailWith(Error::New("store is full"));
  // The body holds no punches, so this error must not show up in the reply.
  punches->FailWith(Error::New("unused"));
  const std::string body = "USER PIN=7\tName=Ann\nUSER PIN=8\tName=Bob\n";
  HttpResponse res = ServeAll().Send("POST", "/iclock/cdata?SN=A1&table=OPERLOG", body);
  // The handler's text is put behind the name of the kind, so the reply tells which handler
  // failed.
  ExpectErrorReply(res, 500, "userinfo handler failed: store is full");
  auto logged = logs.endpointLog->WithMessage("userinfo handler processing error");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, platform::log::Level::kError);
  // The handler returned a plain error without a class, so it is logged under the fallback class
  // COMMAND_ERROR.
  EXPECT_EQ(logged[0].Field("error_type"), "COMMAND_ERROR");
  EXPECT_EQ(logged[0].Field("message"), "userinfo handler failed: store is full");
}

TEST_F(DataUploadTest, AFailingHandlerLeavesTheLaterKindsUnhandled) {
  punches->FailWith(Error::New("HR system down"));
  // The punches come first in the handing over, and their handler fails, so the valid user line
  // must stay undelivered.
  const std::string body = std::string(kThreePunches) + "USER PIN=8\tName=Bob\n";
  HttpResponse res = ServeAll().Send("POST", "/iclock/cdata?SN=A1", body);
  ExpectErrorReply(res, 500, "attlog handler failed: HR system down");
  EXPECT_EQ(punches->Calls().size(), 1u);
  EXPECT_TRUE(users->Calls().empty()) << "punches are handed over first; the users must not follow a failure";
}

TEST_F(DataUploadTest, ErrorLogsWithoutATimeGetTheTimeOfReceipt) {
  ServeAll();
  // The readings before and after the request bracket the moment of receipt, because the exact
  // time cannot be known to the test.
  const platform::Time before = platform::Time::Now();
  HttpResponse res = endpoint->Send("POST", "/iclock/cdata?SN=A1&table=ERRORLOG",
                                    "ERRORLOG\tErrCode=-1\tErrMsg=disk\nERRORLOG\tErrCode=-2\tErrMsg=fan\n");
  const platform::Time after = platform::Time::Now();
  ExpectTextReply(res, "OK: 2");
  auto calls = errorLogs->Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].records.size(), 2u);
  for (const model::ErrorLog& e : calls[0].records) {
    EXPECT_GE(e.Timestamp, before);
    EXPECT_LE(e.Timestamp, after);
  }
  EXPECT_EQ(calls[0].records[0].Timestamp, calls[0].records[1].Timestamp) << "one clock reading per upload";
  EXPECT_EQ(calls[0].records[1].ErrorMessage, "fan");
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// A body larger than one batch: its records reach the handler in several calls that
// together hold every good line in order; the reply keeps the count and the first error,
// and the log names only the first failed lines and how many more there were.
TEST_F(DataUploadTest, LargeBodiesAreHandedOverInBatchesWithTheUsualReply) {
  ServeAll();
  // Two full batches and 500 more records make exactly three calls necessary.
  constexpr size_t kGood = 2 * server::kBodyBatchItems + 500;
  // Must be above RepeatLogCap::kLimit, so that some failed lines are left out of the log and the
  // unsigned subtraction below stays positive.
  constexpr size_t kBad = 30;
  std::string body;
  size_t line = 0, bad = 0, firstBadLine = 0, goodBeforeFirstBad = 0;
  for (size_t i = 0; i < kGood; ++i) {
    body += std::to_string(i) + "\t2024-01-05 08:30:00\t0\t1\n";
    ++line;
    if (i % 500 == 499 && bad < kBad) {
      body += "junk line\n";
      ++line;
      if (++bad == 1) {
        // Kept for two later checks: the line number belongs in the error reply, and the number of
        // good records is the count expected when only the part before the first junk line is
        // sent.
        firstBadLine = line;
        goodBeforeFirstBad = i + 1;
      }
    }
  }
  // Thirty junk lines need at least 15,000 good records. If the batch size were lowered too far,
  // this stops the test before the later numbers mislead.
  ASSERT_EQ(bad, kBad);
  HttpResponse res = endpoint->Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG", body);
  ExpectErrorReply(res, 400,
                   "line " + std::to_string(firstBadLine) +
                       ": PARSE_ERROR: line does not match any known protocol format: junk line");

  auto calls = punches->Calls();
  ASSERT_EQ(calls.size(), 3u);
  // PINs were numbered while the body was built, so counting on across the calls proves that
  // nothing is lost, repeated or reordered between batches.
  size_t next = 0;
  for (const auto& call : calls) {
    EXPECT_LE(call.records.size(), server::kBodyBatchItems);
    EXPECT_EQ(call.ctx.table, "ATTLOG");
    for (const auto& rec : call.records) ASSERT_EQ(rec.PIN, std::to_string(next++));
  }
  EXPECT_EQ(next, kGood);

  auto parsed = logs.endpointLog->WithMessage("Parsed data upload payload");
  ASSERT_EQ(parsed.size(), 1u);
  // Both totals cover the whole body, although the records went out in three calls.
  EXPECT_EQ(parsed[0].Field("successful_items"), std::to_string(kGood));
  EXPECT_EQ(parsed[0].Field("error_items"), std::to_string(kBad));
  // The cap limits the log entries only; error_items above still counts all 30 failed lines.
  EXPECT_EQ(logs.endpointLog->Count("Raw line content on error"), protocol::RepeatLogCap::kLimit);
  auto omitted = logs.endpointLog->WithMessage("Further failed lines not logged");
  ASSERT_EQ(omitted.size(), 1u);
  EXPECT_EQ(omitted[0].Field("omitted"), std::to_string(kBad - protocol::RepeatLogCap::kLimit));

  // Without bad lines the count covers every batch.
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG",
                                 std::string_view(body).substr(0, body.find("junk"))),
                  "OK: " + std::to_string(goodBeforeFirstBad));
}

TEST_F(DataUploadTest, AFailingHandlerStopsALargeBodyAtItsBatch) {
  ServeAll();
  punches->FailWith(platform::Error::New("store full"));
  std::string body;
  for (size_t i = 0; i < 3 * server::kBodyBatchItems; ++i) body += "1\t2024-01-05 08:30:00\t0\t1\n";
  // This line lies far behind the failing batch, so the reply must carry the handler's failure and
  // not a line error.
  body += "junk\n";
  HttpResponse res = endpoint->Send("POST", "/iclock/cdata?SN=A1&table=ATTLOG", body);
  ExpectErrorReply(res, 500, "attlog handler failed: store full");
  EXPECT_EQ(punches->Calls().size(), 1u) << "no batch after the failing one";
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// A record whose PIN the API could never address, or whose text no terminal can take, is
// a failed line naming the field; the lines around it are stored as usual.
TEST_F(DataUploadTest, RecordsWithUnusableKeysOrTextAreFailedLinesNamingTheField) {
  ServeAll();
  // The shared ending of the errors for a PIN that cannot be used as a key; the part before it
  // names the field and the record kind.
  const std::string unaddressable = ": must not be empty, \".\" or \"..\", nor contain \"/\"";
  struct Case {
    std::string line, error;  // error: the reply's text after "line 2: PARSE_ERROR: "
  };
  // An empty PIN is reported as missing, and before the Pri value that is no number. The 65 digits
  // are one more than the 64 bytes allowed. The name with the escape character is written as two
  // literals, because in one the "B" would be read as a further hex digit. The FP row shows that
  // fingerprints follow the same rule for the PIN.
  const std::vector<Case> cases = {
      {"USER\tPIN=a/b\tName=A", "parsing userinfo data: invalid field 'PIN' for USER" + unaddressable},
      {"USER\tPIN=.", "parsing userinfo data: invalid field 'PIN' for USER" + unaddressable},
      {"USER\tPIN=..\tName=A", "parsing userinfo data: invalid field 'PIN' for USER" + unaddressable},
      {"USER\tPIN=7\x01\tName=A", "parsing userinfo data: invalid field 'PIN' for USER: must not contain control characters"},
      {"USER\tPIN=7\tName=A\x1b" "B", "parsing userinfo data: invalid field 'Name' for USER: must not contain control characters"},
      {"USER PIN=\tPasswd=x\tPri=abc", "parsing userinfo data: missing required field 'PIN' for USER"},
      {"USER\tPIN=" + std::string(65, '7'), "parsing userinfo data: invalid field 'PIN' for USER: must be at most 64 bytes long"},
      {"FP\tPIN=a/b\tFID=0\tTMP=abc", "parsing fingertmp data: invalid field 'PIN' for FP" + unaddressable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The handlers keep their records over all cases, so the check below looks at the increase.
    const size_t before = users->RecordCount() + fingers->RecordCount();
    HttpResponse res = endpoint->Send("POST", "/iclock/cdata?SN=A1&table=USERINFO",
                                      "USER\tPIN=1\tName=Good\n" + c.line + "\nFP\tPIN=1\tFID=0\tTMP=abc\n");
    ExpectErrorReply(res, 400, "line 2: PARSE_ERROR: " + c.error);
    EXPECT_EQ(users->RecordCount() + fingers->RecordCount(), before + 2) << "only the good lines are stored";
  }
  // Looks at the users of all cases together: a refused line must not arrive in a shortened or
  // cleaned form either, such as PIN 7 without its control character.
  for (const auto& call : users->Calls()) {
    for (const model::User& u : call.records) EXPECT_EQ(u.PIN, "1");
  }
  auto parsed = logs.endpointLog->WithMessage("Parsed data upload payload");
  ASSERT_FALSE(parsed.empty());
  // One summary is written per request, so the last one belongs to the last case.
  EXPECT_EQ(parsed.back().Field("error_items"), "1");
  EXPECT_EQ(parsed.back().Field("successful_items"), "2");
}

// A user line in the space layout is read pair by pair: its password is the password,
// never part of the PIN.
TEST_F(DataUploadTest, ASpaceSeparatedUserLineKeepsThePasswordOutOfThePin) {
  ServeAll();
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=A1&table=USERINFO", "USER PIN=7 Passwd=topsecret12\n"),
                  "OK: 1");
  auto calls = users->Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].records.size(), 1u);
  EXPECT_EQ(calls[0].records[0].PIN, "7");
  // The handler receives the real password; masking applies to the logged text only.
  EXPECT_EQ(calls[0].records[0].Password, "topsecret12");
}

}  // namespace
}  // namespace servertest
