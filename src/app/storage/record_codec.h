#pragma once
// The compact binary form in which the durable tables keep records: the punches and the
// operation logs of one upload as one packed batch, and one user, template, workcode or
// device record per row.
//
// Every encoding starts with a format byte (1). Integers are LEB128 varints (signed ones
// zig-zagged first), texts a varint length and the bytes, times seconds (zig-zagged, in
// a batch as the difference to the previous record's), nanoseconds and display offset.
// A punch costs about 12 bytes plus its PIN; the columns that are usually zero (mask
// flag, temperatures, nanoseconds, offset) cost one flag byte together.
//
// Decoding checks every length against the bytes given: a truncated or altered blob is an
// error ("corrupt <what> record: ..."), never a read past its end, and a count is never
// trusted for an allocation beyond what the bytes can hold.
//
// Not encoded: DeviceInfo::PushCommKey and DeviceInfo::LastSeen (held in memory only), the
// device's command list (always empty) and its Stamps object (only whether it has one;
// the stamps are a table of their own). User::Password is encoded as given: the journal
// seals it first (secret_box.h).
//
// Thread-safety: plain functions over values.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/storage/device.h"
#include "model/records.h"
#include "platform/base/error.h"

namespace app::storage {

std::string EncodePunches(std::span<const model::AttendanceRecord> punches);
// Appends the decoded punches to out; on error out is as it was.
platform::Error DecodePunches(std::span<const uint8_t> bytes, std::vector<model::AttendanceRecord>& out);

std::string EncodeOperationLogs(std::span<const model::OperationLog> logs);
platform::Error DecodeOperationLogs(std::span<const uint8_t> bytes, std::vector<model::OperationLog>& out);

std::string EncodeUser(const model::User& user);
platform::Error DecodeUser(std::span<const uint8_t> bytes, model::User& out);

std::string EncodeFingerprint(const model::Fingerprint& fp);
platform::Error DecodeFingerprint(std::span<const uint8_t> bytes, model::Fingerprint& out);

std::string EncodeFace(const model::Face& face);
platform::Error DecodeFace(std::span<const uint8_t> bytes, model::Face& out);

std::string EncodeWorkcode(const model::Workcode& workcode);
platform::Error DecodeWorkcode(std::span<const uint8_t> bytes, model::Workcode& out);

// A device record: its information, whether it has stamps, Connected and LastSeen.
std::string EncodeDevice(const Device& device);
// out.Stamps is left null; hasStamps tells whether the record had stamps.
platform::Error DecodeDevice(std::span<const uint8_t> bytes, Device& out, bool& hasStamps);

// A command waiting for its terminal (facade_state.h): ID, type, time and arguments.
std::string EncodeCommand(const model::Command& command);
platform::Error DecodeCommand(std::span<const uint8_t> bytes, model::Command& out);

// A command status, with whether a reply's parameters are present.
std::string EncodeCommandStatus(const model::CommandStatus& status);
platform::Error DecodeCommandStatus(std::span<const uint8_t> bytes, model::CommandStatus& out);

// The bytes of a text, as the Database's blob columns take them.
inline std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace app::storage
