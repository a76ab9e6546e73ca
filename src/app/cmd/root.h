#pragma once
// The command line of the `rest-server` executable:
//
//   rest-server                 prints the help
//   rest-server serve           runs the server in the foreground until Ctrl+C
//   rest-server backup <file>   writes a consistent copy of the database to file
//   rest-server token create --name N --role R [--tenant T]...
//                               prints a new API token and its configuration entry
//   rest-server service ...     (alias svc) install, remove, start, stop or restart the
//                               systemd service
//   rest-server run-service-internal   (hidden) what the service's unit starts
//
// Persistent flags, accepted by every command: --config (the configuration file),
// --loglevel (bound to logging.level) and --storage-path (bound to storage.path). Local
// flags of serve: --api-port, --orvex-port, --timezone, --commkey, bound to their
// configuration keys. A bound flag overrides its key only when it is given.
//
// Thread-safety: call Execute once, from the main thread.
#include <optional>

#include "platform/base/error.h"
#include "platform/log/logger.h"

namespace app::cmd {

// Parses argv and runs the chosen command. An absent logger is replaced by a colour
// console logger at info level; it becomes the command logger. A usage error (unknown
// command or flag, bad flag value) has already been reported on the standard error
// stream with a usage hint when it is returned; fatal failures of a command end the
// process with status 255 on the way.
platform::Error Execute(int argc, const char* const* argv,
                        std::optional<platform::log::Logger> logger = std::nullopt);

}  // namespace app::cmd
