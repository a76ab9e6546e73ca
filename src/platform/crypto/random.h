#pragma once
// Secrets from the operating system's random source.
//
// Thread-safety: pure functions.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::crypto {

// n bytes from the kernel's random source (getrandom); fails only when the kernel
// refuses.
Result<std::string> RandomBytes(size_t n);

// data in the URL-safe base64 alphabet ("-" and "_"), without padding.
std::string Base64URL(std::string_view data);

}  // namespace platform::crypto
