// Polling (/iclock/getrequest) and command replies (/iclock/devicecmd).
#include <gtest/gtest.h>

#include <regex>

#include "endpoint_fixture.h"
#include "protocol/log_cap.h"
#include "server/body_parser_options.h"

namespace servertest {
namespace {

// A command made without arguments fails formatting if its type needs one, which the tests use to
// provoke that failure.
model::Command MakeCommand(std::string id, std::string type, model::TextMap args = {}) {
  model::Command c;
  c.ID = std::move(id);
  c.Type = std::move(type);
  c.Args = std::move(args);
  c.Timestamp = platform::Time::Now();
  return c;
}

class CommandExchangeTest : public EndpointTest {
 protected:
  // Only "A" is known to the tracking, so a test chooses between a tracked and an unknown terminal
  // by sending SN=A or SN=NEW. A serial number alone is enough to count as tracked here.
  void SetUp() override {
    model::DeviceInfo a;
    a.SerialNumber = "A";
    devices->Track(a);
  }
  // Returns the running endpoint so that a request can be chained to it. The tests keep using the
  // same devices and commands objects afterwards, to queue commands or read what was recorded.
  RunningEndpoint& ServeBoth() {
    return Serve({server::WithDeviceInfoHandler(devices), server::WithCommandProvider(commands)});
  }
};

TEST_F(CommandExchangeTest, ATrackedTerminalWithNothingQueuedGetsABareOK) {
  ExpectBareOK(ServeBoth().Send("GET", "/iclock/getrequest?SN=A"));
  // An INFO request is queued for unknown terminals only, so a poll by "A" must leave no trace
  // here.
  EXPECT_TRUE(commands->Queued().empty());
  EXPECT_EQ(devices->Activity().size(), 1u);
  EXPECT_EQ(logs.endpointLog->Count("No pending commands, sending OK"), 1u);
}

TEST_F(CommandExchangeTest, WithoutAProviderThePollIsABareOK) {
  Serve({server::WithDeviceInfoHandler(devices)});
  // The terminal is unknown, yet no INFO request can be queued without a provider, and the poll
  // must still succeed.
  ExpectBareOK(endpoint->Send("GET", "/iclock/getrequest?SN=NEW"));
  EXPECT_EQ(logs.endpointLog->Count("No command provider configured, sending OK"), 1u);
}

TEST_F(CommandExchangeTest, AnUnknownTerminalGetsItsINFORequestInTheSameReply) {
  HttpResponse res = ServeBoth().Send("GET", "/iclock/getrequest?SN=NEW");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/plain");
  // The number in the command's ID differs from run to run, hence the pattern. regex_match has to
  // cover the whole body, so a second command or a missing line feed would fail.
  EXPECT_TRUE(std::regex_match(res.body, std::regex("C:srv_info_req_[0-9]+:INFO\n"))) << res.body;
  auto queued = commands->Queued();
  // The command has already gone out in the reply and is still listed, so Queued() is a record of
  // what was queued, not of what is waiting.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].first, "NEW");
  EXPECT_EQ(queued[0].second.Type, "INFO");
  EXPECT_TRUE(queued[0].second.Args.empty());
  EXPECT_EQ(logs.endpointLog->WithMessage("Device info incomplete, queuing INFO command request.").at(0).Field("serial"),
            "NEW");
  EXPECT_EQ(logs.endpointLog->WithMessage("Sending commands to device").at(0).Field("commandCount"), "1");
}

TEST_F(CommandExchangeTest, AFailedINFOQueueIsLoggedAndThePollGoesOn) {
  commands->FailQueueWith(Error::New("queue full"));
  // The terminal is not told about the queue's failure; it gets the same reply as when nothing is
  // pending, and only the log holds the error.
  ExpectBareOK(ServeBoth().Send("GET", "/iclock/getrequest?SN=NEW"));
  auto logged = logs.endpointLog->WithMessage("Failed to queue INFO command request.");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Field("error"), "queue full");
}

TEST_F(CommandExchangeTest, TheINFOParameterIsHandedToTracking) {
  // The "%20" must be decoded before parsing, or the "Ver " prefix would not be found and the
  // firmware would stay empty. The string holds no serial number, so that is taken from SN.
  ServeBoth().Send("GET", "/iclock/getrequest?SN=A&INFO=Ver%202.0,10,4,500,10.0.0.9");
  auto handled = devices->Handled();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].first.SerialNumber, "A");
  EXPECT_EQ(handled[0].first.FirmwareVersion, "2.0");
  EXPECT_EQ(handled[0].first.AttendanceRecordCount, 500);
  EXPECT_EQ(handled[0].second.hostname, "test");
  EXPECT_EQ(logs.defaultLog->Count("Processed INFO param from getrequest"), 1u);
}

TEST_F(CommandExchangeTest, CommandsThatFailFormattingAreDropped) {
  ServeBoth();
  const platform::Context ctx = platform::Context::Background();
  commands->QueueCommand(ctx, "A", MakeCommand("1", "DATA DELETE USERINFO"));  // lacks its PIN
  commands->QueueCommand(ctx, "A", MakeCommand("2", "REBOOT"));
  // Command 1 is left out and command 2 still goes out: one bad command must not block the others
  // of the same poll.
  ExpectTextReply(endpoint->Send("GET", "/iclock/getrequest?SN=A"), "C:2:REBOOT\n");
  auto logged = logs.endpointLog->WithMessage("Failed to format command DATA DELETE USERINFO (1) for device A");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, platform::log::Level::kError);

  // Now the only pending command fails, so nothing is left to send and the reply falls back to OK.
  // The logged count of 1 is the number taken from the queue before formatting.
  commands->QueueCommand(ctx, "A", MakeCommand("3", "DATA DELETE USERINFO"));
  ExpectTextReply(endpoint->Send("GET", "/iclock/getrequest?SN=A"), "OK");
  EXPECT_EQ(logs.endpointLog->WithMessage("All pending commands failed formatting, sending OK").at(0).Field("original_count"),
            "1");
  ExpectBareOK(endpoint->Send("GET", "/iclock/getrequest?SN=A"));  // the failed commands are not put back
}

TEST_F(CommandExchangeTest, SeveralCommandsEachEndWithALineFeed) {
  ServeBoth();
  const platform::Context ctx = platform::Context::Background();
  commands->QueueCommand(ctx, "A", MakeCommand("5", "REBOOT"));
  commands->QueueCommand(ctx, "A", MakeCommand("6", "DATA DELETE USERINFO", {{"PIN", "7"}}));
  // Arguments follow the type as key=value, and the order of the lines is the order of queueing.
  ExpectTextReply(endpoint->Send("GET", "/iclock/getrequest?SN=A"), "C:5:REBOOT\nC:6:DATA DELETE USERINFO PIN=7\n");
}

TEST_F(CommandExchangeTest, RepliesAreHandedToTheProviderInOneCall) {
  HttpResponse res = ServeBoth().Send("POST", "/iclock/devicecmd?SN=A", "ID=12&Return=0&CMD=REBOOT\nID=13&Return=-1\n");
  ExpectBareOK(res);
  auto responses = commands->Responses();
  // Two reply lines give one call holding two entries, not two calls.
  ASSERT_EQ(responses.size(), 1u);
  ASSERT_EQ(responses[0].second.size(), 2u);
  EXPECT_EQ(responses[0].second[0].ID, "12");
  EXPECT_EQ(responses[0].second[0].Type, "REBOOT");
  // The second line has no CMD, which is allowed and gives the type UNKNOWN. Return is required,
  // as the parsing cases show.
  EXPECT_EQ(responses[0].second[1].Type, "UNKNOWN");
  EXPECT_EQ(responses[0].second[1].Return, -1);
  EXPECT_TRUE(commands->Queued().empty()) << "A is tracked";
}

TEST_F(CommandExchangeTest, ReplyParsingOutcomes) {
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string message;       // of an error reply
    size_t handedOver;         // replies handed to the provider
  };
  // A failed line alone gives 500, but the same line next to a good one gives 200, so the terminal
  // is told of bad lines only if no reply could be read. Option lines parse without error yet are
  // not replies, so nothing is handed over.
  const std::vector<Case> cases = {
      {"only a bad line", "ID=12&CMD=REBOOT\n", 500,
       "line 1: PARSE_ERROR: parsing command reply: command reply missing 'Return' field", 0},
      {"a bad line and a good one", "ID=12&CMD=REBOOT\nID=13&Return=0\n", 200, "", 1},
      {"option lines", "Delay=30\nErrorDelay=5\n", 200, "", 0},
      {"empty", "", 200, "", 0},
  };
  ServeBoth();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded calls add up over the cases, so each case compares with the count before its
    // own request.
    const size_t before = commands->Responses().size();
    HttpResponse res = endpoint->Send("POST", "/iclock/devicecmd?SN=A", c.body);
    if (c.status == 200) {
      ExpectBareOK(res);
    } else {
      ExpectErrorReply(res, c.status, c.message);
    }
    auto responses = commands->Responses();
    // With no replies the provider is not called at all, rather than called with an empty list.
    ASSERT_EQ(responses.size(), before + (c.handedOver > 0 ? 1 : 0));
    if (c.handedOver > 0) {
      EXPECT_EQ(responses.back().second.size(), c.handedOver);
    }
  }
}

TEST_F(CommandExchangeTest, PartialFailuresAndUnexpectedLinesAreLogged) {
  ServeBoth();
  endpoint->Send("POST", "/iclock/devicecmd?SN=A", "ID=12&CMD=REBOOT\nID=13&Return=0\n");
  EXPECT_EQ(logs.endpointLog->Count("Partial parsing errors occurred processing devicecmd payload"), 1u);
  endpoint->Send("POST", "/iclock/devicecmd?SN=A", "Delay=30\nErrorDelay=5\n");
  auto unexpected = logs.defaultLog->WithMessage("Unexpected data type received on /iclock/devicecmd");
  // Each of the two option lines is logged separately, as their number is below the cap for
  // repeated entries.
  ASSERT_EQ(unexpected.size(), 2u);
  EXPECT_EQ(unexpected[0].Field("dataType"), "init_option");
  auto parsed = logs.endpointLog->WithMessage("Parsed command response payload");
  ASSERT_EQ(parsed.size(), 2u);
  // The first summary belongs to the first request, with one reply read and one line failed.
  EXPECT_EQ(parsed[0].Field("response_count"), "1");
  EXPECT_EQ(parsed[0].Field("error_lines"), "1");
}

// A reply body larger than one batch reaches the provider in several calls holding every
// reply in order; unexpected lines are logged one by one only up to the limit.
TEST_F(CommandExchangeTest, LargeReplyBodiesAreHandedOverInBatches) {
  ServeBoth();
  // Seven more than a full batch forces a second call; with exactly one batch the splitting would
  // not be tested.
  const size_t replies = server::kBodyBatchItems + 7;
  // Must be larger than RepeatLogCap::kLimit. Otherwise nothing would be omitted, and the unsigned
  // subtraction in the last check could wrap around.
  constexpr size_t kOptions = 25;
  std::string body;
  for (size_t i = 0; i < kOptions; ++i) body += "Delay=" + std::to_string(i) + "\n";
  for (size_t i = 0; i < replies; ++i) body += "ID=" + std::to_string(i) + "&Return=0\n";
  EXPECT_EQ(endpoint->Send("POST", "/iclock/devicecmd?SN=A", body).body, "OK");

  auto calls = commands->Responses();
  ASSERT_EQ(calls.size(), 2u);
  // Runs on across both calls, so a reply that is lost, doubled or out of order at the batch
  // border fails at its own ID.
  size_t next = 0;
  for (const auto& [serial, batch] : calls) {
    for (const auto& r : batch) ASSERT_EQ(r.ID, std::to_string(next++));
  }
  EXPECT_EQ(next, replies);
  auto parsed = logs.endpointLog->WithMessage("Parsed command response payload");
  // The summary is written once for the whole body, with the total over all batches.
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].Field("response_count"), std::to_string(replies));
  EXPECT_EQ(logs.defaultLog->Count("Unexpected data type received on /iclock/devicecmd"),
            protocol::RepeatLogCap::kLimit);
  auto omitted = logs.defaultLog->WithMessage("Further unexpected lines on /iclock/devicecmd not logged");
  ASSERT_EQ(omitted.size(), 1u);
  EXPECT_EQ(omitted[0].Field("omitted"), std::to_string(kOptions - protocol::RepeatLogCap::kLimit));
}

TEST_F(CommandExchangeTest, AFailingProviderGives500) {
  // The provider's error text becomes the body of the 500 reply, without a prefix.
  commands->FailResponsesWith(Error::New("unknown command 12"));
  ExpectErrorReply(ServeBoth().Send("POST", "/iclock/devicecmd?SN=A", "ID=12&Return=0\n"), 500, "unknown command 12");
  EXPECT_EQ(logs.endpointLog->Count("CommandProvider HandleResponse error"), 1u);
}

TEST_F(CommandExchangeTest, AnUnknownTerminalReplyingIsTrackedAndAskedForINFO) {
  const platform::Time before = platform::Time::Now();
  // The reply itself stays a bare OK; the INFO request checked below is queued and not sent along
  // with it.
  ExpectBareOK(ServeBoth().Send("POST", "/iclock/devicecmd?SN=NEW", "ID=12&Return=0\n"));
  auto handled = devices->Handled();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].first.SerialNumber, "NEW");
  EXPECT_GE(handled[0].first.LastSeen, before);
  EXPECT_EQ(handled[0].first.LastSeen, devices->Activity().at(0).second) << "one reading for activity and LastSeen";
  auto queued = commands->Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].second.Type, "INFO");
  EXPECT_EQ(logs.endpointLog->Count("Device sent command response but wasn't tracked - adding basic tracking info"), 1u);
}

TEST_F(CommandExchangeTest, MissingSerialNumbers) {
  ServeBoth();
  ExpectErrorReply(endpoint->Send("GET", "/iclock/getrequest"), 400, "Missing device serial number");
  // Parameter names are case-sensitive: "sn=A" counts as no serial number.
  ExpectErrorReply(endpoint->Send("POST", "/iclock/devicecmd?sn=A", "ID=1&Return=0"), 400,
                   "Missing device serial number");
  EXPECT_EQ(logs.endpointLog->Count("Received /iclock/getrequest missing SN"), 1u);
  EXPECT_EQ(logs.endpointLog->Count("Received /iclock/devicecmd missing SN"), 1u);
  // Both requests are refused before any activity is recorded, so no entry without a serial number
  // comes up.
  EXPECT_TRUE(devices->Activity().empty());
}

}  // namespace
}  // namespace servertest
