#pragma once
// The logger the codec writes to. It starts as a console logger at info level with
// coloured output; the device server facade installs its own logger when it is built.
//
// Thread-safety: PackageLogger is lock-free and may be called from any thread at any time.
// SetLogger may run concurrently with it: a replaced logger is kept alive for the rest of
// the process, so a reference obtained earlier stays valid. Replacements are rare (once per
// facade), so the loggers kept are few.
#include "platform/log/logger.h"

namespace protocol {

const platform::log::Logger& PackageLogger();
void SetLogger(const platform::log::Logger& logger);

}  // namespace protocol
