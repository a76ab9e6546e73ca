/*
 * Runs a database server of its own in a fresh temporary directory by calling the fixture script
 * with start, restart or stop. The connection details are loaded once, after start.
 */
#include "support/private_mariadb.h"

#include <stdlib.h>

#include <cstdlib>

namespace test_support {

platform::Result<std::unique_ptr<PrivateMariaDb>> PrivateMariaDb::Start(const std::filesystem::path& script) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-private-db-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then names the new directory.
  if (::mkdtemp(tmpl.data()) == nullptr) return platform::Errorf("mkdtemp failed for {}", tmpl);
  // Owned before the start, so each later error return still runs stop through the destructor.
  std::unique_ptr<PrivateMariaDb> db(new PrivateMariaDb(script, tmpl));
  if (platform::Error err = db->Run("start")) return err;
  auto server = MariaDbServer::Load(db->dir_);
  if (!server) return server.error();
  db->server_ = std::move(*server);
  return db;
}

PrivateMariaDb::~PrivateMariaDb() { (void)Run("stop"); }

platform::Error PrivateMariaDb::Restart() { return Run("restart"); }

platform::Error PrivateMariaDb::Run(const std::string& command) const {
  const std::string line = "'" + script_.string() + "' " + command + " '" + dir_.string() + "'";
  // system returns a wait status, not the exit code: a script exiting with 1 shows as 256 on
  // Linux.
  if (int rc = std::system(line.c_str()); rc != 0) return platform::Errorf("{} failed with status {}", line, rc);
  return {};
}

}  // namespace test_support
