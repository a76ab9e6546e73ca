#pragma once
// The test double of the application's handlers: implementations of the push endpoint's
// handler interfaces (server/handlers.h) that record what reaches them and fail when told
// to. The endpoint tests give them to the endpoint directly, the facade tests to the
// facade, which wraps them in its stamp decorators and device tracker.
//
// Thread-safety: every member may be called from many threads at once.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/context.h"
#include "model/records.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "server/handlers.h"

namespace test_support {

// What a handler saw of a request's context.
struct SeenContext {
  std::string hostname;
  std::optional<std::string> table;  // absent when the context had no table entry
  std::optional<int64_t> stamp;      // absent when the context had no stamp entry

  static SeenContext Of(const platform::Context& ctx) {
    SeenContext seen;
    seen.hostname = model::GetHostnameFromContext(ctx).first;
    if (auto [table, found] = model::GetTableFromContext(ctx); found) seen.table = table;
    if (auto [stamp, found] = model::GetStampFromContext(ctx); found) seen.stamp = stamp;
    return seen;
  }
};

// The calls of several doubles in one order, as "label:serial".
class CallJournal {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> entries_;
};

// Records every batch (and, with a journal, "label:serial" there); fails with the error
// set by FailWith.
template <class Record, class Base = server::RecordHandler<Record>>
class RecordingHandler : public Base {
 public:
  struct Call {
    std::string serial;
    std::vector<Record> records;
    SeenContext ctx;
  };

  explicit RecordingHandler(std::shared_ptr<CallJournal> journal = nullptr, std::string label = {})
      : journal_(std::move(journal)), label_(std::move(label)) {}

  platform::Error Handle(const platform::Context& ctx, const std::string& serial,
                         const std::vector<Record>& records) override {
    std::lock_guard lock(mu_);
    calls_.push_back({serial, records, SeenContext::Of(ctx)});
    journal(label_, serial);
    return fail_;
  }
  std::string Name() const override { return "recording"; }

  void FailWith(platform::Error err) {
    std::lock_guard lock(mu_);
    fail_ = std::move(err);
  }
  std::vector<Call> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Every record received, in order.
  std::vector<Record> Records() const {
    std::lock_guard lock(mu_);
    std::vector<Record> all;
    for (const Call& c : calls_) all.insert(all.end(), c.records.begin(), c.records.end());
    return all;
  }
  size_t RecordCount() const { return Records().size(); }

 protected:
  void journal(const std::string& label, const std::string& serial) {
    if (journal_) journal_->Add(label + ":" + serial);
  }

  mutable std::mutex mu_;
  std::vector<Call> calls_;
  platform::Error fail_;

 private:
  const std::shared_ptr<CallJournal> journal_;
  const std::string label_;
};

// Punch photos, also as raw images (journal entry "binary:<filename>:<size>:serial").
class RecordingPhotoHandler : public RecordingHandler<model::AttendancePhoto, server::AttendancePhotoHandler> {
 public:
  struct BinaryCall {
    std::string serial;
    std::string filename;
    std::string data;
  };
  using RecordingHandler::RecordingHandler;

  platform::Error HandleBinaryPhoto(const platform::Context&, const std::string& serial, const std::string& filename,
                                    std::string_view data) override {
    std::lock_guard lock(mu_);
    binary_.push_back({serial, filename, std::string(data)});
    journal("binary:" + filename + ":" + std::to_string(data.size()), serial);
    return fail_;
  }
  std::vector<BinaryCall> BinaryCalls() const {
    std::lock_guard lock(mu_);
    return binary_;
  }

 private:
  std::vector<BinaryCall> binary_;
};

// Device information in memory: Handle records the call (journal label "deviceinfo") and
// keeps the information (with stamps already known); GetDeviceInfo answers what is kept.
class FakeDevices : public server::DeviceInfoHandler {
 public:
  explicit FakeDevices(std::shared_ptr<CallJournal> journal = nullptr) : journal_(std::move(journal)) {}

  std::optional<model::DeviceInfo> GetDeviceInfo(const platform::Context&, const std::string& serial) override {
    std::lock_guard lock(mu_);
    auto it = tracked_.find(serial);
    if (it == tracked_.end()) return std::nullopt;
    return it->second;
  }
  void Handle(const platform::Context& ctx, const std::string& serial, const model::DeviceInfo& info) override {
    std::lock_guard lock(mu_);
    handled_.push_back({info, SeenContext::Of(ctx)});
    if (journal_) journal_->Add("deviceinfo:" + serial);
    model::DeviceInfo& d = tracked_[serial];
    auto stamps = d.Stamps;
    d = info;
    if (!d.Stamps) d.Stamps = stamps;
  }
  std::string Name() const override { return "fake-devices"; }
  void UpdateActivity(const platform::Context&, const std::string& serial, const platform::Time& at) override {
    std::lock_guard lock(mu_);
    activity_.emplace_back(serial, at);
  }

  // What GetDeviceInfo answers for serial from now on.
  void Know(const std::string& serial, model::DeviceInfo info) {
    std::lock_guard lock(mu_);
    tracked_[serial] = std::move(info);
  }
  void Track(model::DeviceInfo info) {
    const std::string serial = info.SerialNumber;
    Know(serial, std::move(info));
  }
  std::vector<std::pair<model::DeviceInfo, SeenContext>> Handled() const {
    std::lock_guard lock(mu_);
    return handled_;
  }
  std::vector<std::pair<std::string, platform::Time>> Activity() const {
    std::lock_guard lock(mu_);
    return activity_;
  }

 private:
  const std::shared_ptr<CallJournal> journal_;
  mutable std::mutex mu_;
  std::map<std::string, model::DeviceInfo> tracked_;
  std::vector<std::pair<model::DeviceInfo, SeenContext>> handled_;
  std::vector<std::pair<std::string, platform::Time>> activity_;
};

}  // namespace test_support
