#pragma once
// One of the application's two servers, served on a thread of its own.
//
// The task logs "Starting <name> server (service logic)" with the address and runs the
// server's blocking start. When that returns a failure (anything but the normal end after
// a shutdown) it logs "<name> server error (service logic)" with the error and puts the
// error into the queue; in every case it then logs "<name> server stopped (service
// logic).".
//
// Thread-safety: the members are called by the thread that made the task. The queue and
// the logger are shared with that thread.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "app/cmd/error_queue.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/log/logger.h"

namespace app::cmd {

// The operations of a server that the task drives; each may be called from any thread.
struct servedServer {
  std::function<platform::Error()> start;                            // blocks while serving
  std::function<platform::Error(const platform::Context&)> shutdown;  // ends start
  std::function<int()> port;                                         // bound port, 0 when not listening
};

class serverTask {
 public:
  // errors must outlive the task.
  serverTask(std::string name, std::string address, servedServer server, ErrorQueue& errors,
             platform::log::Logger logger);
  // Waits for the server's start to return.
  ~serverTask();
  serverTask(const serverTask&) = delete;
  serverTask& operator=(const serverTask&) = delete;

  // Shuts the server down within ctx and returns the shutdown's error. A shutdown asked
  // for before the server listens would find nothing to stop and leave it serving, so it
  // first waits until the server listens or its start has returned (or ctx ends).
  platform::Error Shutdown(const platform::Context& ctx);
  // Waits for the server's start to return.
  void Join();

 private:
  void serve(std::string address, ErrorQueue& errors);

  const std::string name_;
  const servedServer server_;
  const platform::log::Logger logger_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace app::cmd
