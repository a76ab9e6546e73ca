/*
 * Turns the key-value text of one uploaded record into a typed model record, with one converter
 * per record kind. Each converter lists its keys in an array, lets KnownPairs collect their values
 * in a single pass, and copies them into the record's fields. Kinds with a PIN they depend on
 * first refuse a missing required field and then a malformed key or text field, so nothing is
 * copied from a refused line. The collected values are views, which is why the scanned text must
 * stay alive until the copying is done; the finished record owns its strings.
 */
#include "protocol/record_converters.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

#include "model/keys.h"
#include "platform/base/numbers.h"
#include "protocol/base64.h"
#include "protocol/key_value.h"
#include "protocol/log_cap.h"
#include "protocol/redact.h"
#include "protocol/typed_error.h"

namespace protocol {

namespace {

// The values of the keys one record kind knows, read in one pass over the pairs without
// building a map; a later pair with the same key wins.
template <size_t N>
class KnownPairs {
 public:
  // Keeps a reference to the key array, not a copy, so the array must outlive this object; the
  // converters pass static constexpr arrays.
  explicit KnownPairs(const std::array<std::string_view, N>& keys) : keys_(keys) {}

  // Compares each key of the text with the known ones in turn, which is cheap for the few keys a
  // kind has. The match is exact, including upper and lower case, and a pair with an unknown key
  // is dropped without an error.
  platform::Error Read(std::string_view dataPart, std::string_view pairSeparator, std::string_view keyValueSeparator) {
    return ScanPairs(dataPart, pairSeparator, keyValueSeparator, [this](std::string_view key, std::string_view value) {
      for (size_t i = 0; i < N; ++i) {
        if (keys_[i] == key) {
          values_[i] = value;
          present_[i] = true;
          // Ends the handling of this pair only; the scan goes on with the next one.
          return;
        }
      }
    });
  }

  // Tells a key that was sent with an empty value from one that was not sent; View gives an empty
  // text for both.
  bool Has(size_t key) const { return present_[key]; }
  std::string_view View(size_t key) const { return values_[key]; }
  std::string Text(size_t key) const { return std::string(values_[key]); }
  // Does not look at whether the parse succeeded: a value that is no number neither fails the
  // record nor logs a warning here.
  int64_t Int(size_t key) const { return platform::ParseInt64(values_[key]).value; }
  // Looks at the first character alone: with first '3', the values "3" and "30" give true, while
  // "03", " 3" and an empty or absent value give false.
  bool Flag(size_t key, char first) const { return !values_[key].empty() && values_[key].front() == first; }

  // Refuses a record of kind whose key field is no key (model/keys.h), or one of whose
  // text fields holds a control character: the API could never address such a record, or
  // would hand out text no terminal can take. The error names the field, never its value
  // (it may be where a password was smuggled in).
  platform::Error CheckFields(std::string_view kind, size_t keyField,
                              std::initializer_list<size_t> textFields = {}) const {
    // An empty fault text means the value is acceptable. The key is tested before the text fields,
    // so with several bad fields the error names the key, otherwise the first bad one in the order
    // the caller listed them.
    if (const std::string_view fault = model::KeyFault(values_[keyField]); !fault.empty()) {
      return Refused(kind, keyField, fault);
    }
    for (size_t field : textFields) {
      if (const std::string_view fault = model::TextFault(values_[field]); !fault.empty()) {
        return Refused(kind, field, fault);
      }
    }
    return {};
  }

 private:
  platform::Error Refused(std::string_view kind, size_t field, std::string_view fault) const {
    return platform::Errorf("invalid field '{}' for {}: {}", keys_[field], kind, fault);
  }

  const std::array<std::string_view, N>& keys_;
  // Starts as empty views, so a key that never appears reads as empty text.
  std::array<std::string_view, N> values_{};
  std::array<bool, N> present_{};
};

}  // namespace

platform::Result<model::User> kvMapToUser(std::string_view dataPart, std::string_view pairSeparator,
                                          std::string_view keyValueSeparator) {
  // The enumerators are positions in kKeys below, so both lists must keep the same order: kPIN is
  // 0 and reads "PIN", kPri is 8 and reads "Pri". Inserting a key in one list only would shift
  // values into the wrong fields.
  enum { kPIN, kName, kPasswd, kCard, kTZ, kStart, kEnd, kGrp, kPri };
  static constexpr std::array<std::string_view, 9> kKeys = {"PIN",           "Name",        "Passwd", "Card", "TZ",
                                                            "StartDatetime", "EndDatetime", "Grp",    "Pri"};
  KnownPairs<kKeys.size()> p(kKeys);
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) return err;
  // Tests the value rather than the presence of the key, so a line without PIN and one with an
  // empty PIN fail alike.
  if (p.View(kPIN).empty()) return platform::Error::New("missing required field 'PIN' for USER");
  // Grp and Pri are left out of the text check because they are stored as numbers, never as text.
  if (platform::Error err = p.CheckFields("USER", kPIN, {kName, kPasswd, kCard, kTZ, kStart, kEnd})) return err;
  model::User u;
  u.PIN = p.Text(kPIN);
  u.Name = p.Text(kName);
  u.Password = p.Text(kPasswd);
  u.Card = p.Text(kCard);
  u.TimeZone = p.Text(kTZ);
  u.StartDatetime = p.Text(kStart);
  u.EndDatetime = p.Text(kEnd);
  u.Group = p.Int(kGrp);
  u.Privilege = p.Int(kPri);
  return u;
}

// Needs both PIN and TMP; one message covers either being absent or empty. The other fields are
// optional.
platform::Result<model::Fingerprint> kvMapToFP(std::string_view dataPart, std::string_view pairSeparator,
                                               std::string_view keyValueSeparator) {
  enum { kPIN, kTMP, kFID, kSize, kValid };
  static constexpr std::array<std::string_view, 5> kKeys = {"PIN", "TMP", "FID", "Size", "Valid"};
  KnownPairs<kKeys.size()> p(kKeys);
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) return err;
  if (p.View(kPIN).empty() || p.View(kTMP).empty()) {
    return platform::Error::New("missing required field 'PIN' or 'TMP' for FP");
  }
  if (platform::Error err = p.CheckFields("FP", kPIN)) return err;
  model::Fingerprint fp;
  fp.PIN = p.Text(kPIN);
  fp.Template = p.Text(kTMP);
  fp.FingerID = p.Int(kFID);
  fp.Size = p.Int(kSize);
  // Duress is not a key of its own here but one value of Valid: "3" sets it, "1" or an absent key
  // leaves it false.
  fp.Duress = p.Flag(kValid, '3');
  return fp;
}

platform::Result<model::Face> kvMapToFace(std::string_view dataPart, std::string_view pairSeparator,
                                          std::string_view keyValueSeparator) {
  enum { kPIN, kTMP, kFID, kSize, kValid };
  // This kind spells SIZE and VALID in capitals, unlike the fingerprint keys. As keys match
  // exactly, a pair named "Size" would be ignored here.
  static constexpr std::array<std::string_view, 5> kKeys = {"PIN", "TMP", "FID", "SIZE", "VALID"};
  constexpr int64_t kDefaultFaceID = 50;
  KnownPairs<kKeys.size()> p(kKeys);
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) return err;
  if (p.View(kPIN).empty() || p.View(kTMP).empty()) {
    return platform::Error::New("missing required field 'PIN' or 'TMP' for FACE");
  }
  if (platform::Error err = p.CheckFields("FACE", kPIN)) return err;
  model::Face face;
  face.PIN = p.Text(kPIN);
  face.Template = p.Text(kTMP);
  // The default applies only when the key was not sent: no FID gives 50, "0" gives 0, and an FID
  // sent with an empty value goes through Int, not to the default.
  face.FaceID = p.Has(kFID) ? p.Int(kFID) : kDefaultFaceID;
  face.Size = p.Int(kSize);
  face.Duress = p.Flag(kValid, '3');
  return face;
}

platform::Result<model::UserPhoto> kvMapToUserPhoto(std::string_view dataPart, std::string_view pairSeparator,
                                                    std::string_view keyValueSeparator) {
  // Content comes before FileName here but after it in kvMapToAttPhoto, so the two key lists are
  // not interchangeable.
  enum { kPIN, kContent, kFileName, kSize };
  static constexpr std::array<std::string_view, 4> kKeys = {"PIN", "Content", "FileName", "Size"};
  KnownPairs<kKeys.size()> p(kKeys);
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) return err;
  if (p.View(kPIN).empty() || p.View(kContent).empty()) {
    return platform::Error::New("missing required field 'PIN' or 'Content' for USERPIC");
  }
  if (platform::Error err = p.CheckFields("USERPIC", kPIN, {kFileName})) return err;
  model::UserPhoto photo;
  photo.PIN = p.Text(kPIN);
  photo.Content = p.Text(kContent);
  photo.FileName = p.Text(kFileName);
  photo.Size = p.Int(kSize);
  return photo;
}

platform::Result<model::AttendancePhoto> kvMapToAttPhoto(std::string_view dataPart, std::string_view pairSeparator,
                                                         std::string_view keyValueSeparator) {
  enum { kPIN, kFileName, kContent, kSize };
  static constexpr std::array<std::string_view, 4> kKeys = {"PIN", "FileName", "Content", "Size"};
  KnownPairs<kKeys.size()> p(kKeys);
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) return err;
  if (p.View(kPIN).empty() || p.View(kContent).empty()) {
    // Made with NewError and kParseError, where the other converters return a plain error for a
    // missing field; keep the kind when changing the text.
    return NewError(kParseError, "missing required field 'PIN' or 'Content' for ATTPHOTO (Base64)");
  }
  if (platform::Error err = p.CheckFields("ATTPHOTO", kPIN, {kFileName})) return err;
  model::AttendancePhoto photo;
  photo.PIN = p.Text(kPIN);
  photo.FileName = p.Text(kFileName);
  photo.Content = p.Text(kContent);
  photo.Size = p.Int(kSize);
  return photo;
}

platform::Result<model::BioData> kvMapToBioData(std::string_view dataPart, std::string_view pairSeparator,
                                                std::string_view keyValueSeparator) {
  // The keys of this kind are in mixed case, "Pin" and "Tmp", so a pair named "PIN" does not fill
  // the required field.
  enum { kPin, kNo, kIndex, kValid, kDuress, kType, kMajorVer, kMinorVer, kFormat, kTmp };
  static constexpr std::array<std::string_view, 10> kKeys = {"Pin",  "No",       "Index",    "Valid",  "Duress",
                                                             "Type", "MajorVer", "MinorVer", "Format", "Tmp"};
  KnownPairs<kKeys.size()> p(kKeys);
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) return err;
  // Checked one by one, so the message tells which of the two is missing; with both missing, Pin
  // is named.
  if (p.View(kPin).empty()) return platform::Error::New("missing required field 'Pin' for BIODATA");
  if (p.View(kTmp).empty()) return platform::Error::New("missing required field 'Tmp' for BIODATA");
  if (platform::Error err = p.CheckFields("BIODATA", kPin)) return err;
  model::BioData bio;
  bio.PIN = p.Text(kPin);
  bio.BioIndex = p.Int(kNo);
  bio.TemplateIndex = p.Int(kIndex);
  // Valid is a plain yes or no here and duress has its own key, unlike the fingerprint and face
  // records, where Valid carries both.
  bio.Validity = p.Flag(kValid, '1');
  bio.DuressFlag = p.Flag(kDuress, '1');
  bio.Type = p.Int(kType);
  bio.MajorVersion = p.Int(kMajorVer);
  bio.MinorVersion = p.Int(kMinorVer);
  bio.Format = p.Int(kFormat);
  bio.Template = p.Text(kTmp);
  // The template is kept twice, as the text that was sent and as decoded bytes. Text that does not
  // decode fails nothing: the record is still returned with its text, TemplateBytes is not
  // assigned, and a warning is written.
  auto bytes = DecodeBase64(bio.Template);
  if (bytes.ok()) {
    bio.TemplateBytes = std::move(bytes.value());
  } else {
    // Goes through LineWarning so that a body full of such templates counts against its cap; the
    // entry carries the PIN and the decoding error, not the template.
    LineWarning().Err(bytes.error()).Str("pin", bio.PIN).Msg("Failed to decode base64 template for BIODATA");
  }
  return bio;
}

platform::Result<model::BioPhoto> kvMapToBioPhoto(std::string_view dataPart, std::string_view pairSeparator,
                                                  std::string_view keyValueSeparator) {
  // No and Index end up in BioIndex and PhotoIndex, two separate numbers of the photo.
  enum { kPIN, kFileName, kContent, kType, kNo, kIndex, kSize };
  static constexpr std::array<std::string_view, 7> kKeys = {"PIN", "FileName", "Content", "Type",
                                                            "No",  "Index",    "Size"};
  KnownPairs<kKeys.size()> p(kKeys);
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) return err;
  if (p.View(kPIN).empty() || p.View(kContent).empty()) {
    return platform::Error::New("missing required field 'PIN' or 'Content' for BIOPHOTO");
  }
  if (platform::Error err = p.CheckFields("BIOPHOTO", kPIN, {kFileName})) return err;
  model::BioPhoto photo;
  photo.PIN = p.Text(kPIN);
  photo.FileName = p.Text(kFileName);
  photo.Content = p.Text(kContent);
  photo.Type = p.Int(kType);
  photo.BioIndex = p.Int(kNo);
  photo.PhotoIndex = p.Int(kIndex);
  photo.Size = p.Int(kSize);
  return photo;
}

platform::Result<model::ErrorLog> kvMapToErrorLog(std::string_view dataPart, std::string_view pairSeparator,
                                                  std::string_view keyValueSeparator) {
  enum { kErrCode, kErrMsg, kDataOrigin, kCmdId, kAdditional };
  static constexpr std::array<std::string_view, 5> kKeys = {"ErrCode", "ErrMsg", "DataOrigin", "CmdId", "Additional"};
  KnownPairs<kKeys.size()> p(kKeys);
  // The scan's error is wrapped with the record kind, which the converters above return unchanged.
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) {
    return platform::Errorf("failed to parse ERRORLOG key-values: {}", err);
  }
  model::ErrorLog log;
  log.ErrorCode = p.Text(kErrCode);
  log.ErrorMessage = p.Text(kErrMsg);
  log.DataOrigin = p.Text(kDataOrigin);
  log.CommandID = p.Text(kCmdId);
  log.Additional = p.Text(kAdditional);
  // No field is required for this kind: a line without an error code is still returned as a
  // record, with a warning as the only sign.
  if (log.ErrorCode.empty()) {
    // The whole line goes into the log entry, since no single field identifies it, and therefore
    // passes through RedactSecrets first.
    LineWarning().Str("dataPart", RedactSecrets(dataPart)).Msg("Missing 'ErrCode' field for ERRORLOG");
  }
  return log;
}

platform::Result<model::IDCard> kvMapToIDCard(std::string_view dataPart, std::string_view pairSeparator,
                                              std::string_view keyValueSeparator) {
  // As above, the order must follow kKeys. Some names differ from the keys they stand for: kFP1 is
  // 12 and reads "FPTemplate1", kFP2 is 13 and reads "FPTemplate2".
  enum {
    kPIN,
    kSNNum,
    kIDNum,
    kDNNum,
    kName,
    kGender,
    kNation,
    kBirthday,
    kValidInfo,
    kAddress,
    kIssuer,
    kPhoto,
    kFP1,
    kFP2
  };
  static constexpr std::array<std::string_view, 14> kKeys = {"PIN",    "SNNum",  "IDNum",       "DNNum",      "Name",
                                                             "Gender", "Nation", "Birthday",    "ValidInfo",  "Address",
                                                             "Issuer", "Photo",  "FPTemplate1", "FPTemplate2"};
  KnownPairs<kKeys.size()> p(kKeys);
  if (platform::Error err = p.Read(dataPart, pairSeparator, keyValueSeparator)) {
    return platform::Errorf("failed to parse IDCARD key-values: {}", err);
  }
  // Every field is plain text and none is required, PIN included: a key that was not sent leaves
  // its field empty, and codes and dates are stored as sent, without being interpreted.
  model::IDCard card;
  card.PIN = p.Text(kPIN);
  card.PhysicalCardSN = p.Text(kSNNum);
  card.CitizenID = p.Text(kIDNum);
  card.ManagementNum = p.Text(kDNNum);
  card.Name = p.Text(kName);
  card.GenderCode = p.Text(kGender);
  card.NationCode = p.Text(kNation);
  card.Birthday = p.Text(kBirthday);
  card.ValidInfo = p.Text(kValidInfo);
  card.Address = p.Text(kAddress);
  card.Issuer = p.Text(kIssuer);
  card.Photo = p.Text(kPhoto);
  card.FPTemplate1 = p.Text(kFP1);
  card.FPTemplate2 = p.Text(kFP2);
  return card;
}

}  // namespace protocol
