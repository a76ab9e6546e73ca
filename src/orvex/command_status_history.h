#pragma once
// The command statuses the queue keeps, for a limited time. Statuses are written into the
// newest of a series of status books ("generations"); a new generation opens every
// eighth of the retention, and a generation is dropped whole once the retention has
// passed since its last write. A status therefore
// stays readable for at least the retention after its last change (hand-out, reply or
// failure) and at most an eighth longer; then it reads as unknown. A reply to a status in
// an older generation moves the status into the newest one, so it is kept for the
// retention after the reply.
//
// Thread-safety: none; the command queue's lock guards the history. Get only reads.
#include <deque>
#include <optional>
#include <string>

#include "model/records.h"
#include "orvex/command_status_book.h"
#include "platform/base/duration.h"
#include "platform/base/time.h"

namespace orvex {

class CommandStatusHistory {
 public:
  explicit CommandStatusHistory(platform::Duration retention);

  // As CommandStatusBook, at time `now` (which also opens and drops generations).
  void MarkSent(const std::string& id, const std::string& serialNumber, const std::string& type, platform::Time now);
  CommandStatusBook::ReplyOutcome MarkExecuted(const model::CommandResponse& reply, platform::Time now,
                                               const std::string** type);
  // Records a command that failed before it was sent: not successful, the error code, and
  // the message as the "error" response parameter, executed at now.
  void MarkFailed(const std::string& id, const std::string& serialNumber, const std::string& type,
                  int64_t errorCode, const std::string& message, platform::Time now);
  // Puts back a status as stored, as if its last change had been at `changed`; statuses
  // are restored in the order of their last change.
  void Restore(const model::CommandStatus& status, platform::Time changed);
  // The status of the ID as of now; nullopt when unknown or past its retention.
  std::optional<model::CommandStatus> Get(const std::string& id, platform::Time now) const;

 private:
  struct Generation {
    platform::Time opened;
    platform::Time lastWrite;
    CommandStatusBook book;
  };
  // The newest generation, opened now when the current one is old enough, noted as
  // written at now; drops the generations past their retention first.
  CommandStatusBook& current(platform::Time now);
  // Whether every status of generations_[i] is past its retention at now.
  bool expired(size_t i, platform::Time now) const;

  const platform::Duration retention_;
  const platform::Duration span_;  // of one generation
  std::deque<Generation> generations_;  // oldest first
};

}  // namespace orvex
