/*
 * Spreads statuses over a queue of books by time, so that expiry means dropping a whole book from
 * the front. Each change goes through current, which drops, opens and stamps generations before
 * the write. Reads search from the newest book back, which lets a newer copy of a status hide an
 * older one.
 */
#include "orvex/command_status_history.h"

#include <algorithm>
#include <chrono>

namespace orvex {

// A retention of zero is raised to one second, giving spans of 125 ms; eight hours gives spans of
// one hour. span_ is computed from retention_, so retention_ must stay declared first.
CommandStatusHistory::CommandStatusHistory(platform::Duration retention)
    : retention_(std::max<platform::Duration>(retention, std::chrono::seconds(1))),
      span_(std::max<platform::Duration>(retention_ / 8, std::chrono::milliseconds(1))) {}

bool CommandStatusHistory::expired(size_t i, platform::Time now) const {
  return now.Sub(generations_[i].lastWrite) >= retention_;
}

// With a retention of eight hours, writes at 0:00 and 0:59 share a generation and one at 1:00
// opens the next. The first is then dropped by the first write from 8:59 on.
CommandStatusBook& CommandStatusHistory::current(platform::Time now) {
  while (!generations_.empty() && expired(0, now)) generations_.pop_front();
  if (generations_.empty() || now.Sub(generations_.back().opened) >= span_) {
    generations_.emplace_back().opened = now;
  }
  generations_.back().lastWrite = now;
  return generations_.back().book;
}

void CommandStatusHistory::MarkSent(const std::string& id, const std::string& serialNumber, const std::string& type,
                                    platform::Time now) {
  current(now).MarkSent(id, serialNumber, type, now);
}

CommandStatusBook::ReplyOutcome CommandStatusHistory::MarkExecuted(const model::CommandResponse& reply,
                                                                   platform::Time now, const std::string** type) {
  CommandStatusBook& newest = current(now);
  const CommandStatusBook::ReplyOutcome outcome = newest.MarkExecuted(reply, now, type);
  if (outcome != CommandStatusBook::ReplyOutcome::kUnknown) return outcome;
  // Starts at the second newest book, as the newest was just tried. With one generation the body
  // does not run.
  for (size_t i = generations_.size() - 1; i-- > 0;) {
    std::optional<model::CommandStatus> older = generations_[i].book.Get(reply.ID);
    if (!older) continue;
    if (!older->Executed.IsZero()) return CommandStatusBook::ReplyOutcome::kDuplicate;
    // The older copy stays behind as unanswered, hidden by the newer one.
    newest.MarkSent(older->CommandID, older->DeviceSN, older->CommandType, older->Sent);
    return newest.MarkExecuted(reply, now, type);
  }
  return outcome;
}

void CommandStatusHistory::MarkFailed(const std::string& id, const std::string& serialNumber,
                                      const std::string& type, int64_t errorCode, const std::string& message,
                                      platform::Time now) {
  CommandStatusBook& newest = current(now);
  // MarkExecuted completes only a status that exists, so one is made first; its zero sent time
  // shows that the command never went out.
  newest.MarkSent(id, serialNumber, type, platform::Time{});
  model::CommandResponse failure;
  failure.ID = id;
  failure.Return = errorCode;
  failure.Params.emplace("error", message);
  const std::string* ignored = nullptr;
  newest.MarkExecuted(failure, now, &ignored);
}

void CommandStatusHistory::Restore(const model::CommandStatus& status, platform::Time changed) {
  CommandStatusBook& book = current(changed);
  book.MarkSent(status.CommandID, status.DeviceSN, status.CommandType, status.Sent);
  if (status.Executed.IsZero()) return;
  // Replays the outcome as a reply, so success is derived again from the error code. Expiry
  // follows `changed`, while the status keeps its own execution time.
  model::CommandResponse reply;
  reply.ID = status.CommandID;
  reply.Return = status.ErrorCode;
  if (status.ResponseParams) reply.Params = *status.ResponseParams;
  const std::string* ignored = nullptr;
  book.MarkExecuted(reply, status.Executed, &ignored);
}

std::optional<model::CommandStatus> CommandStatusHistory::Get(const std::string& id, platform::Time now) const {
  for (size_t i = generations_.size(); i-- > 0;) {
    if (expired(i, now)) break;  // and so are all older ones: they were written earlier
    if (std::optional<model::CommandStatus> status = generations_[i].book.Get(id)) return status;
  }
  return std::nullopt;
}

}  // namespace orvex
