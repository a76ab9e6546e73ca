/*
 * Fills one status value from either of two sources and writes it as JSON; the source decides
 * which fields keep their defaults.
 */
#include "app/service/command_status.h"

namespace app::service {

CommandStatusMap FromCommandStatus(const model::CommandStatus& status) {
  CommandStatusMap m;
  m.ID = status.CommandID;
  m.DeviceSN = status.DeviceSN;
  m.Type = status.CommandType;
  // Pending is derived from the execution time alone, so a command that ran and failed is not
  // pending: it shows Success false with its error code.
  m.Pending = status.Executed.IsZero();
  m.Sent = status.Sent;
  m.Executed = status.Executed;
  m.Success = status.Success;
  m.ErrorCode = status.ErrorCode;
  // Set even when there are no parameters yet, which makes WriteJSON emit null and not drop the
  // key.
  m.HasResponseParams = true;
  m.ResponseParams = status.ResponseParams;
  return m;
}

// DeviceSN stays empty, Executed stays zero and the "responseParams" key is left out.
CommandStatusMap FromStoredCommand(const model::Command& command) {
  CommandStatusMap m;
  m.ID = command.ID;
  m.Type = command.Type;
  m.Pending = true;
  m.Sent = command.Timestamp;
  return m;
}

void WriteJSON(model::JSONWriter& w, const CommandStatusMap& s) {
  w.BeginObject();
  w.StringField("deviceSN", s.DeviceSN);
  w.IntField("errorCode", s.ErrorCode);
  w.TimeField("executed", s.Executed);
  w.StringField("id", s.ID);
  w.BoolField("pending", s.Pending);
  if (s.HasResponseParams) {
    w.Key("responseParams");
    if (s.ResponseParams) {
      w.StringMap(*s.ResponseParams);
    } else {
      w.Null();
    }
  }
  w.TimeField("sent", s.Sent);
  w.BoolField("success", s.Success);
  w.StringField("type", s.Type);
  w.EndObject();
}

}  // namespace app::service
