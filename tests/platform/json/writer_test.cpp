/*
 * Checks a streaming JSON writer by comparing its exact output. Calls append to a string owned by
 * the caller, in document order, and the writer itself decides where commas go. With SetFlush the
 * text leaves in chunks through a sink instead, and Finish hands over the remainder. An error from
 * the sink stays with the writer and stops further output.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::json {
namespace {

// Runs f on a fresh writer without a sink. Finish is not called, so the complete text has to be in
// the string as soon as f returns.
template <class F>
std::string Write(F&& f) {
  std::string out;
  Writer w(out);
  f(w);
  return out;
}

TEST(JSONWriter, PlacesCommasAcrossNestedValues) {
  std::string got = Write([](Writer& w) {
    w.BeginObject();
    w.Key("a");
    w.BeginArray();
    w.Int(1);
    w.BeginObject();
    w.EndObject();
    w.BeginArray();
    w.EndArray();
    // The comma before this null depends on the state of the outer array, which must be back in
    // force after the inner array has closed.
    w.Null();
    w.EndArray();
    w.Key("b");
    w.Bool(true);
    w.Key("c");
    // Raw copies ready JSON unchanged but has to count as a value, otherwise the key "d" would
    // follow without a comma.
    w.Raw(R"({"x":1})");
    w.Key("d");
    // 18446744073709551615 does not fit into int64_t, so it needs Uint; Int covers the negative
    // end below.
    w.Uint(std::numeric_limits<uint64_t>::max());
    w.Key("e");
    w.Int(std::numeric_limits<int64_t>::min());
    w.EndObject();
  });
  EXPECT_EQ(got, R"({"a":[1,{},[],null],"b":true,"c":{"x":1},"d":18446744073709551615,"e":-9223372036854775808})");
}

TEST(JSONWriter, EscapesTextHTMLSafeAndRepairsUTF8) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
      {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // valid UTF-8 stays as is
      {"bad\xFF" "end", R"("bad\ufffdend")"},
      {"cut\xC3", R"("cut\ufffd")"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", R"("line\u2028sep\u2029")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write([&](Writer& w) { w.String(c.in); }), c.want) << c.in;
  }
  // Keys are escaped the same way.
  EXPECT_EQ(Write([](Writer& w) {
              w.BeginObject();
              w.Key("<k>");
              w.Int(1);
              w.EndObject();
            }),
            R"({"\u003ck\u003e":1})");
}

TEST(JSONWriter, WritesFloatsInShortestRoundTripForm) {
  struct Case {
    double in;
    std::string want;
  };
  // Magnitudes from 1e-6 up to but not including 1e21 are written as plain decimals, others with
  // an exponent: 1e-6 gives 0.000001, while 9.99999e-7 keeps its exponent. Exponents are not
  // padded (1e-7, not 1e-07), and minus zero keeps its sign. JSON has no NaN or infinity, so they
  // turn into null.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {36.5, "36.5"},
      {97.7, "97.7"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-123.456, "-123.456"},
      {1, "1"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {9.99999e-7, "9.99999e-7"},
      {1e-7, "1e-7"},
      {-2.5e-7, "-2.5e-7"},
      {1.5e-10, "1.5e-10"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {123456789012345678901.0, "123456789012345680000"},  // shortest digits, then zeros
      {1e21, "1e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write([&](Writer& w) { w.Double(c.in); }), c.want) << c.want;
  }
}

TEST(JSONWriter, WritesTimesInRFC3339) {
  struct Case {
    platform::Time in;
    std::string want;
  };
  // 1740824100 seconds are 10:15:00 UTC. 120000000 nanoseconds shorten to .12, without trailing
  // zeros, and an offset of 3600 seconds shows the same instant as 11:15 with +01:00. A default
  // Time is the first instant of year 1.
  const Case cases[] = {
      {platform::Time{}, R"("0001-01-01T00:00:00Z")"},
      {platform::Time::FromUnix(1740824100), R"("2025-03-01T10:15:00Z")"},
      {platform::Time::FromUnix(1740824100, 120000000), R"("2025-03-01T10:15:00.12Z")"},
      {platform::Time::FromUnix(1740824100, 0, 3600), R"("2025-03-01T11:15:00+01:00")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write([&](Writer& w) { w.Time(c.in); }), c.want);
  }
}

TEST(JSONWriter, OmitsEmptyFieldsOnlyWhenAsked) {
  auto fields = [](Writer& w, Omit omit) {
    w.BeginObject();
    w.StringField("s", "", omit);
    w.IntField("i", 0, omit);
    w.DoubleField("d", 0, omit);
    w.BoolField("b", false, omit);
    // The time is written without an Omit argument and so appears in both results. When the fields
    // before it are left out, it must come first without a leading comma.
    w.TimeField("t", platform::Time{});
    w.EndObject();
  };
  EXPECT_EQ(Write([&](Writer& w) { fields(w, Omit::kNever); }),
            R"({"s":"","i":0,"d":0,"b":false,"t":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(Write([&](Writer& w) { fields(w, Omit::kWhenEmpty); }), R"({"t":"0001-01-01T00:00:00Z"})");
}

TEST(JSONWriter, WritesMapKeysInAscendingByteOrder) {
  const std::unordered_map<std::string, std::string> unordered = {
      {"b", "1"}, {"B", "2"}, {"a", "3"}, {"\xC3\xA9", "4"}, {"~", "5"}, {"", "6"}};
  // Bytes compare as unsigned values: B (0x42) precedes a (0x61), and 0xC3 comes after ~ (0x7E),
  // where a signed comparison would put it first. The hex escapes need an ordinary literal, since
  // a raw string would not translate them.
  const std::string want = "{\"\":\"6\",\"B\":\"2\",\"a\":\"3\",\"b\":\"1\",\"~\":\"5\",\"\xC3\xA9\":\"4\"}";
  EXPECT_EQ(Write([&](Writer& w) { w.StringMap(unordered); }), want);
  const std::map<std::string, std::string> ordered(unordered.begin(), unordered.end());
  EXPECT_EQ(Write([&](Writer& w) { w.StringMap(ordered); }), want);
  EXPECT_EQ(Write([](Writer& w) { w.StringMap(std::map<std::string, std::string>{}); }), "{}");
}

// A document written in chunks: the chunks joined are the whole document, and every chunk
// but the last has reached the chunk size.
TEST(JSONWriter, HandsOutChunksThatJoinToTheDocument) {
  auto document = [](Writer& w) {
    w.BeginArray();
    for (int i = 0; i < 1000; ++i) {
      w.BeginObject();
      w.StringField("pin", std::to_string(i));
      w.EndObject();
    }
    w.EndArray();
  };
  // The document has 13891 bytes: 10 for the frame of each object, 2890 digits, 999 commas and 2
  // brackets. Chunks of 256 to 511 bytes therefore number at least 28, well above the 10 required
  // below.
  const std::string whole = Write(document);

  std::string buf;
  std::vector<std::string> chunks;
  Writer w(buf);
  w.SetFlush(256, [&chunks](std::string& chunk) {
    // The sink gets the string by reference and moves the text out. The writer then has to
    // continue from an empty buffer, or the joined chunks would repeat text.
    chunks.push_back(std::move(chunk));
    return Error();
  });
  document(w);
  // The last piece may be shorter than 256 bytes and reaches the sink through Finish; without this
  // call it would stay in buf.
  ASSERT_TRUE(w.Finish().ok());
  EXPECT_TRUE(buf.empty());
  ASSERT_GT(chunks.size(), 10u);
  std::string joined;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i + 1 < chunks.size()) {
      EXPECT_GE(chunks[i].size(), 256u);
    }
    EXPECT_LT(chunks[i].size(), 512u);
    joined += chunks[i];
  }
  EXPECT_EQ(joined, whole);
}

TEST(JSONWriter, StopsOutputAfterTheSinkFails) {
  std::string buf;
  int calls = 0;
  Writer w(buf);
  // The bracket and the first quoted text already make 22 bytes, past the flush size of 16, so the
  // sink fails early and thousands of writes follow on a failed writer.
  w.SetFlush(16, [&calls](std::string&) {
    ++calls;
    return Error::New("connection closed");
  });
  w.BeginArray();
  for (int i = 0; i < 10000; ++i) w.String("a long enough value");
  w.EndArray();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(w.Err().Text(), "connection closed");
  EXPECT_LT(buf.size(), 64u);  // nothing piles up after the failure
  // A caller may write a whole document without looking at errors and ask once at the end: Finish
  // repeats the first error and does not call the sink again.
  EXPECT_EQ(w.Finish().Text(), "connection closed");
  EXPECT_EQ(calls, 1);
}

TEST(JSONWriter, FinishWithoutSinkLeavesTheDocumentInPlace) {
  std::string out;
  Writer w(out);
  w.StringArray(std::vector<std::string>{"a", "b"});
  EXPECT_TRUE(w.Finish().ok());
  EXPECT_EQ(out, R"(["a","b"])");
}

// Names written in the program are copied with their quoting ready; they give what Key
// gives for the same name, with and without a comma before them.
TEST(JSONWriter, NamedMembersWriteAsKeys) {
  std::string named, keyed;
  Writer a(named), b(keyed);
  a.BeginObject();
  a.IntField("first", 1);
  a.StringField("second_name-2", "v");
  a.BoolField("x", true);
  a.EndObject();
  b.BeginObject();
  b.Key("first");
  b.Int(1);
  b.Key("second_name-2");
  b.String("v");
  b.Key("x");
  b.Bool(true);
  b.EndObject();
  EXPECT_EQ(named, keyed);
  EXPECT_EQ(named, R"({"first":1,"second_name-2":"v","x":true})");
  // The prepared text holds the quotes and the colon but no comma, since that depends on where the
  // member stands.
  EXPECT_EQ(Name("abc").Member(), R"("abc":)");
}

}  // namespace
}  // namespace platform::json

