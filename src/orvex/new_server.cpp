// NewServer: the facade together with the push endpoint it drives. Kept apart from the
// facade's own code, which never needs the endpoint's implementation.
#include <memory>
#include <utility>

#include "orvex/server.h"
#include "server/server.h"

namespace orvex {
namespace {

class endpoint final : public internalServer {
 public:
  explicit endpoint(std::unique_ptr<server::Server> server) : server_(std::move(server)) {}
  platform::Error Start() override { return server_->Start(); }
  platform::Error Shutdown(const platform::Context& ctx) override { return server_->Shutdown(ctx); }
  int Port() const override { return server_->Port(); }

 private:
  std::unique_ptr<server::Server> server_;
};

}  // namespace

std::unique_ptr<Server> Server::NewServer(const std::vector<Option>& options) {
  std::unique_ptr<Server> facade = NewServerWithoutEndpoint(options);
  facade->internal_ = std::make_unique<endpoint>(server::Server::NewServer(facade->EndpointOptions()));
  facade->logger_.Info().Msg("orvex.Server initialized successfully");
  return facade;
}

}  // namespace orvex
