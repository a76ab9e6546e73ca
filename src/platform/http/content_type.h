#pragma once
// Content-Type detection for responses whose handler set none, from the body's first
// 512 bytes: HTML and XML documents, PDF, the common image and archive formats, text
// (with or without a byte-order mark) and, failing all, "application/octet-stream".
// Plain text gives "text/plain; charset=utf-8".
// Thread-safety: pure function.
#include <string_view>

namespace platform::http {

std::string_view DetectContentType(std::string_view data);

}  // namespace platform::http
