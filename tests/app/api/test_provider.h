/*
 * Tests set the outcome through Offer and FailWith, and the three reads pass through answer(),
 * which picks between the items and the error. One mutex guards the items, the error and the noted
 * tenants, so a test may change or inspect them while server threads are reading. The stop counter
 * is atomic and needs no lock.
 */
#pragma once
// A small integration provider for the REST tests: answers its reads with the items it
// was given (or a chosen error), notes the tenant it was asked for, and counts Stop calls.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/integration/integration_manager.h"
#include "model/context.h"

namespace app::api::testing {

class TestProvider final : public integration::IntegrationManager {
 public:
  explicit TestProvider(bool enabled = true) : enabled_(enabled) {}

  // Replaces all earlier items. An error set by FailWith stays in force and still wins.
  void Offer(std::vector<model::User> users, std::vector<model::Workcode> workcodes,
             std::map<std::string, std::string> groups) {
    std::lock_guard lock(mu_);
    users_ = std::move(users);
    workcodes_ = std::move(workcodes);
    groups_ = std::move(groups);
  }
  // There is no way to clear the error again, so a test that needs working reads afterwards needs
  // a new provider.
  void FailWith(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = platform::Error::New(std::move(text));
  }
  // Returns a copy made under the lock, so the caller can loop over it while further reads add
  // entries.
  std::vector<std::string> AskedTenants() const {
    std::lock_guard lock(mu_);
    return tenants_;
  }
  int Stops() const { return stops_.load(); }

  platform::Result<std::map<std::string, std::string>> GetAccessGroups(const platform::Context& ctx) override {
    return answer(ctx, groups_);
  }
  platform::Result<std::vector<model::User>> GetUsers(const platform::Context& ctx) override {
    return answer(ctx, users_);
  }
  platform::Result<std::vector<model::Workcode>> GetWorkcodes(const platform::Context& ctx) override {
    return answer(ctx, workcodes_);
  }
  bool IsEnabled() const override { return enabled_; }
  platform::Error PushLogs(const platform::Context&, const std::string&,
                           const std::vector<model::AttendanceRecord>&) override {
    return {};
  }
  void Stop() override { ++stops_; }

 private:
  // The items are passed by reference and copied only once the lock is held, so the copy cannot
  // mix old and new items.
  template <class T>
  platform::Result<T> answer(const platform::Context& ctx, const T& items) {
    std::lock_guard lock(mu_);
    // The tenant is noted before the error is looked at, so failed reads are counted too.
    tenants_.push_back(model::GetHostnameFromContext(ctx).first);
    if (failure_) return failure_;
    return items;
  }

  const bool enabled_;
  // Mutable because AskedTenants is const but still has to lock.
  mutable std::mutex mu_;
  std::vector<model::User> users_;
  std::vector<model::Workcode> workcodes_;
  std::map<std::string, std::string> groups_;
  platform::Error failure_;
  std::vector<std::string> tenants_;
  std::atomic<int> stops_{0};
};

}  // namespace app::api::testing
