#pragma once
// Fills the fields of a configuration record from a Settings snapshot, key by key:
//
//   Decoder d(settings);
//   d.Field("server.api.port", cfg.Server.API.Port);
//   d.Field("server.orvex.readtimeout", cfg.Server.Orvex.ReadTimeout);
//   if (d.error()) ...
//
// A key that nothing sets leaves its field as it is. The first value that cannot be
// converted (see convert.h) stops the decoding; its error names the key. A file that
// puts a plain value where the key needs a map ("api: 5" for "server.api.port") is an
// error too.
//
// Thread-safety: a Decoder belongs to one thread.
#include <string_view>

#include "platform/base/error.h"
#include "platform/config/convert.h"
#include "platform/config/settings.h"

namespace platform::config {

class Decoder {
 public:
  explicit Decoder(const Settings& settings) : settings_(settings) {}

  template <class T>
  void Field(std::string_view key, T& out) {
    if (err_) return;
    if (auto blocked = settings_.BlockedAt(key)) {
      err_ = Errorf("{}: expected a map holding {}", *blocked, key);
      return;
    }
    std::optional<Value> v = settings_.Get(key);
    if (!v) return;
    if (Error e = Convert(*v, out)) err_ = Errorf("{}: {}", key, e);
  }

  const Error& error() const noexcept { return err_; }

 private:
  const Settings& settings_;
  Error err_;
};

}  // namespace platform::config
