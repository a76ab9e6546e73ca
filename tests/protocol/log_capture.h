#pragma once
// A fixture that routes the codec's logger and the process-wide default logger into
// capture writers for the duration of a test, and restores both afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/log/capture_writer.h"
#include "platform/log/logger.h"
#include "protocol/package_logger.h"

namespace protocol::testing {

class CodecLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPackage_ = PackageLogger();
    savedDefault_ = platform::log::Default();
    auto [codecLogger, codecCapture] = platform::log::NewCaptureLogger();
    auto [defaultLogger, defaultCapture] = platform::log::NewCaptureLogger();
    codecLog = codecCapture;
    defaultLog = defaultCapture;
    SetLogger(codecLogger);
    platform::log::SetDefault(defaultLogger);
  }
  void TearDown() override {
    SetLogger(savedPackage_);
    platform::log::SetDefault(savedDefault_);
  }

  // Entries of the codec's logger and of the default logger.
  std::shared_ptr<platform::log::CaptureWriter> codecLog;
  std::shared_ptr<platform::log::CaptureWriter> defaultLog;

 private:
  platform::log::Logger savedPackage_;
  platform::log::Logger savedDefault_;
};

}  // namespace protocol::testing
