#pragma once
// The command services on the real pieces they drive: the tenant store, the device data
// bridge and the device server facade (without its HTTP endpoint), all on one capture
// logger and one manual clock. Terminals are simulated as the push endpoint would drive
// the facade: registration through the facade's device tracker, polls and replies
// through its command provider.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/handlers.h"
#include "app/service/access_group_service.h"
#include "app/service/command_service.h"
#include "app/service/user_service.h"
#include "app/service/workcode_service.h"
#include "app/storage/manager.h"
#include "model/context.h"
#include "orvex/facade_fixture.h"
#include "orvex/server.h"
#include "platform/log/capture_writer.h"
#include "server/config.h"

namespace app::service::testing {

inline const platform::Time kNow = platform::Time::FromUnix(1740824100);  // 2025-03-01T10:15:00Z

inline platform::Context TenantContext(const std::string& host) {
  return model::SetContextWithHostname(platform::Context::Background(), host);
}

// An application command source whose queue refuses every command.
class RefusingCommandProvider final : public orvex::CommandProvider {
 public:
  std::vector<model::Command> GetCommands(const platform::Context&, const std::string&) override { return {}; }
  platform::Error QueueCommand(const platform::Context&, const std::string&, const model::Command&) override {
    return platform::Error::New("queue is full");
  }
};

struct Deployment {
  explicit Deployment(std::vector<orvex::Option> extra = {}) {
    auto [logger, c] = platform::log::NewCaptureLogger(platform::log::Level::kDebug);
    log = logger;
    capture = c;
    store = std::make_unique<storage::Manager>(logger, clock);
    bridge = app::bridge::NewHandlers(*store, logger, nullptr, clock);
    std::vector<orvex::Option> options{orvex::WithLogger(logger), orvex::WithClock(clock),
                                       orvex::WithDeviceInfoHandler(bridge)};
    for (auto& o : extra) options.push_back(std::move(o));
    facade = orvex::ServerTestAccess::Make(options);
    endpoint = orvex::ServerTestAccess::EndpointConfig(*facade);
    commands = NewCommandService(*store, *facade, logger, clock);
    users = NewUserService(*store, *facade, logger);
    workcodes = NewWorkcodeService(*store, *facade, logger);
  }

  // A terminal registering under the tenant: the facade tracks it and the tenant's store
  // holds it as connected.
  void Register(const std::string& tenant, const std::string& serial) {
    model::DeviceInfo info;
    info.SerialNumber = serial;
    info.FirmwareVersion = "Ver 8.0.4";
    endpoint.DeviceInfoHandler->Handle(TenantContext(tenant), serial, info);
  }
  // A connected record in the tenant's store for a terminal the facade does not track.
  void StoreOnly(const std::string& tenant, const std::string& serial) {
    model::DeviceInfo info;
    info.SerialNumber = serial;
    store->UpdateDevice(TenantContext(tenant), serial, info, true);
  }
  // The terminal's poll: every command handed to it, oldest first.
  std::vector<model::Command> Poll(const std::string& tenant, const std::string& serial) {
    return endpoint.CommandProvider->GetCommands(TenantContext(tenant), serial);
  }
  // The terminal's report of one command's result.
  void Reply(const std::string& tenant, const std::string& serial, const std::string& id, int64_t code,
             model::TextMap params = {}) {
    model::CommandResponse reply;
    reply.ID = id;
    reply.Return = code;
    reply.Params = std::move(params);
    ASSERT_FALSE(endpoint.CommandProvider->HandleResponse(TenantContext(tenant), serial, {reply}));
  }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kNow);
  platform::log::Logger log;
  std::shared_ptr<platform::log::CaptureWriter> capture;
  std::unique_ptr<storage::Manager> store;
  std::shared_ptr<app::bridge::Handlers> bridge;
  std::unique_ptr<orvex::Server> facade;
  server::Config endpoint;
  std::shared_ptr<CommandService> commands;
  std::shared_ptr<UserService> users;
  std::shared_ptr<WorkcodeService> workcodes;
};

}  // namespace app::service::testing
