#pragma once
// Where a MySQL/MariaDB connection pool connects and the limits it keeps.
// Thread-safety: a plain value.
#include <string>

#include "platform/base/duration.h"

namespace platform::mysql {

// Idle connections a pool keeps when Settings::maxIdle is not set.
inline constexpr int kDefaultMaxIdle = 2;

struct Settings {
  std::string host;  // required; always reached over TCP (also "localhost")
  int port = 3306;
  std::string user;
  // Never written to a log line or into an error text.
  std::string password;
  std::string database;  // default database; empty: none

  Duration connectTimeout{0};  // ≤ 0: the client library's default
  int maxOpen = 0;             // connections open at once, in use or idle; ≤ 0: no limit
  int maxIdle = 0;             // idle connections kept; ≤ 0: kDefaultMaxIdle
  Duration maxLifetime{0};     // connections older than this are replaced; ≤ 0: no limit
};

}  // namespace platform::mysql
