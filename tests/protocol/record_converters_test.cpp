/*
 * Runs the kvMapTo converters on lines of key=value pairs and checks the record, the error text or
 * the log entries that come out. For the table, Wrap hides each converter's record type behind one
 * signature, Describe turns a good result into text, and ConverterTable compares that text with
 * the expected string. A field that Describe doesn't print goes unchecked, so a new field has to
 * be added to its Describe and to the expected strings of that record. Warnings don't show in the
 * returned text, so ConverterWarnings calls the converters directly and reads the captured log.
 */
#include "protocol/record_converters.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "log_capture.h"
#include "protocol/typed_error.h"

namespace protocol {
namespace {

// Each record rendered as text, so that one table covers every converter.
std::string Describe(const model::User& u) {
  // Group and Privilege are parsed numbers, so "abc" or an empty value prints as 0 and "+3" as 3.
  // TimeZone is kept as text, and "0001" must keep its zeros.
  return fmt::format("PIN={}|Name={}|Password={}|Card={}|TZ={}|Start={}|End={}|Group={}|Privilege={}", u.PIN, u.Name,
                     u.Password, u.Card, u.TimeZone, u.StartDatetime, u.EndDatetime, u.Group, u.Privilege);
}
std::string Describe(const model::Fingerprint& f) {
  // Size is the number the line states, not a measured length: Size=512 with the template "abc" is
  // expected to print 512. Duress comes from the Valid key, where 31 counts as duress just as 3
  // does, so the value isn't compared as a whole with "3".
  return fmt::format("PIN={}|FingerID={}|Size={}|Duress={}|Template={}", f.PIN, f.FingerID, f.Size, f.Duress,
                     f.Template);
}
std::string Describe(const model::Face& f) {
  // FaceID tells a missing key from an empty one: with no FID it is 50, with "FID=" it is 0. Size
  // and Duress come from the upper-case SIZE and VALID here, whereas the fingerprint converter
  // reads Size and Valid.
  return fmt::format("PIN={}|FaceID={}|Size={}|Duress={}|Template={}", f.PIN, f.FaceID, f.Size, f.Duress, f.Template);
}
std::string Describe(const model::UserPhoto& p) {
  return fmt::format("PIN={}|FileName={}|Size={}|Content={}", p.PIN, p.FileName, p.Size, p.Content);
}
std::string Describe(const model::AttendancePhoto& p) {
  // Time is reduced to whether it is unset. The converter is expected to leave it zero even when
  // the PIN begins with a time, as in "20240105083000-1.jpg".
  return fmt::format("PIN={}|FileName={}|Size={}|Content={}|TimeZero={}", p.PIN, p.FileName, p.Size, p.Content,
                     p.Time.IsZero());
}
std::string Describe(const model::BioData& b) {
  // Stays "absent" when the record carries no decoded bytes, which keeps a failed decode distinct
  // from a decoded but empty template, printed as nothing.
  std::string bytes = "absent";
  // Two hex digits a byte with no separator: "AAEC" decodes to 00 01 02 and prints as "000102".
  // For "QR==" the first byte is 16*4 + 1 = 65, printed as 41; the four bits left over are not
  // zero and are expected to be ignored.
  if (b.TemplateBytes) bytes = fmt::format("{:02x}", fmt::join(*b.TemplateBytes, ""));
  return fmt::format("PIN={}|No={}|Index={}|Valid={}|Duress={}|Type={}|Major={}|Minor={}|Format={}|Tmp={}|Bytes={}",
                     b.PIN, b.BioIndex, b.TemplateIndex, b.Validity, b.DuressFlag, b.Type, b.MajorVersion,
                     b.MinorVersion, b.Format, b.Template, bytes);
}
std::string Describe(const model::BioPhoto& p) {
  return fmt::format("PIN={}|FileName={}|Type={}|No={}|Index={}|Size={}|Content={}", p.PIN, p.FileName, p.Type,
                     p.BioIndex, p.PhotoIndex, p.Size, p.Content);
}
std::string Describe(const model::ErrorLog& e) {
  // ErrorCode is printed as the record holds it, so a line without ErrCode shows "Code=" with
  // nothing after it, not 0.
  return fmt::format("Code={}|Msg={}|Origin={}|CmdId={}|Additional={}|TimeZero={}", e.ErrorCode, e.ErrorMessage,
                     e.DataOrigin, e.CommandID, e.Additional, e.Timestamp.IsZero());
}
std::string Describe(const model::IDCard& c) {
  // Values only, in a fixed order, so position alone tells the fields apart. Fourteen empty fields
  // print as thirteen bars, the expected result for a line holding only unknown keys, since no key
  // is required.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", c.PIN, c.PhysicalCardSN, c.CitizenID, c.ManagementNum,
                     c.Name, c.GenderCode, c.NationCode, c.Birthday, c.ValidInfo, c.Address, c.Issuer, c.Photo,
                     c.FPTemplate1, c.FPTemplate2);
}

using Converter = std::function<std::string(std::string_view data, std::string_view pairSep)>;

// A converter's result as its description, or "ERR " and the error text ("TYPED " first
// when the error is a TypedError).
template <class R>
Converter Wrap(platform::Result<R> (*convert)(std::string_view, std::string_view, std::string_view)) {
  // R is deduced from the function pointer and selects the Describe overload. A Describe for a new
  // record type must be declared above this template, because ordinary name lookup from inside it
  // sees only earlier declarations. The key separator is fixed to "=", and only the pair separator
  // varies by case.
  return [convert](std::string_view data, std::string_view pairSep) {
    auto r = convert(data, pairSep, "=");
    if (r.ok()) return Describe(r.value());
    const platform::Error err = r.error();
    // The prefix pins the error's type as well as its text: a missing Content is a plain error for
    // USERPIC but a TypedError for ATTPHOTO. The malformed ERRORLOG and IDCARD lines expect "TYPED
    // " although their text opens with a wrapping phrase, so the type has to survive the wrapping.
    return std::string(err.As<TypedError>() != nullptr ? "TYPED " : "ERR ") + err.Text();
  };
}

// The name becomes part of the GoogleTest test name, so it must be unique in the table and use
// only letters, digits and underscores.
struct Case {
  const char* name;
  Converter convert;
  std::string data;
  std::string want;
  // Kept last so that most cases can omit it and get the tab.
  std::string pairSep = "\t";
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one the log fixture already has.
class ConverterTable : public testing::CodecLogTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ConverterTable, Converts) {
  EXPECT_EQ(GetParam().convert(GetParam().data, GetParam().pairSep), GetParam().want);
}

// One message serves ".", ".." and a value with a slash. An empty PIN doesn't reach it in the USER
// case, which expects the "missing required field" error instead.
std::string Unaddressable(std::string_view field, std::string_view kind) {
  return "ERR invalid field '" + std::string(field) + "' for " + std::string(kind) +
         ": must not be empty, \".\" or \"..\", nor contain \"/\"";
}
std::string ControlIn(std::string_view field, std::string_view kind) {
  return "ERR invalid field '" + std::string(field) + "' for " + std::string(kind) +
         ": must not contain control characters";
}

// Numbers outside the int64 range are expected to clamp to these limits, unlike "abc", which gives
// 0. Both strings are defined ahead of the table that uses them, so they are initialised first.
const std::string kMax = std::to_string(std::numeric_limits<int64_t>::max());
const std::string kMin = std::to_string(std::numeric_limits<int64_t>::min());

// Some inputs break two rules at once and so fix the order of the checks. "PIN=7
// Passwd=topsecret12" under the tab separator is one pair whose value holds both a space and "=",
// and the space is reported. In userPinTab the separator is a space, so the tabs stay inside the
// PIN, and the control characters are reported ahead of the "=". Pairs split at the first "=",
// which lets "Tmp=AA==" keep its padding.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConverterTable,
    ::testing::Values(
        // USER
        Case{"userAllKeys", Wrap(kvMapToUser),
             "PIN=7\tName=Ann Lee\tPasswd=123\tCard=99\tTZ=0001\tStartDatetime=s\tEndDatetime=e\tGrp=2\tPri=14\tX=y",
             "PIN=7|Name=Ann Lee|Password=123|Card=99|TZ=0001|Start=s|End=e|Group=2|Privilege=14"},
        Case{"userKeysAreCaseSensitive", Wrap(kvMapToUser), "pin=7", "ERR missing required field 'PIN' for USER"},
        Case{"userEmptyPin", Wrap(kvMapToUser), "PIN=\tName=A", "ERR missing required field 'PIN' for USER"},
        Case{"userBadNumbersAreZero", Wrap(kvMapToUser),
             "PIN=7\tGrp=abc\tPri=", "PIN=7|Name=|Password=|Card=|TZ=|Start=|End=|Group=0|Privilege=0"},
        Case{"userNumbersClampToTheLimits", Wrap(kvMapToUser),
             "PIN=7\tGrp=99999999999999999999\tPri=-99999999999999999999",
             "PIN=7|Name=|Password=|Card=|TZ=|Start=|End=|Group=" + kMax + "|Privilege=" + kMin},
        Case{"userSignedNumbers", Wrap(kvMapToUser), "PIN=7\tGrp=+3\tPri=-2",
             "PIN=7|Name=|Password=|Card=|TZ=|Start=|End=|Group=3|Privilege=-2"},
        Case{"userLaterKeyWins", Wrap(kvMapToUser), "PIN=7\tName=A\tName=B",
             "PIN=7|Name=B|Password=|Card=|TZ=|Start=|End=|Group=0|Privilege=0"},
        Case{"userMalformedPair", Wrap(kvMapToUser), "PIN=7\tName",
             "TYPED PARSE_ERROR: invalid key-value pair format: Name"},
        Case{"userSpaceSeparated", Wrap(kvMapToUser), "PIN=7 Name=Ann",
             "PIN=7|Name=Ann|Password=|Card=|TZ=|Start=|End=|Group=0|Privilege=0", " "},
        // FP
        Case{"fpDuressOnThree", Wrap(kvMapToFP), "PIN=1\tFID=6\tSize=512\tValid=3\tTMP=abc",
             "PIN=1|FingerID=6|Size=512|Duress=true|Template=abc"},
        Case{"fpValidOne", Wrap(kvMapToFP), "PIN=1\tValid=1\tTMP=abc",
             "PIN=1|FingerID=0|Size=0|Duress=false|Template=abc"},
        Case{"fpValidEmpty", Wrap(kvMapToFP), "PIN=1\tValid=\tTMP=abc",
             "PIN=1|FingerID=0|Size=0|Duress=false|Template=abc"},
        Case{"fpValidThirtyOne", Wrap(kvMapToFP), "PIN=1\tValid=31\tTMP=abc",
             "PIN=1|FingerID=0|Size=0|Duress=true|Template=abc"},
        Case{"fpMissingTemplate", Wrap(kvMapToFP), "PIN=1\tFID=0", "ERR missing required field 'PIN' or 'TMP' for FP"},
        Case{"fpMixedCaseKeysOnly", Wrap(kvMapToFP), "PIN=1\tSIZE=9\tVALID=3\tTMP=t",
             "PIN=1|FingerID=0|Size=0|Duress=false|Template=t"},
        // FACE
        Case{"faceWithoutFidIsFifty", Wrap(kvMapToFace), "PIN=1\tTMP=t",
             "PIN=1|FaceID=50|Size=0|Duress=false|Template=t"},
        Case{"faceEmptyFidIsZero", Wrap(kvMapToFace), "PIN=1\tFID=\tTMP=t",
             "PIN=1|FaceID=0|Size=0|Duress=false|Template=t"},
        Case{"faceUpperCaseKeys", Wrap(kvMapToFace), "PIN=1\tFID=3\tSIZE=9\tVALID=3\tSize=1\tTMP=t",
             "PIN=1|FaceID=3|Size=9|Duress=true|Template=t"},
        Case{"faceMissingPin", Wrap(kvMapToFace), "TMP=t", "ERR missing required field 'PIN' or 'TMP' for FACE"},
        // USERPIC
        Case{"userPhoto", Wrap(kvMapToUserPhoto), "PIN=1\tFileName=1.jpg\tSize=3\tContent=QUJD",
             "PIN=1|FileName=1.jpg|Size=3|Content=QUJD"},
        Case{"userPhotoMissingContent", Wrap(kvMapToUserPhoto), "PIN=1\tSize=3",
             "ERR missing required field 'PIN' or 'Content' for USERPIC"},
        // ATTPHOTO
        Case{"attPhoto", Wrap(kvMapToAttPhoto), "PIN=20240105083000-1.jpg\tSize=3\tContent=QUJD",
             "PIN=20240105083000-1.jpg|FileName=|Size=3|Content=QUJD|TimeZero=true"},
        Case{"attPhotoMissingContentIsTyped", Wrap(kvMapToAttPhoto), "PIN=1",
             "TYPED PARSE_ERROR: missing required field 'PIN' or 'Content' for ATTPHOTO (Base64)"},
        // BIODATA
        Case{"bioData", Wrap(kvMapToBioData),
             "Pin=1\tNo=2\tIndex=3\tValid=1\tDuress=1\tType=9\tMajorVer=5\tMinorVer=8\tFormat=0\tTmp=AAEC",
             "PIN=1|No=2|Index=3|Valid=true|Duress=true|Type=9|Major=5|Minor=8|Format=0|Tmp=AAEC|Bytes=000102"},
        Case{"bioDataFlagsOnOne", Wrap(kvMapToBioData), "Pin=1\tValid=0\tDuress=10\tTmp=AA==",
             "PIN=1|No=0|Index=0|Valid=false|Duress=true|Type=0|Major=0|Minor=0|Format=0|Tmp=AA==|Bytes=00"},
        Case{"bioDataNonZeroPadBits", Wrap(kvMapToBioData), "Pin=1\tTmp=QR==",
             "PIN=1|No=0|Index=0|Valid=false|Duress=false|Type=0|Major=0|Minor=0|Format=0|Tmp=QR==|Bytes=41"},
        Case{"bioDataUpperCasePin", Wrap(kvMapToBioData),
             "PIN=1\tTmp=AA==", "ERR missing required field 'Pin' for BIODATA"},
        Case{"bioDataPinCheckedFirst", Wrap(kvMapToBioData), "No=1", "ERR missing required field 'Pin' for BIODATA"},
        Case{"bioDataMissingTmp", Wrap(kvMapToBioData),
             "Pin=1\tTMP=AA==", "ERR missing required field 'Tmp' for BIODATA"},
        Case{
            "bioDataBadBase64KeepsRecord", Wrap(kvMapToBioData), "Pin=1\tTmp=not base64!",
            "PIN=1|No=0|Index=0|Valid=false|Duress=false|Type=0|Major=0|Minor=0|Format=0|Tmp=not base64!|Bytes=absent"},
        // BIOPHOTO
        Case{"bioPhoto", Wrap(kvMapToBioPhoto), "PIN=1\tFileName=f\tType=9\tNo=1\tIndex=2\tSize=3\tContent=QUJD",
             "PIN=1|FileName=f|Type=9|No=1|Index=2|Size=3|Content=QUJD"},
        Case{"bioPhotoMissingContent", Wrap(kvMapToBioPhoto), "PIN=1",
             "ERR missing required field 'PIN' or 'Content' for BIOPHOTO"},
        // Keys the API could never address, and text no terminal can take, are refused
        // naming the field, never quoting its value.
        Case{"userPinWithSpaceCarriesNoPair", Wrap(kvMapToUser), "PIN=7 Passwd=topsecret12",
             "ERR invalid field 'PIN' for USER: must not contain spaces"},
        Case{"userPinSlash", Wrap(kvMapToUser), "PIN=a/b", Unaddressable("PIN", "USER")},
        Case{"userPinCarryingAPair", Wrap(kvMapToUser), "PIN=Passwd=topsecret1",
             "ERR invalid field 'PIN' for USER: must not contain \"=\""},
        Case{"userPinDot", Wrap(kvMapToUser), "PIN=.", Unaddressable("PIN", "USER")},
        Case{"userPinDotDot", Wrap(kvMapToUser), "PIN=..\tName=A", Unaddressable("PIN", "USER")},
        Case{"userPinControl", Wrap(kvMapToUser), "PIN=7\x01", ControlIn("PIN", "USER")},
        Case{"userPinTab", Wrap(kvMapToUser), "PIN=\tPasswd=topsecret16\tPri=abc",
             "ERR invalid field 'PIN' for USER: must not contain control characters", " "},
        Case{"userPinTooLong", Wrap(kvMapToUser), "PIN=" + std::string(65, '7'),
             "ERR invalid field 'PIN' for USER: must be at most 64 bytes long"},
        Case{"userNameControl", Wrap(kvMapToUser), "PIN=7\tName=A\rB", ControlIn("Name", "USER")},
        Case{"userCardControl", Wrap(kvMapToUser), "PIN=7\tCard=\0331", ControlIn("Card", "USER")},
        Case{"fpPinSlash", Wrap(kvMapToFP), "PIN=a/b\tTMP=t", Unaddressable("PIN", "FP")},
        Case{"facePinDotDot", Wrap(kvMapToFace), "PIN=..\tTMP=t", Unaddressable("PIN", "FACE")},
        Case{"userPhotoPinDot", Wrap(kvMapToUserPhoto), "PIN=.\tContent=QUJD", Unaddressable("PIN", "USERPIC")},
        Case{"userPhotoFileNameControl", Wrap(kvMapToUserPhoto), "PIN=1\tFileName=a\x7f\tContent=QUJD",
             ControlIn("FileName", "USERPIC")},
        Case{"attPhotoPinSlash", Wrap(kvMapToAttPhoto), "PIN=a/b\tContent=QUJD", Unaddressable("PIN", "ATTPHOTO")},
        Case{"bioDataPinSpace", Wrap(kvMapToBioData), "Pin=1 2\tTmp=AA==",
             "ERR invalid field 'Pin' for BIODATA: must not contain spaces"},
        Case{"bioPhotoPinSlash", Wrap(kvMapToBioPhoto), "PIN=/\tContent=QUJD", Unaddressable("PIN", "BIOPHOTO")},
        // ERRORLOG
        Case{"errorLog", Wrap(kvMapToErrorLog), "ErrCode=-1\tErrMsg=No space\tDataOrigin=cmd\tCmdId=12\tAdditional=x",
             "Code=-1|Msg=No space|Origin=cmd|CmdId=12|Additional=x|TimeZero=true"},
        Case{"errorLogNothingRequired", Wrap(kvMapToErrorLog), "ErrMsg=m",
             "Code=|Msg=m|Origin=|CmdId=|Additional=|TimeZero=true"},
        Case{"errorLogMalformedIsWrapped", Wrap(kvMapToErrorLog), "ErrCode",
             "TYPED failed to parse ERRORLOG key-values: PARSE_ERROR: invalid key-value pair format: ErrCode"},
        // IDCARD
        Case{"idCard", Wrap(kvMapToIDCard),
             "PIN=1\tSNNum=2\tIDNum=3\tDNNum=4\tName=N\tGender=1\tNation=CN\tBirthday=2000\tValidInfo=v\tAddress=a"
             "\tIssuer=i\tPhoto=p\tFPTemplate1=f1\tFPTemplate2=f2",
             "1|2|3|4|N|1|CN|2000|v|a|i|p|f1|f2"},
        Case{"idCardUnknownKeysOnly", Wrap(kvMapToIDCard), "Foo=1\tBar=2", "|||||||||||||"},
        Case{"idCardMalformedIsWrapped", Wrap(kvMapToIDCard), "=1",
             "TYPED failed to parse IDCARD key-values: PARSE_ERROR: invalid key-value pair (empty key): =1"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConverterWarnings : public testing::CodecLogTest {};

TEST_F(ConverterWarnings, BadBase64TemplateIsReported) {
  // "AB" is half of a four-character base64 group and has no padding, so decoding fails, yet the
  // conversion must still succeed. The offset 0 expected below is where that group starts, not
  // where the text ends.
  ASSERT_TRUE(kvMapToBioData("Pin=7\tTmp=AB", "\t", "=").ok());
  auto warned = codecLog->WithMessage("Failed to decode base64 template for BIODATA");
  // Must be an ASSERT, since warned[0] would read past the end of an empty list.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, platform::log::Level::kWarn);
  EXPECT_EQ(warned[0].Field("pin"), "7");
  EXPECT_EQ(warned[0].Field("error"), "illegal base64 data at input byte 0");
}

TEST_F(ConverterWarnings, MissingErrCodeIsReported) {
  ASSERT_TRUE(kvMapToErrorLog("ErrMsg=disk", "\t", "=").ok());
  auto warned = codecLog->WithMessage("Missing 'ErrCode' field for ERRORLOG");
  ASSERT_EQ(warned.size(), 1u);
  // The warning carries the input, so the log shows which line lacked the code.
  EXPECT_EQ(warned[0].Field("dataPart"), "ErrMsg=disk");
}

TEST_F(ConverterWarnings, BadNumbersAreSilent) {
  ASSERT_TRUE(kvMapToUser("PIN=1\tGrp=abc", "\t", "=").ok());
  // Checks the whole log, not one message, so the input must hold nothing else that could cause an
  // entry.
  EXPECT_TRUE(codecLog->Entries().empty());
}

}  // namespace
}  // namespace protocol
