#pragma once
// One of the application's two servers, served on a thread of its own.
//
// The task logs "Starting <name> server (service logic)" with the address and runs the
// server's blocking Start. When that returns a failure (anything but the normal end after
// a shutdown, which the REST server reports as platform::http::ErrServerClosed() and the
// device server as no error) it logs "<name> server error (service logic)" with the error
// and puts the error into the queue; in every case it then logs "<name> server stopped
// (service logic).".
//
// Shutdown is the server's own: it ends the Start whether or not that is listening yet,
// or has even begun (platform/http/server.h), so the task needs no waiting of its own.
//
// Thread-safety: the members are called by the thread that made the task. The queue and
// the logger are shared with that thread.
#include <functional>
#include <string>
#include <thread>

#include "app/cmd/error_queue.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/log/logger.h"

namespace app::cmd {

class ServerTask {
 public:
  // Serves server (anything with Start() and Shutdown(ctx), such as the device server
  // facade and the REST server), which, like errors, must outlive the task.
  template <class Server>
  ServerTask(std::string name, std::string address, Server& server, ErrorQueue& errors, platform::log::Logger logger)
      : ServerTask(std::move(name), std::move(address), [&server] { return server.Start(); },
                   [&server](const platform::Context& ctx) { return server.Shutdown(ctx); }, errors,
                   std::move(logger)) {}
  // Waits for the server's Start to return.
  ~ServerTask();
  ServerTask(const ServerTask&) = delete;
  ServerTask& operator=(const ServerTask&) = delete;

  // Shuts the server down within ctx and returns the shutdown's error.
  platform::Error Shutdown(const platform::Context& ctx);
  // Waits for the server's Start to return.
  void Join();

 private:
  using StartFn = std::function<platform::Error()>;
  using ShutdownFn = std::function<platform::Error(const platform::Context&)>;
  ServerTask(std::string name, std::string address, StartFn start, ShutdownFn shutdown, ErrorQueue& errors,
             platform::log::Logger logger);
  void serve(const std::string& address, ErrorQueue& errors);

  const std::string name_;
  const StartFn start_;
  const ShutdownFn shutdown_;
  const platform::log::Logger logger_;
  std::thread thread_;
};

}  // namespace app::cmd
