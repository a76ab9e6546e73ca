/*
 * Flattens a command into one run of bytes and rebuilds it. Pack writes the fields in a fixed
 * order without tags, so Unpack has to read them in exactly that order. Each read helper moves the
 * shared cursor past what it took, and no bounds are checked, so the bytes must be a whole Pack
 * result.
 */
#include "orvex/packed_command.h"

#include <cstring>

namespace orvex {

namespace {

// Seven bits go into each byte, lowest first, and the high bit says that more follow: 300 becomes
// 0xAC 0x02.
void appendVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

uint64_t readVarint(const uint8_t*& p) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

void appendText(std::string& out, std::string_view text) {
  appendVarint(out, text.size());
  out.append(text);
}

std::string_view readText(const uint8_t*& p) {
  const size_t n = readVarint(p);
  std::string_view text(reinterpret_cast<const char*>(p), n);
  p += n;
  return text;
}

template <class T>
void appendRaw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T readRaw(const uint8_t*& p) {
  T value;
  // Copied bytewise because a field may start at any offset, aligned for T or not.
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

}  // namespace

void CommandPacker::appendName(std::string& out, const std::string& name) {
  auto it = index_.find(name);
  // The table stops at 0xFFFF names, so the highest real index is 0xFFFE and kInline cannot be
  // mistaken for one.
  if (it == index_.end() && names_.size() < kInline) {
    names_.push_back(name);
    // The map key must view the stored copy, not the caller's string, which may be gone by the
    // next lookup.
    it = index_.emplace(names_.back(), static_cast<uint16_t>(names_.size() - 1)).first;
  }
  if (it != index_.end()) {
    appendRaw<uint16_t>(out, it->second);
    return;
  }
  appendRaw<uint16_t>(out, kInline);
  appendText(out, name);
}

std::string_view CommandPacker::readName(const uint8_t*& p) const {
  const auto i = readRaw<uint16_t>(p);
  return i == kInline ? readText(p) : std::string_view(names_[i]);
}

packedCommand CommandPacker::Pack(const model::Command& command) {
  std::string out;
  out.reserve(64);
  appendRaw<int64_t>(out, command.Timestamp.sec);
  appendRaw<int32_t>(out, command.Timestamp.nsec);
  appendRaw<int32_t>(out, command.Timestamp.offset);
  appendText(out, command.ID);
  appendName(out, command.Type);
  appendVarint(out, command.Args.size());
  for (const auto& [key, value] : command.Args) {
    appendName(out, key);
    appendText(out, value);
  }
  packedCommand packed(new uint8_t[out.size()]);
  std::memcpy(packed.get(), out.data(), out.size());
  return packed;
}

model::Command CommandPacker::Unpack(const uint8_t* p) const {
  model::Command command;
  command.Timestamp.sec = readRaw<int64_t>(p);
  command.Timestamp.nsec = readRaw<int32_t>(p);
  command.Timestamp.offset = readRaw<int32_t>(p);
  command.ID = readText(p);
  command.Type = readName(p);
  for (uint64_t n = readVarint(p); n > 0; --n) {
    // Read in a statement of its own: arguments of one call have no fixed evaluation order, and
    // the value lies after the key.
    std::string key(readName(p));
    command.Args.emplace_hint(command.Args.end(), std::move(key), readText(p));
  }
  return command;
}

}  // namespace orvex
