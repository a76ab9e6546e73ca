/*
 * Translates the loaded configuration into the option list for the orvex facade. Most settings
 * pass straight through, some limits are adjusted first, and the same bridge object is given to
 * every handler option. Journals and TLS are added afterwards, since they depend on what was
 * supplied.
 */
#include "app/bridge/facade_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/config/connection_caps.h"

namespace app::bridge {

std::vector<orvex::Option> FacadeOptions(const config::Config& cfg, std::shared_ptr<Handlers> bridge,
                                         platform::log::Logger logger, const storage::FacadeJournals& journals) {
  // This local shares its name with the orvex namespace. Lookup before :: ignores variables, so
  // orvex::WithAddress still means the namespace while orvex.Host means the setting.
  const config::OrvexConfig& orvex = cfg.Server.Orvex;
  // The queued command limit is raised to at least 1 before its cast: 0 becomes 1, and a negative
  // value would otherwise turn into a huge size_t.
  std::vector<orvex::Option> options{
      orvex::WithAddress(fmt::format("{}:{}", orvex.Host, orvex.Port)),
      orvex::WithTimeouts(orvex.ReadTimeout, orvex.WriteTimeout),
      orvex::WithTimeZone(orvex.TimeZone),
      orvex::WithRealtime(orvex.Realtime),
      orvex::WithTransFlag(cfg.Protocol.TransFlag),
      orvex::WithTransInterval(orvex.Intervals.TransInterval),
      orvex::WithTransTimes(orvex.Intervals.TransTimes),
      orvex::WithServerVersion(orvex.ServerVersion),
      orvex::WithDeviceActivityTimeout(kDeviceActivityTimeout),
      orvex::WithPushCommKey(orvex.CommKey),
      orvex::WithAttPhotoBase64(orvex.ATTPhotoBase64),
      orvex::WithPingSupport(orvex.SupportPing),
      orvex::WithMaxInflightBodyBytes(config::InflightBodyBytes(orvex.MaxInflightBodyBytes)),
      orvex::WithMaxConnections(static_cast<size_t>(config::OrvexConnectionCap(cfg))),
      orvex::WithMaxQueuedCommands(static_cast<size_t>(std::max<int64_t>(orvex.MaxQueuedCommands, 1))),
      orvex::WithCommandStatusRetention(orvex.CommandStatusRetention),
      orvex::WithAttendanceHandler(bridge),
      orvex::WithOperationHandler(bridge),
      orvex::WithUserHandler(bridge),
      orvex::WithFingerprintHandler(bridge),
      orvex::WithFaceHandler(bridge),
      orvex::WithPhotoHandler(bridge),
      orvex::WithAttendancePhotoHandler(bridge),
      orvex::WithDeviceInfoHandler(bridge),
      orvex::WithLogger(std::move(logger)),
  };
  // Each journal is optional on its own; a null one adds no option.
  if (journals.stamps) options.push_back(orvex::WithStampJournal(journals.stamps));
  if (journals.commands) options.push_back(orvex::WithCommandJournal(journals.commands));
  if (journals.registrations) options.push_back(orvex::WithRegistrationJournal(journals.registrations));
  // A certificate file takes precedence and selects TLS even when EnableTLS is false. The
  // provisional form is used only when EnableTLS is set without a file; with neither, no TLS
  // option is added.
  if (!orvex.TLS.CertFile.empty()) {
    options.push_back(orvex::WithTLSFiles(orvex.TLS.CertFile, orvex.TLS.KeyFile));
  } else if (orvex.EnableTLS) {
    options.push_back(orvex::WithProvisionalTLS({"localhost"}));
  }
  return options;
}

}  // namespace app::bridge
