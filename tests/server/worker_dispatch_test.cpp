// Requests whose work grows with their body run on the worker pool: while the handler of
// such a request is still busy, a poll on another connection is answered. The endpoint
// has a single I/O thread, and each handler blocks until the test has read the poll's
// answer, so a handler run on the I/O thread would keep the poll from being answered.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "endpoint_fixture.h"

namespace servertest {
namespace {

using test_support::RawHttpClient;

// Blocks the handler that calls Wait until Release; Entered tells that one is waiting.
class Gate {
 public:
  void Wait() {
    entered_.set_value();
    // Bounded so that a failing test ends instead of hanging.
    released_.get_future().wait_for(std::chrono::seconds(20));
  }
  bool Entered() { return enteredFuture_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
  void Release() { released_.set_value(); }

 private:
  std::promise<void> entered_;
  std::future<void> enteredFuture_ = entered_.get_future();
  std::promise<void> released_;
};

class GatedCommands : public FakeCommands {
 public:
  explicit GatedCommands(Gate& gate) : gate_(gate) {}
  Error HandleResponse(const Context& ctx, const std::string& serial,
                       const std::vector<model::CommandResponse>& responses) override {
    gate_.Wait();
    return FakeCommands::HandleResponse(ctx, serial, responses);
  }

 private:
  Gate& gate_;
};

class GatedPhotos : public RecordingPhotoHandler {
 public:
  explicit GatedPhotos(Gate& gate) : gate_(gate) {}
  Error HandleBinaryPhoto(const Context& ctx, const std::string& serial, const std::string& filename,
                          std::string_view data) override {
    gate_.Wait();
    return RecordingPhotoHandler::HandleBinaryPhoto(ctx, serial, filename, data);
  }

 private:
  Gate& gate_;
};

class GatedPunches : public RecordingHandler<model::AttendanceRecord> {
 public:
  explicit GatedPunches(Gate& gate) : gate_(gate) {}
  Error Handle(const Context& ctx, const std::string& serial,
               const std::vector<model::AttendanceRecord>& records) override {
    gate_.Wait();
    return RecordingHandler::Handle(ctx, serial, records);
  }

 private:
  Gate& gate_;
};

struct Case {
  const char* name;
  const char* method;
  const char* target;
  std::string body;
  const char* reply;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WorkerDispatch : public EndpointTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WorkerDispatch, PollIsAnsweredWhileTheBodyIsHandled) {
  Gate gate;
  auto gatedCommands = std::make_shared<GatedCommands>(gate);
  Serve({server::WithIOThreads(1), server::WithDeviceInfoHandler(devices), server::WithCommandProvider(gatedCommands),
         server::WithAttendancePhotoHandler(std::make_shared<GatedPhotos>(gate)),
         server::WithAttendanceHandler(std::make_shared<GatedPunches>(gate))});
  model::DeviceInfo poller;
  poller.SerialNumber = "POLLER";
  devices->Track(poller);

  std::future<std::optional<test_support::HttpResponse>> busy = std::async(std::launch::async, [&] {
    return RawHttpClient::Exchange(endpoint->port(),
                                   test_support::RequestText(GetParam().method, GetParam().target, {}, GetParam().body));
  });
  ASSERT_TRUE(gate.Entered()) << "the handler was not reached";

  RawHttpClient client(endpoint->port());
  client.Send(test_support::RequestText("GET", "/iclock/getrequest?SN=POLLER"));
  const std::optional<test_support::HttpResponse> poll = client.ReadResponse(std::chrono::milliseconds(5000));
  gate.Release();

  ASSERT_TRUE(poll.has_value()) << "the poll was not answered while " << GetParam().target << " was handled";
  EXPECT_EQ(poll->body, "OK");
  const std::optional<test_support::HttpResponse> done = busy.get();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->status, 200);
  EXPECT_EQ(done->body, GetParam().reply);
}

std::string PhotoBody() { return std::string("PIN=1\nSN=B\nsize=3\nCMD=uploadphoto\n") + '\0' + "abc"; }

INSTANTIATE_TEST_SUITE_P(
    BodyPaths, WorkerDispatch,
    ::testing::Values(Case{"commandReply", "POST", "/iclock/devicecmd?SN=B", "ID=1&Return=0&CMD=REBOOT\n", "OK"},
                      Case{"commandReplyByGet", "GET", "/iclock/devicecmd?SN=B", "ID=1&Return=0&CMD=REBOOT\n", "OK"},
                      Case{"photo", "POST", "/iclock/fdata?SN=B&table=ATTPHOTO", PhotoBody(), "OK"},
                      Case{"upload", "POST", "/iclock/cdata?SN=B&table=ATTLOG",
                           "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n", "OK: 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace servertest
