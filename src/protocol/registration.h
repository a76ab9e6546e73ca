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

// What a terminal is told when it registers: the one record of these settings, held by
// value by the push endpoint's configuration and the device server facade's options, with
// the library's defaults. Each field names the reply line it fills.
struct RegistrationOptions {
  int64_t TimeZone = 0;  // TimeZone: hours, -12 to 14
  bool Realtime = true;  // Realtime: 1 or 0
  int64_t TransInterval = 1;                      // TransInterval
  std::string TransTimes;                         // TransTimes
  std::string TransFlag = "TransData\tAttLog\tOpLog";  // TransFlag
  std::string ServerVersion = "2.4.1";            // PushProtVer
  int64_t ErrorDelay = 60;                        // ErrorDelay
  int64_t Delay = 30;                             // Delay
  bool Encrypt = false;                           // Encrypt=1 when set (nothing is encrypted)
  bool SupportPing = false;                       // SupportPing=1 when set
  bool AttPhotoBase64 = false;                    // ATTPHOTOBase64=1 when set
  std::string MultiBioDataSupport;                // MultiBioDataSupport, when not empty
  std::string MultiBioPhotoSupport;               // MultiBioPhotoSupport, when not empty
  bool PushOptionsFlag = false;                   // PushOptionsFlag=1 when set
  std::string PushOptions;                        // PushOptions, only with the flag
  // PushCommKey, when not empty. The endpoint then also requires terminals to present it.
  // A secret: never logged.
  std::string PushCommKey;
};

// In order: "GET OPTION FROM: <serial>", the six stamp lines (ATTLOGStamp, OPERLOGStamp,
// ATTPHOTOStamp, BIODATAStamp, IDCARDStamp, ERRORLOGStamp; "None" for 0), ErrorDelay,
// Delay, TransTimes, TransInterval, TransFlag, TimeZone, Realtime (1/0),
// ServerVer=OrvexServer/1.0, PushProtVer, then only when set: Encrypt=1, SupportPing=1,
// ATTPHOTOBase64=1, MultiBioDataSupport, MultiBioPhotoSupport, PushOptionsFlag=1 (followed
// by PushOptions when that is non-empty), PushCommKey. A null stamps record counts as all
// zero (with a warning).
std::string FormatInitialResponse(std::string_view serialNumber, const model::Stamps* stamps,
                                  const RegistrationOptions& options);

// body without its PushCommKey line, for logging.
std::string WithoutPushCommKey(std::string_view body);

}  // namespace protocol
