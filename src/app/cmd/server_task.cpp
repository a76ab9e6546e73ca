#include "app/cmd/server_task.h"

#include <fmt/format.h>

#include <chrono>

#include "platform/http/server.h"

namespace app::cmd {

serverTask::serverTask(std::string name, std::string address, servedServer server, ErrorQueue& errors,
                       platform::log::Logger logger)
    : name_(std::move(name)), server_(std::move(server)), logger_(std::move(logger)) {
  thread_ = std::thread([this, address = std::move(address), &errors] { serve(address, errors); });
}

serverTask::~serverTask() { Join(); }

void serverTask::serve(std::string address, ErrorQueue& errors) {
  logger_.Info().Str("address", address).Msg(fmt::format("Starting {} server (service logic)", name_));
  const platform::Error err = server_.start();
  if (err && !err.Is(platform::http::ErrServerClosed())) {
    logger_.Error().Err(err).Msg(fmt::format("{} server error (service logic)", name_));
    errors.Put(err);
  }
  logger_.Info().Msg(fmt::format("{} server stopped (service logic).", name_));
  ended_.store(true);
}

platform::Error serverTask::Shutdown(const platform::Context& ctx) {
  while (!ended_.load() && server_.port() == 0 && !ctx.WaitFor(std::chrono::milliseconds(1))) {
  }
  return server_.shutdown(ctx);
}

void serverTask::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace app::cmd
