#pragma once
// The option list with which the application builds the device server facade: the push
// endpoint's address and settings from the "server.orvex" and "protocol" sections, a fixed
// one-hour activity timeout, the device data bridge as every handler it serves (attendance,
// operation, user, fingerprint, face, photo, attendance photo, device info), the
// application logger, and a provisional certificate for "localhost" when TLS is enabled.
// No command provider is given, so the facade's own in-memory queue is used. With the
// journals of the database (storage.path set), the facade keeps its stamps, command queue,
// command statuses and ID counter, and the registrations under the communication key
// across restarts; without them (memory only) none is given.
//
// The options are in the order the facade applies them; a caller may append options of
// its own, which win (tests move the endpoint to a loopback port this way).
//
// Thread-safety: reads cfg once; the options keep copies and the bridge pointer.
#include <memory>
#include <vector>

#include "app/bridge/handlers.h"
#include "app/config/config.h"
#include "app/storage/facade_state.h"
#include "orvex/options.h"
#include "platform/log/logger.h"

namespace app::bridge {

// How long a terminal may stay silent before the facade marks it disconnected.
inline constexpr platform::Duration kDeviceActivityTimeout = std::chrono::hours(1);

// The certificate files of server.orvex.tls, when set, are served as they are; otherwise,
// with server.orvex.enable_tls, applying the list generates the certificate; a failure
// there ends the process (fatal "Failed to generate provisional TLS certificate").
std::vector<orvex::Option> FacadeOptions(const config::Config& cfg, std::shared_ptr<Handlers> bridge,
                                         platform::log::Logger logger,
                                         const storage::FacadeJournals& journals = {});

}  // namespace app::bridge
