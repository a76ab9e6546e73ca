#pragma once
// How the changing endpoints read their query parameters: a switch is on only for the
// value "true" exactly ("True", "1" and a missing switch are off), and the device filter
// "deviceSN" names one terminal.
// Thread-safety: pure functions.
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/request.h"

namespace app::api::handlers {

bool switchOn(const platform::http::Request& req, std::string_view name);
// The serial numbers a switched-on change is queued to: the value of "deviceSN" when it is
// given and not empty, else the empty list, which the services read as every connected
// device of the tenant.
std::vector<std::string> targetDevices(const platform::http::Request& req);

}  // namespace app::api::handlers
