#pragma once
// Helpers of the HR provider tests: integration sections carrying provider settings, and
// the provider's registration in this test program's process-wide registry.
#include <string>

#include "app/config/config.h"
#include "integration/provider.h"
#include "platform/config/value.h"

namespace hrprovider::testing {

using platform::config::Value;

// Registers "brisca_v1" the first time it is called in this process (a second
// registration would end the process).
inline void EnsureRegistered() {
  static const bool registered = (RegisterProvider(), true);
  (void)registered;
}

// The smallest custom section that passes validation.
inline Value::Map MinimalCustom() {
  return {{"mode", Value::Text("cloud")},
          {"db_host", Value::Text("127.0.0.1")},
          {"db_name_template", Value::Text("hr_{tenant}")}};
}

// An integration section of type "brisca_v1" with these custom settings.
inline app::config::IntegrationConfig SectionWith(Value::Map custom, bool enabled = true) {
  app::config::IntegrationConfig section;
  section.Enabled = enabled;
  section.Type = kProviderType;
  section.Custom = Value::MakeMap(std::move(custom));
  return section;
}

}  // namespace hrprovider::testing
