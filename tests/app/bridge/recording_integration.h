#pragma once
// A stand-in provider for the bridge tests: records every push (and what onPush reports
// at that moment) and answers with a chosen error, which SetPushError changes.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/integration/integration_manager.h"

namespace app::bridge::testing {

class RecordingIntegration final : public integration::IntegrationManager {
 public:
  struct Push {
    std::string deviceSN;
    std::vector<model::AttendanceRecord> records;
  };

  RecordingIntegration(bool enabled, platform::Error pushError = {})
      : enabled_(enabled), pushError_(std::move(pushError)) {}

  // Called during each push, before it answers.
  std::function<void()> onPush;

  void SetPushError(platform::Error err) {
    std::lock_guard lock(mu_);
    pushError_ = std::move(err);
  }

  std::vector<Push> Pushes() const {
    std::lock_guard lock(mu_);
    return pushes_;
  }

  platform::Result<std::map<std::string, std::string>> GetAccessGroups(const platform::Context&) override {
    return std::map<std::string, std::string>{};
  }
  platform::Result<std::vector<model::User>> GetUsers(const platform::Context&) override {
    return std::vector<model::User>{};
  }
  platform::Result<std::vector<model::Workcode>> GetWorkcodes(const platform::Context&) override {
    return std::vector<model::Workcode>{};
  }
  bool IsEnabled() const override { return enabled_; }
  platform::Error PushLogs(const platform::Context&, const std::string& deviceSN,
                           const std::vector<model::AttendanceRecord>& records) override {
    if (onPush) onPush();
    std::lock_guard lock(mu_);
    pushes_.push_back({deviceSN, records});
    return pushError_;
  }
  void Stop() override {}

 private:
  const bool enabled_;
  mutable std::mutex mu_;
  platform::Error pushError_;
  std::vector<Push> pushes_;
};

}  // namespace app::bridge::testing
