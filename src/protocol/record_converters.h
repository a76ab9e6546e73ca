#pragma once
// The converters of the key/value record lines (USER, FP/FINGERTMP, FACE, USERPIC,
// ATTPHOTO, BIODATA, BIOPHOTO, ERRORLOG, IDCARD): each reads the data part of a line (the
// text after the keyword) with the given separators, picks the keys its record knows
// (case-sensitive; other keys are ignored), checks the required ones and converts values:
// - text: the trimmed value as is; an absent key gives empty text;
// - integer: a signed decimal; absent, empty or not a number gives 0, a number beyond the
//   64-bit range the nearest 64-bit limit, silently;
// - flag: true when the value is non-empty and begins with the given character.
// A malformed pair list fails with the KeyValueParser error (wrapped for ERRORLOG and
// IDCARD); a missing or empty required key fails with the kind's own message.
//
// Thread-safety: pure functions (apart from logging on the codec's logger).
#include <string_view>

#include "model/records.h"
#include "platform/base/result.h"

namespace protocol {

// USER: PIN (required), Name, Passwd, Card, TZ, StartDatetime, EndDatetime (text), Grp,
// Pri (integer).
platform::Result<model::User> kvMapToUser(std::string_view dataPart, std::string_view pairSeparator,
                                          std::string_view keyValueSeparator);
// FP and FINGERTMP: PIN and TMP (required), FID, Size (integer), Valid (Duress when it
// begins with "3").
platform::Result<model::Fingerprint> kvMapToFP(std::string_view dataPart, std::string_view pairSeparator,
                                               std::string_view keyValueSeparator);
// FACE: PIN and TMP (required), FID (integer; 50 when the key is absent), SIZE (integer),
// VALID (Duress when it begins with "3").
platform::Result<model::Face> kvMapToFace(std::string_view dataPart, std::string_view pairSeparator,
                                          std::string_view keyValueSeparator);
// USERPIC: PIN and Content (required), FileName, Size (integer).
platform::Result<model::UserPhoto> kvMapToUserPhoto(std::string_view dataPart, std::string_view pairSeparator,
                                                    std::string_view keyValueSeparator);
// ATTPHOTO: PIN and Content (required; a missing one is a PARSE_ERROR TypedError),
// FileName, Size (integer). Time stays zero.
platform::Result<model::AttendancePhoto> kvMapToAttPhoto(std::string_view dataPart, std::string_view pairSeparator,
                                                         std::string_view keyValueSeparator);
// BIODATA: Pin (required, checked first), No, Index, Type, MajorVer, MinorVer, Format
// (integer), Valid and Duress (flags on "1"), Tmp (required, checked last). The template
// is decoded as strict standard Base64 into TemplateBytes; when that fails the record is
// still returned, without the bytes, and a warning is logged.
platform::Result<model::BioData> kvMapToBioData(std::string_view dataPart, std::string_view pairSeparator,
                                                std::string_view keyValueSeparator);
// BIOPHOTO: PIN and Content (required), FileName, Type, No, Index, Size (integer).
platform::Result<model::BioPhoto> kvMapToBioPhoto(std::string_view dataPart, std::string_view pairSeparator,
                                                  std::string_view keyValueSeparator);
// ERRORLOG: ErrCode, ErrMsg, DataOrigin, CmdId, Additional (text); nothing required, a
// missing ErrCode is logged as a warning. Timestamp stays zero.
platform::Result<model::ErrorLog> kvMapToErrorLog(std::string_view dataPart, std::string_view pairSeparator,
                                                  std::string_view keyValueSeparator);
// IDCARD: PIN, SNNum, IDNum, DNNum, Name, Gender, Nation, Birthday, ValidInfo, Address,
// Issuer, Photo, FPTemplate1, FPTemplate2 (text); nothing required.
platform::Result<model::IDCard> kvMapToIDCard(std::string_view dataPart, std::string_view pairSeparator,
                                              std::string_view keyValueSeparator);

}  // namespace protocol
