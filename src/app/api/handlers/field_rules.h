#pragma once
// The rules every user and workcode must meet before it is stored, beyond the required
// fields: nothing a terminal could not take, and nothing the API could never address
// again.
//   - No text field holds a control character (bytes 0x00-0x1F and 0x7F: NUL, tab, CR,
//     LF, ...): the terminals' commands separate fields by tab and lines by line feed.
//   - A PIN or workcode code is a key (model/keys.h): a path segment of its own endpoints
//     that the terminals' lines can carry, so it is not empty, not "." or "..", holds no
//     "/", space or "=", and is at most 64 bytes long.
// Each check answers with a message naming the first offending field by its JSON name,
// or an empty text when the record is acceptable. Values are never echoed (a password
// stays out of the answer).
// Thread-safety: pure functions.
#include <string>
#include <string_view>

#include "model/records.h"
#include "platform/http/response.h"

namespace app::api::handlers {

std::string checkUserFields(const model::User& user);
std::string checkWorkcodeFields(const model::Workcode& workcode);

// True when problem (a check's answer) is empty; otherwise false after answering 400
// "Invalid request" with it.
bool fieldsAccepted(platform::http::Response& res, std::string_view problem);

}  // namespace app::api::handlers
