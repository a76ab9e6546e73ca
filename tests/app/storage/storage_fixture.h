#pragma once
// A store manager on a capture logger and a manual clock, and a context for one tenant.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "app/storage/manager.h"
#include "model/context.h"
#include "platform/base/context.h"
#include "platform/base/time.h"
#include "platform/log/capture_writer.h"

namespace app::storage::testing {

inline const platform::Time kStart = platform::Time::FromUnix(1740824100);  // 2025-03-01T10:15:00Z

inline platform::Context TenantContext(const std::string& host) {
  return model::SetContextWithHostname(platform::Context::Background(), host);
}

inline model::User MakeUser(std::string pin, std::string name) {
  model::User u;
  u.PIN = std::move(pin);
  u.Name = std::move(name);
  return u;
}

inline model::Fingerprint MakeFingerprint(std::string pin, int64_t fingerID, std::string tmpl) {
  model::Fingerprint f;
  f.PIN = std::move(pin);
  f.FingerID = fingerID;
  f.Size = static_cast<int64_t>(tmpl.size());
  f.Template = std::move(tmpl);
  return f;
}

inline model::Face MakeFace(std::string pin, int64_t faceID, std::string tmpl) {
  model::Face f;
  f.PIN = std::move(pin);
  f.FaceID = faceID;
  f.Size = static_cast<int64_t>(tmpl.size());
  f.Template = std::move(tmpl);
  return f;
}

// A punch of pin at kStart plus the given seconds.
inline model::AttendanceRecord MakePunch(std::string pin, int64_t seconds, int64_t status = 0) {
  model::AttendanceRecord r;
  r.PIN = std::move(pin);
  r.DateTime = platform::Time::FromUnix(kStart.Unix() + seconds);
  r.Status = status;
  return r;
}

class StorageTest : public ::testing::Test {
 protected:
  StorageTest() {
    auto [logger, capture] = platform::log::NewCaptureLogger(platform::log::Level::kDebug);
    capture_ = capture;
    manager_ = std::make_unique<Manager>(logger, clock_);
  }

  // The single entry with this message; fails the test when there is not exactly one.
  platform::log::CapturedEntry Only(std::string_view message) {
    auto entries = capture_->WithMessage(message);
    EXPECT_EQ(entries.size(), 1u) << message;
    return entries.empty() ? platform::log::CapturedEntry{} : entries[0];
  }

  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(kStart);
  std::shared_ptr<platform::log::CaptureWriter> capture_;
  std::unique_ptr<Manager> manager_;
  const platform::Context ctx_ = TenantContext("acme.example");
};

}  // namespace app::storage::testing
