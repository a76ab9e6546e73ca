/*
 * Guesses a body's media type from its opening bytes. The checks run in order and the first match
 * wins: HTML tags, the XML declaration, fixed signatures, then a scan for binary bytes. The
 * returned views point at string literals, so they stay valid after the body is gone.
 */
#include "platform/http/content_type.h"

#include <array>

#include "platform/base/strings.h"

namespace platform::http {
namespace {

constexpr size_t kSniffLen = 512;

bool IsWhiteSpaceByte(char c) { return c == '\t' || c == '\n' || c == '\x0C' || c == '\r' || c == ' '; }

// Bytes that never occur in text.
bool IsBinaryByte(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape (0x1B) are left out, as are bytes from
  // 0x80 up, so UTF-8 text passes.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// An HTML tag name (case-insensitive) after leading white space, followed by a space or ">".
bool StartsWithHTMLTag(std::string_view data, std::string_view tag) {
  // Equal length is refused too, because the byte after the tag is read below.
  if (data.size() <= tag.size()) return false;
  if (!EqualFoldASCII(data.substr(0, tag.size()), tag)) return false;
  char next = data[tag.size()];
  // Without this "<B" would also match "<BR" or any longer name.
  return next == ' ' || next == '>';
}

struct Signature {
  std::string_view prefix;
  std::string_view type;
};

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  data = data.substr(0, kSniffLen);

  // Only the markup checks skip leading white space; signatures must stand at the very first byte.
  std::string_view text = data;
  while (!text.empty() && IsWhiteSpaceByte(text.front())) text.remove_prefix(1);
  static constexpr std::array<std::string_view, 17> kHTMLTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV",  "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P", "<!--"};
  for (std::string_view tag : kHTMLTags) {
    if (StartsWithHTMLTag(text, tag)) return "text/html; charset=utf-8";
  }
  if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";

  static constexpr std::array<Signature, 12> kSignatures = {{
      {"%PDF-", "application/pdf"},
      {"\xFE\xFF", "text/plain; charset=utf-16be"},
      {"\xFF\xFE", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"BM", "image/bmp"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"%!PS-Adobe-", "application/postscript"},
  }};
  // Must precede the binary scan, since some signatures, such as those of PNG and zip, contain
  // control bytes themselves.
  for (const Signature& sig : kSignatures) {
    if (data.starts_with(sig.prefix)) return sig.type;
  }

  for (char c : data) {
    if (IsBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  // An empty body ends here as well.
  return "text/plain; charset=utf-8";
}

}  // namespace platform::http
