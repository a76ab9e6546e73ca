/*
 * Wires the facade together from the applied options, then forwards starting, stopping and queries
 * to the inner endpoint. NewServer first constructs the facade and only then the endpoint, which
 * is configured from the finished facade. Start runs the device tracker on its own thread beside
 * the blocking endpoint call, and one cancelable context, shared by Start, Shutdown and the
 * destructor, tells that thread to stop.
 */
#include "orvex/server.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "orvex/command_provider.h"
#include "orvex/command_provider_adapter.h"
#include "platform/http/server.h"

namespace orvex {
namespace {

platform::log::Logger resolveLogger(const orvexBuildOptions& options) {
  if (options.logger) return *options.logger;
  platform::log::Logger fallback = platform::log::NewConsoleLogger(platform::log::Level::kInfo, true);
  fallback.Warn().Msg("No logger provided via options, using default console logger.");
  return fallback;
}

}  // namespace

// Members are initialised in the order the class declares them, so options_ is filled first and
// the later ones must read it, not the moved-from parameter. The tracker receives this while
// commandProvider_ is still null, so nothing may call Commands() until the body below has set it.
Server::Server(orvexBuildOptions options)
    : options_(std::move(options)),
      logger_(resolveLogger(options_)),
      tasks_(logger_),
      stamps_(options_.stampJournal),
      devices_(std::make_shared<DeviceTracker>(DeviceTracker::Parts{logger_, stamps_, tasks_, this, options_})),
      nextCmdID_(std::max(options_.clock->Now().UnixMilli(),
                          options_.commandJournal ? options_.commandJournal->LastCommandID() : int64_t{0})) {
  platform::CancelableContext background = platform::WithCancel(platform::Context::Background());
  shutdownCtx_ = background.ctx;
  shutdownCancel_ = std::move(background.cancel);

  if (options_.commandProvider) {
    commandProvider_ = std::make_shared<CommandProviderAdapter>(options_.commandProvider, *devices_, options_, logger_);
    logger_.Info()
        .Str("provider", commandProvider_->Name())
        .Msg("Using custom CommandProvider implementation (wrapped)");
  } else {
    commandProvider_ = std::make_shared<InMemoryCommandProvider>(logger_, options_.clock, options_.commandQueue,
                                                                 options_.commandJournal);
    logger_.Info().Str("provider", commandProvider_->Name()).Msg("Using default InMemoryCommandProvider.");
  }
  if (options_.registrationJournal && !options_.registration.PushCommKey.empty()) {
    registrations_ = std::make_shared<server::InMemoryRegistrationBook>(
        server::InMemoryRegistrationBook::kDefaultCapacity, options_.registrationJournal);
  }
}

Server::~Server() {
  // Cancelled first, so that work watching the context can end before tasks_.Wait() blocks on it.
  shutdownCancel_();
  internal_.reset();  // no request reaches a handler from here on
  tasks_.Wait();      // nor does a callback outlive the facade
}

std::unique_ptr<Server> Server::NewServer(const std::vector<Option>& options) {
  std::unique_ptr<Server> facade = NewServerWithoutEndpoint(options);
  // EndpointOptions draws on the facade's members, so it can only be called once the constructor
  // has finished.
  facade->internal_ = server::Server::NewServer(facade->EndpointOptions());
  facade->logger_.Info().Msg("orvex.Server initialized successfully");
  return facade;
}

platform::Error Server::Start() {
  // Declared outside the callback so that the thread outlives it and can be joined after the
  // endpoint returns.
  std::jthread tracker;
  const auto begun = [this, &tracker] {
    logger_.Info().Msg("Starting orvex.Server...");
    tracker = std::jthread([this] { devices_->Run(shutdownCtx_); });
  };
  const platform::Error err = internal_ ? internal_->Start(begun) : platform::Error();
  // Checked before the cancel below: a second Start that is turned away must leave the context of
  // the running one alone.
  if (err.Is(platform::http::ErrServerRunning())) {
    return platform::Error::New("orvex server is already running or starting");
  }
  logger_.Info().Msg("Internal HTTP server process ended.");
  // Cancel comes before join, because the tracker was given this context and the join would
  // otherwise wait for a thread that nobody has told to stop.
  shutdownCancel_();
  // Not joinable when the endpoint failed before it called begun.
  if (tracker.joinable()) tracker.join();
  if (err) logger_.Error().Err(err).Msg("orvex.Server encountered fatal error during Start");
  return err;
}

platform::Error Server::Shutdown(const platform::Context& ctx) {
  if (!IsRunning()) {
    logger_.Debug().Msg("Shutdown called but server was not running.");
    // Still told, so that a Start not yet under way serves nothing instead of serving on.
    return internal_ ? internal_->Shutdown(ctx) : platform::Error();
  }
  logger_.Info().Msg("Initiating orvex.Server shutdown...");
  logger_.Debug().Msg("Cancelling background task context...");
  shutdownCancel_();
  // IsRunning() returned true above, so internal_ is not null here.
  const platform::Error err = internal_->Shutdown(ctx);
  if (err) {
    logger_.Error().Err(err).Msg("Internal server shutdown error");
  } else {
    logger_.Info().Msg("Internal server stopped gracefully via Shutdown.");
  }
  logger_.Info().Msg("orvex.Server shutdown process complete.");
  return err;
}

bool Server::IsRunning() const { return internal_ && internal_->IsRunning(); }

DevicePtr Server::GetDevice(const std::string& serialNumber) const { return devices_->Find(serialNumber); }

// fetch_add returns the value before the addition, hence the second + 1: with the counter at 1500
// the caller gets "1501". The step is atomic, so concurrent callers get different IDs.
std::string Server::GetNextCommandID() { return std::to_string(nextCmdID_.fetch_add(1) + 1); }

std::unique_ptr<Server> Server::NewServerWithoutEndpoint(const std::vector<Option>& options) {
  orvexBuildOptions built;
  // Options run in list order, so when two set the same field the later one wins.
  for (const Option& option : options) option(built);
  return std::unique_ptr<Server>(new Server(std::move(built)));
}

std::optional<model::CommandStatus> Server::GetCommandStatus(const platform::Context& ctx,
                                                             const std::string& commandID) const {
  // The pointer form of the cast gives null, not an exception, for a provider without status
  // lookup, and the caller then sees no status.
  const auto* statuses = dynamic_cast<const commandStatusProvider*>(commandProvider_.get());
  if (statuses == nullptr) return std::nullopt;
  return statuses->GetCommandStatus(ctx, commandID);
}

int Server::Port() const { return internal_ ? internal_->Port() : 0; }

platform::Error Server::ReloadTLS() { return internal_ ? internal_->ReloadTLS() : platform::Error(); }

}  // namespace orvex
