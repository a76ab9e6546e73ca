/*
 * Keeps one blocking server running on its own thread, from the constructor until Join. The result
 * of Start decides what is logged and whether the error queue hears of it.
 */
#include "app/cmd/server_task.h"

#include <fmt/format.h>

#include "platform/http/server.h"

namespace app::cmd {

ServerTask::ServerTask(std::string name, std::string address, StartFn start, ShutdownFn shutdown,
                       ErrorQueue& errors, platform::log::Logger logger)
    : name_(std::move(name)), start_(std::move(start)), shutdown_(std::move(shutdown)), logger_(std::move(logger)) {
  // The members the thread reads are initialised by now. The address moves into the lambda because
  // the parameter dies with the constructor.
  thread_ = std::thread([this, address = std::move(address), &errors] { serve(address, errors); });
}

// Requests no shutdown itself, so without an earlier Shutdown this blocks for as long as Start
// runs.
ServerTask::~ServerTask() { Join(); }

void ServerTask::serve(const std::string& address, ErrorQueue& errors) {
  logger_.Info().Str("address", address).Msg(fmt::format("Starting {} server (service logic)", name_));
  const platform::Error err = start_();
  if (err && !err.Is(platform::http::ErrServerClosed())) {
    logger_.Error().Err(err).Msg(fmt::format("{} server error (service logic)", name_));
    errors.Put(err);
  }
  logger_.Info().Msg(fmt::format("{} server stopped (service logic).", name_));
}

platform::Error ServerTask::Shutdown(const platform::Context& ctx) { return shutdown_(ctx); }

void ServerTask::Join() {
  // The check makes a second Join, such as the destructor's after an explicit one, do nothing.
  if (thread_.joinable()) thread_.join();
}

}  // namespace app::cmd
