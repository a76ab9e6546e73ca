#pragma once
// The body of the registration reply (GET /iclock/cdata): the options a terminal is to
// use, one "Key=Value" line each, every line ending with a line feed.
//
// Thread-safety: pure function (apart from entries on the default logger); the stamps
// record is read under its own lock.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/stamps.h"

namespace protocol {

// The option values of the reply; the registration handler fills them from the endpoint's
// configuration fields of the same names.
struct InitialResponseOptions {
  int64_t timeZone = 0;
  bool realtime = false;
  int64_t transInterval = 0;
  std::string transTimes;
  std::string transFlag;
  std::string serverVersion;
  int64_t errorDelay = 0;
  int64_t delay = 0;
  bool encrypt = false;
  bool supportPing = false;
  bool attPhotoBase64 = false;
  std::string multiBioDataSupport;
  std::string multiBioPhotoSupport;
  bool pushOptionsFlag = false;
  std::string pushOptions;
  std::string pushCommKey;
};

// In order: "GET OPTION FROM: <serial>", the six stamp lines (ATTLOGStamp, OPERLOGStamp,
// ATTPHOTOStamp, BIODATAStamp, IDCARDStamp, ERRORLOGStamp; "None" for 0), ErrorDelay,
// Delay, TransTimes, TransInterval, TransFlag, TimeZone, Realtime (1/0),
// ServerVer=OrvexServer/1.0, PushProtVer, then only when set: Encrypt=1, SupportPing=1,
// ATTPHOTOBase64=1, MultiBioDataSupport, MultiBioPhotoSupport, PushOptionsFlag=1 (followed
// by PushOptions when that is non-empty), PushCommKey. A null stamps record counts as all
// zero (with a warning).
std::string FormatInitialResponse(std::string_view serialNumber, const model::Stamps* stamps,
                                  const InitialResponseOptions& options);

// body without its PushCommKey line, for logging.
std::string WithoutPushCommKey(std::string_view body);

}  // namespace protocol
