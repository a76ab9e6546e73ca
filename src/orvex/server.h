#pragma once
// The device server facade: the object through which the application uses the push
// protocol. It builds the push endpoint, puts its own handler adapters, device tracker and
// command queue between the endpoint and the application's handlers, keeps the map of
// devices it has seen, their upload stamps and the command-ID counter, and runs a
// background tracker that marks silent devices as disconnected.
//
// Lifecycle: built (NewServer) -> running (Start blocks while the endpoint serves) ->
// stopped (Start returned, or Shutdown); Start and Shutdown forward the endpoint's. The
// background context is made once and cancelled when Start returns or Shutdown runs, so a
// second Start serves without the connection tracker. Devices, stamps and commands live
// only in memory, as long as the facade. Destroy the facade only when Start is not
// running; destruction waits for the event callbacks still running.
//
// Thread-safety: every public member may be called from any thread. The device map and
// each device's Info, LastActive and State are guarded by one reader/writer lock, held
// for one operation and never while an application handler or callback runs. Callbacks
// run on background tasks of their own.
#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/records.h"
#include "orvex/background_tasks.h"
#include "orvex/device.h"
#include "orvex/options.h"
#include "orvex/stamp_manager.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"
#include "server/config.h"
#include "server/handlers.h"
#include "server/server.h"

namespace orvex {

class adapterSupport;
class deviceInfoHandlerWithTracker;
class commandProviderAdapter;
struct ServerTestAccess;

class Server {
 public:
  // Builds the facade and its endpoint. A configuration that the endpoint rejects ends
  // the process (fatal "Invalid server configuration").
  static std::unique_ptr<Server> NewServer(const std::vector<Option>& options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until the endpoint stops (no error after a Shutdown); "orvex server is already
  // running or starting" when running. Starts the connection tracker for the time it
  // serves.
  platform::Error Start();
  // Stops the endpoint within the context's deadline and cancels the background tasks.
  // When not running it only logs (debug) and returns no error; a Start not yet under way
  // then serves nothing (the endpoint's contract, server/server.h).
  platform::Error Shutdown(const platform::Context& ctx);
  // The endpoint serves and no Shutdown has been asked of it.
  bool IsRunning() const;
  // The tracked device, or null.
  DevicePtr GetDevice(const std::string& serialNumber) const;
  // The next command ID in decimal digits: one more than the last, starting one above the
  // Unix time in milliseconds at which the facade was built.
  std::string GetNextCommandID();
  // The endpoint's bound port while serving (the chosen one for port 0), else 0.
  int Port() const;
  // The command provider the endpoint polls and reports replies to: the in-memory queue,
  // or the adapter around the application's provider.
  const std::shared_ptr<server::CommandProvider>& GetCommandProvider() const noexcept { return commandProvider_; }

 private:
  friend class adapterSupport;
  friend class deviceInfoHandlerWithTracker;
  friend class commandProviderAdapter;
  friend class Device;
  friend struct ServerTestAccess;

  // Everything but the endpoint (NewServer adds it): logger, device map, stamps, counter,
  // command provider.
  explicit Server(orvexBuildOptions options);
  // The endpoint's option list: settings, command provider, tracker, the adapters of the
  // application handlers present, and TLS files unless they are to be generated.
  std::vector<server::Option> endpointOptions();

  platform::Time now() const { return options_.clock->Now(); }

  // Records the device's information and marks it connected (creating it when new);
  // starts onDeviceConnect for a new or reconnected device.
  void trackDevice(const std::string& serialNumber, const model::DeviceInfo& info);
  // Runs the disconnect check every interval until ctx ends.
  void deviceConnectionTracker(const platform::Context& ctx);
  // Marks connected devices silent for longer than the activity timeout as disconnected.
  void checkDisconnectedDevices();

  void runDeviceCallback(const DeviceCallback& callback, DevicePtr device);
  // Starts callback(device, records) on a background task when it is set and the device is
  // tracked; the task gets its own copy of the records.
  template <class Record>
  void runDataCallback(const DataCallback<Record>& callback, const std::string& serialNumber,
                       const std::vector<Record>& records) {
    if (!callback) return;
    DevicePtr device = GetDevice(serialNumber);
    if (!device) return;
    tasks_.Go([&callback, device = std::move(device), records] { callback(device, records); });
  }

  std::unique_ptr<server::Server> internal_;  // the push endpoint; null only in tests
  orvexBuildOptions options_;
  platform::log::Logger logger_;
  std::unordered_map<std::string, DevicePtr> devices_;
  StampManager stamps_;
  std::shared_ptr<server::CommandProvider> commandProvider_;
  mutable std::shared_mutex mu_;  // over devices_ and the devices' state
  std::atomic<int64_t> nextCmdID_;
  platform::Context shutdownCtx_;
  std::function<void()> shutdownCancel_;
  BackgroundTasks tasks_;
};

}  // namespace orvex
