// Throughput of the facade's command path, one thread:
//   command_cycle_per_s  one cycle = SendCommand on the device (the application queuing a
//                        command), GetCommands of the endpoint's command provider (the
//                        hand-out of a poll, recording the status as sent) and HandleResponse
//                        of the terminal's reply (recording it as executed)
// The facade is built as the application builds it and serves on a loopback port; one
// terminal registers over a real socket, so that the device is tracked as in production.
// The command is a REBOOT built once, its builder ID cleared so that no overwrite warning
// is written: the queue is measured, not the log writer. Statuses are kept for a day, so
// every run starts with a fresh facade. The logger is at info level with its output
// discarded, as in production where debug and trace are off. The figure is the best of
// five runs, timed in CPU time of the running thread, so that other load does not count.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/context.h"
#include "orvex/command_builder.h"
#include "orvex/device.h"
#include "orvex/server.h"
#include "platform/log/console_writer.h"
#include "platform/log/logger.h"
#include "platform/log/outputs.h"
#include "support/push_terminal.h"

namespace {

constexpr int kRuns = 5;
constexpr int kCycles = 500'000;
const std::string kSerial = "BENCH-1";

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

platform::log::Logger QuietLogger() {
  auto writer = std::make_shared<platform::log::ConsoleWriter>(std::make_shared<platform::log::DiscardOutput>(),
                                                               platform::log::ConsoleOptions{});
  platform::log::LoggerOptions options;
  options.level = platform::log::Level::kInfo;
  return platform::log::Logger({writer}, options);
}

// Cycles per second of one fresh facade, or 0 when it could not be set up.
double CommandCyclesPerSecond() {
  auto facade = orvex::Server::NewServer({orvex::WithLogger(QuietLogger()), orvex::WithAddress("127.0.0.1:0")});
  std::jthread serving([&facade] { facade->Start(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (facade->Port() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double rate = 0;
  const auto registration = test_support::PushTerminal(facade->Port(), kSerial).Register();
  const orvex::DevicePtr device = facade->GetDevice(kSerial);
  auto command = orvex::NewCommandBuilder(kSerial).RebootDevice().Build();
  if (registration.status != 200 || device == nullptr || !command.ok()) {
    std::fprintf(stderr, "facade set-up failed (registration status %d)\n", registration.status);
  } else {
    command->ID.clear();
    const platform::Context ctx = model::SetContextWithHostname(platform::Context::Background(), "bench");
    server::CommandProvider& provider = *facade->GetCommandProvider();
    std::vector<model::CommandResponse> replies(1);
    replies[0].Type = "REBOOT";
    size_t handedOut = 0;

    const double began = ThreadSeconds();
    for (int i = 0; i < kCycles; ++i) {
      auto [id, err] = device->SendCommand(ctx, *command);
      handedOut += provider.GetCommands(ctx, kSerial).size();
      replies[0].ID = std::move(id);
      provider.HandleResponse(ctx, kSerial, replies);
    }
    const double elapsed = ThreadSeconds() - began;
    auto last = device->GetCommandStatus(ctx, replies[0].ID);
    if (handedOut != static_cast<size_t>(kCycles) || !last || !last->Success) {
      std::fprintf(stderr, "commands lost: %zu handed out of %d\n", handedOut, kCycles);
    } else {
      rate = kCycles / elapsed;
    }
  }
  facade->Shutdown(platform::WithTimeout(platform::Context::Background(), std::chrono::seconds(5)).ctx);
  return rate;
}

}  // namespace

int main() {
  platform::log::SetDefault(QuietLogger());
  double best = 0;
  for (int run = 0; run < kRuns; ++run) {
    const double rate = CommandCyclesPerSecond();
    malloc_trim(0);  // give the pages back, so that every run pays for fresh memory
    std::printf("run %d: %.0f cycles/s\n", run + 1, rate);
    best = std::max(best, rate);
  }
  std::printf("BENCH command_cycle_per_s %.0f per_s\n", best);
  return best > 0 ? 0 : 1;
}
