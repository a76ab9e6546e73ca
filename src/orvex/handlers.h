#pragma once
// The facade's upload stamps: one decorator, driven by one table of record kinds, that the
// facade puts around each application handler before handing it to the push endpoint.
//
// For every batch the decorator calls the application's handler; when that succeeds on a
// non-empty batch it advances the facade's upload stamp of the kind and starts the kind's
// data callback, if one is set and the device is tracked, on a background task.
//
// Stamp rules per kind (kind -> stamp key -> rule, the table in handlers.cpp): attendance,
// operation and error logs take the time of the batch's last record (upload order, not
// the latest time; a zero time leaves the stamp with a warning); biometric data and ID
// cards take the server's time; users, fingerprints, faces, user photos and biometric
// photos leave stamps to the operation log; attendance photos have none. (Error-log
// entries without a time have been given the time of receipt by the endpoint.)
//
// Thread-safety: the decorators are called from many request threads at once; they hold
// no state of their own beyond what they are built with.
#include <vector>

#include "orvex/background_tasks.h"
#include "orvex/device_tracker.h"
#include "orvex/options.h"
#include "orvex/stamp_manager.h"
#include "platform/log/logger.h"
#include "server/config.h"

namespace orvex {

// What the decorators use of the facade; every reference outlives them.
struct UploadStampParts {
  platform::log::Logger logger;
  StampManager& stamps;
  const DeviceTracker& devices;      // data callbacks go to tracked devices only
  const orvexBuildOptions& options;  // the application's handlers, the callbacks, the clock
};

// Appends the endpoint option of every application handler present in parts.options,
// wrapped in its decorator, in the order attendance, operation, user, fingerprint, face,
// photo, attendance photo, biometric data, biometric photo, error log, ID card. Endpoint
// slots whose application handler is absent stay unset.
void AddStampedHandlers(std::vector<server::Option>& list, const UploadStampParts& parts);

}  // namespace orvex
