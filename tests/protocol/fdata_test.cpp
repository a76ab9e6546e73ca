/*
 * Checks how ParseFDataPayload takes apart an upload body: lines of key=value text, one NUL, then
 * the photo bytes. The successful cases look at the returned metadata and binary part, and at the
 * entries left in codecLog, which the CodecLogTest fixture swaps in for each test. The failing
 * cases run from a table through FDataErrors with the full error text, so the table also fixes
 * which check speaks first when a body has several faults.
 */
#include "protocol/fdata.h"

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "protocol/log_cap.h"
#include "protocol/typed_error.h"

namespace protocol {
namespace {

using namespace std::string_literals;

// Ends in a line feed but without the NUL, so a test can choose what follows; size=3 fits only a
// three-byte photo.
const std::string kMeta = "PIN=1\nSN=X\nsize=3\nCMD=uploadphoto\n";

// Inside namespace protocol a bare testing:: finds protocol::testing, the home of CodecLogTest;
// GoogleTest's own names need the leading ::.
class FDataTest : public testing::CodecLogTest {};

TEST_F(FDataTest, SplitsMetadataAndPhotoAtTheFirstNul) {
  // The s suffix keeps the NULs, where a plain literal would end at the first one. The photo holds
  // a NUL of its own, which must stay data.
  const std::string body = kMeta + "\0"s + "a\0c"s;
  auto r = ParseFDataPayload(body);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r.value().metadata,
            (std::map<std::string, std::string>{{"PIN", "1"}, {"SN", "X"}, {"size", "3"}, {"CMD", "uploadphoto"}}));
  EXPECT_EQ(r.value().binaryData, "a\0c"s);
  // The photo is a view into body, not a copy: it starts after kMeta's 34 bytes and the NUL, at
  // offset 35. The body must therefore outlive the parsed result.
  EXPECT_EQ(r.value().binaryData.data(), body.data() + kMeta.size() + 1);
  auto logged = codecLog->WithMessage("Successfully parsed fdata payload");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Field("binary_size"), "3");
}

TEST_F(FDataTest, MetadataLinesAreForgiving) {
  const std::string body = "\r\n  PIN =1\r\nnoequals\nSN=X\n=empty\nsize=2\nCMD=x\nCMD=uploadphoto\nextra= v \0ab"s;
  auto r = ParseFDataPayload(body);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r.value().metadata.at("PIN"), "1");
  EXPECT_EQ(r.value().metadata.at("CMD"), "uploadphoto");  // the later key wins
  EXPECT_EQ(r.value().metadata.at("extra"), " v");         // value untrimmed after "=" (line end trimmed)
  auto skipped = codecLog->WithMessage("Skipping malformed metadata line in fdata payload");
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].Field("line"), "noequals");
  EXPECT_EQ(skipped[0].Field("lineNumber"), "3");
  EXPECT_EQ(skipped[1].Field("lineNumber"), "5");
}

// A hostile metadata block: many malformed lines and many distinct keys cost a dozen log
// entries and a bounded map; the required keys are found after them all.
TEST_F(FDataTest, HostileMetadataStaysBounded) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "junk" + std::to_string(i) + "\n";
  for (int i = 0; i < 5000; ++i) body += "k" + std::to_string(i) + "=v\n";
  body += "PIN=1\nSN=X\nsize=2\nCMD=uploadphoto\n";
  body += "\0ab"s;
  auto r = ParseFDataPayload(body);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  // The k keys fill the map up to the limit, yet the four required keys read after them are still
  // let in, hence the + 4.
  EXPECT_EQ(r.value().metadata.size(), kMaxFDataMetadataKeys + 4);
  EXPECT_EQ(r.value().metadata.at("PIN"), "1");
  EXPECT_EQ(codecLog->Count("Skipping malformed metadata line in fdata payload"), RepeatLogCap::kLimit);
  auto more = codecLog->WithMessage("Further malformed metadata lines in fdata payload not logged");
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].Field("omitted"), std::to_string(5000 - RepeatLogCap::kLimit));
  auto dropped = codecLog->WithMessage("Dropped fdata metadata keys beyond the limit");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].Field("omitted"), std::to_string(5000 - kMaxFDataMetadataKeys));
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct BadCase {
  const char* name;
  std::string body;
  std::string err;
};

class FDataErrors : public testing::CodecLogTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(FDataErrors, FailWithATypedParseError) {
  auto r = ParseFDataPayload(GetParam().body);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), GetParam().err);
  ASSERT_NE(r.error().As<TypedError>(), nullptr);
}

// In "\0abc" the escape ends at the a; a photo beginning with a digit from 0 to 7 would be
// swallowed into it. A size of -3 is read as a number and fails the comparison, while ' 3' and the
// twenty nines fail as numbers. Only the key is trimmed, so "size = 3" leaves a space in the
// value.
INSTANTIATE_TEST_SUITE_P(
    Bodies, FDataErrors,
    ::testing::Values(
        BadCase{"noNul", kMeta + "abc",
                "PARSE_ERROR: fdata payload missing null terminator separating metadata and binary data"},
        BadCase{"sizeMismatch", "PIN=1\nSN=X\nsize=4\nCMD=uploadphoto\n\0abc"s,
                "PARSE_ERROR: fdata size mismatch: metadata size=4, actual binary data size=3"},
        BadCase{"negativeSize", "PIN=1\nSN=X\nsize=-3\nCMD=uploadphoto\n\0abc"s,
                "PARSE_ERROR: fdata size mismatch: metadata size=-3, actual binary data size=3"},
        BadCase{"spacedSize", "PIN=1\nSN=X\nsize = 3\nCMD=uploadphoto\n\0abc"s,
                "PARSE_ERROR: invalid 'size' value in fdata metadata: ' 3'"},
        BadCase{"hugeSize", "PIN=1\nSN=X\nsize=99999999999999999999\nCMD=uploadphoto\n\0abc"s,
                "PARSE_ERROR: invalid 'size' value in fdata metadata: '99999999999999999999'"},
        BadCase{"wrongCmd", "PIN=1\nSN=X\nsize=3\nCMD=uploaduserpic\n\0abc"s,
                "PARSE_ERROR: unexpected CMD value in fdata metadata: expected 'uploadphoto', got 'uploaduserpic'"},
        BadCase{"cmdCheckedBeforeSize", "PIN=1\nSN=X\nsize=x\nCMD=other\n\0abc"s,
                "PARSE_ERROR: unexpected CMD value in fdata metadata: expected 'uploadphoto', got 'other'"},
        BadCase{"missingPinFirst", "size=3\n\0abc"s, "PARSE_ERROR: fdata metadata missing required key: PIN"},
        BadCase{"pinWithSlash", "PIN=a/b\nSN=X\nsize=3\nCMD=uploadphoto\n\0abc"s,
                "PARSE_ERROR: invalid 'PIN' value in fdata metadata: must not be empty, \".\" or \"..\", nor "
                "contain \"/\""},
        BadCase{"pinWithSpace", "PIN=1 Passwd=x\nSN=X\nsize=3\nCMD=uploadphoto\n\0abc"s,
                "PARSE_ERROR: invalid 'PIN' value in fdata metadata: must not contain spaces"},
        BadCase{"missingSn", "PIN=1\nsize=3\nCMD=uploadphoto\n\0abc"s,
                "PARSE_ERROR: fdata metadata missing required key: SN"},
        BadCase{"keysAreCaseSensitive", "PIN=1\nSN=X\nSize=3\nCMD=uploadphoto\n\0abc"s,
                "PARSE_ERROR: fdata metadata missing required key: size"},
        BadCase{"longMetadataLine", std::string(70000, 'm') + "\0x"s,
                "PARSE_ERROR: error scanning fdata metadata: bufio.Scanner: token too long"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace protocol
