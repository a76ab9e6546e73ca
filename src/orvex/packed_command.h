#pragma once
// The compact form of a command waiting in the queue. A terminal that polls rarely, or an
// application that queues a user change for every terminal, can leave hundreds of
// thousands of commands pending, so each waits as one allocation: its time, its ID, its
// type and its arguments, lengths as varints, with the type and the argument names (a
// handful of texts such as "DATA UPDATE USERINFO" and "PIN") replaced by 2-byte indexes
// into a table of names kept once per packer. A typical user update packs into under 80
// bytes where its model::Command takes over 700.
//
// Thread-safety: none; the command queue's lock guards the packer and its packed commands.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/records.h"

namespace orvex {

using packedCommand = std::unique_ptr<uint8_t[]>;

class CommandPacker {
 public:
  packedCommand Pack(const model::Command& command);
  // The command as it was packed (by this packer).
  model::Command Unpack(const uint8_t* packed) const;

 private:
  // Appends the index of name (adding it to the table while there is room), or the escape
  // index followed by the name itself.
  void appendName(std::string& out, const std::string& name);
  std::string_view readName(const uint8_t*& p) const;

  static constexpr uint16_t kInline = 0xFFFF;  // the name follows inline
  std::deque<std::string> names_;              // by index; grows in place, so views stay valid
  std::unordered_map<std::string_view, uint16_t> index_;  // views names_' texts
};

}  // namespace orvex
