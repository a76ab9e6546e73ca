#pragma once
// Handing the free-form `integration.custom` section to a provider's settings record.
//
// The provider supplies the decoder of its record: a function that reads a JSON value
// into the record by JSON name, ignores keys that match no field and returns its own
// error for a value of the wrong type. Keys arrive in lower case (the configuration
// reader lower-cases every key), so provider settings use lower-case JSON names.
//
// Thread-safety: pure function (the decoder is called on the calling thread).
#include <boost/json/value.hpp>

#include <functional>

#include "app/config/config.h"
#include "platform/base/error.h"

namespace app::config {

using CustomDecoder = std::function<platform::Error(const boost::json::value&)>;

// Errors: "custom configuration (IntegrationConfig.Custom) is nil" when the section is
// absent; "failed to marshal custom configuration from IntegrationConfig.Custom: %w"
// when it cannot be written as JSON (a non-finite number); the decoder's error unchanged.
platform::Error ParseCustomConfig(const IntegrationConfig& integration, const CustomDecoder& decode);

}  // namespace app::config
