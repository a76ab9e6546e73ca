/*
 * Turns the free-form custom section into a JSON tree and passes it to the provider's decoder.
 * ToJson recurses through lists and maps, and the first value that JSON cannot express ends the
 * whole conversion, so the decoder is never called with part of a section.
 */
#include "app/config/custom_config.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cmath>

#include "platform/base/result.h"

namespace app::config {

namespace {

using platform::config::Value;

// The JSON form of a configuration value; numbers stay numbers, texts stay texts.
platform::Result<boost::json::value> ToJson(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return boost::json::value(nullptr);
    case Value::Kind::kText:
      return boost::json::value(v.text());
    case Value::Kind::kBool:
      return boost::json::value(v.AsBool());
    case Value::Kind::kInt:
      return boost::json::value(v.AsInt());
    case Value::Kind::kFloat: {
      double f = v.AsFloat();
      // JSON has no notation for NaN or infinity, so both are refused here instead of being passed
      // on as a double that cannot be written.
      if (std::isnan(f)) return platform::Error::New("json: unsupported value: NaN");
      if (std::isinf(f)) return platform::Errorf("json: unsupported value: {}", f > 0 ? "+Inf" : "-Inf");
      return boost::json::value(f);
    }
    case Value::Kind::kList: {
      boost::json::array items;
      for (const Value& item : v.items()) {
        platform::Result<boost::json::value> j = ToJson(item);
        if (!j) return j.error();
        items.push_back(std::move(j).value());
      }
      return boost::json::value(std::move(items));
    }
    case Value::Kind::kMap: {
      boost::json::object entries;
      for (const auto& [key, entry] : v.entries()) {
        platform::Result<boost::json::value> j = ToJson(entry);
        if (!j) return j.error();
        // If two keys were equal, emplace would keep the first entry and ignore the later one.
        entries.emplace(key, std::move(j).value());
      }
      return boost::json::value(std::move(entries));
    }
  }
  // Reached only for a kind that no case above handles; it gives every path a return value.
  return boost::json::value(nullptr);
}

}  // namespace

platform::Error ParseCustomConfig(const IntegrationConfig& integration, const CustomDecoder& decode) {
  // Only an absent section is an error here. A section that is present but empty still reaches the
  // decoder, as an empty JSON object.
  if (!integration.Custom) return platform::Error::New("custom configuration (IntegrationConfig.Custom) is nil");
  platform::Result<boost::json::value> json = ToJson(*integration.Custom);
  if (!json) {
    return platform::Errorf("failed to marshal custom configuration from IntegrationConfig.Custom: {}", json.error());
  }
  return decode(*json);
}

}  // namespace app::config
