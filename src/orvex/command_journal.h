#pragma once
// Where the facade's command queue keeps what must outlive the process: the commands
// waiting for each terminal, the command statuses, and the highest numeric command ID ever
// queued. The in-memory queue (command_provider.h) stays the read path; it writes through
// its journal before it changes memory, so that what a caller was told (a queued command's
// ID, the commands a poll handed out, a recorded reply) is stored first, and a failed
// write leaves memory as it was. Without a journal the queue lives in memory only.
//
// The queue calls the writes one at a time, in the order it applies them to memory, so a
// journal replays the queue exactly by applying them in the order received.
//
// Thread-safety: Restore and LastCommandID may be called from any thread; the writes are
// never called concurrently with each other (the queue serializes them) but may come
// from any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"
#include "platform/base/error.h"
#include "platform/base/time.h"

namespace orvex {

// A command status as stored, with the time of its last change (which starts its
// retention).
struct JournaledStatus {
  model::CommandStatus status;
  platform::Time changed;
};

// A terminal's pending command as stored.
struct JournaledCommand {
  std::string serialNumber;
  model::Command command;
};

// Everything a journal held when it was opened.
struct StoredCommands {
  std::vector<JournaledCommand> pending;   // in the order queued (per terminal: oldest first)
  std::vector<JournaledStatus> statuses;   // in the order of their last change
};

class CommandJournal {
 public:
  virtual ~CommandJournal() = default;

  // The state stored when the journal was opened, handed over once: the queue that owns
  // the journal takes it at construction; later calls return nothing.
  virtual StoredCommands Restore() = 0;
  // The highest command ID made only of decimal digits (that fits 64 bits) ever queued
  // through the journal, as stored when it was opened; 0 when there is none.
  virtual int64_t LastCommandID() const = 0;

  // Appends command to serialNumber's pending commands. With dropped set, first removes the
  // terminal's oldest pending command and stores dropped as its status.
  virtual platform::Error Queued(const std::string& serialNumber, const model::Command& command,
                                 const JournaledStatus* dropped) = 0;
  // Removes every pending command of serialNumber and stores their statuses as sent.
  virtual platform::Error HandedOut(const std::string& serialNumber, const std::vector<JournaledStatus>& sent) = 0;
  // Stores the statuses that replies completed.
  virtual platform::Error Replied(const std::vector<JournaledStatus>& executed) = 0;
};

}  // namespace orvex
