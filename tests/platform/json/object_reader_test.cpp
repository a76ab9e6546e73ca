/*
 * Pins how a JSON request body becomes typed fields. ParseFirstValue turns text into a boost::json
 * value, and an ObjectReader holds a table of keys tied to variables of the caller, which ReadBody
 * fills from such a text. The table has to be built before ReadBody runs, and the variables must
 * outlive the reader. Failures come back as an Error whose text the tests compare word for word.
 */
#include "platform/json/object_reader.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "platform/json/parse.h"

namespace platform::json {
namespace {

TEST(JSONParse, ReadsTheFirstValueAndIgnoresWhatFollows) {
  const char* bodies[] = {R"({"a":1})", R"(  {"a":1} trailing garbage)", R"({"a":1}{"a":2})",
                          "{\"a\":1}\n[", R"({"a":1}})"};
  for (const char* body : bodies) {
    // In `{"a":1}{"a":2}` the 1 has to survive: parsing stops at the end of the first complete
    // value, so a second object, a stray `}` or an open `[` behind it is not an error.
    Result<boost::json::value> v = ParseFirstValue(body);
    ASSERT_TRUE(v.ok()) << body << ": " << v.error().Text();
    EXPECT_EQ(boost::json::serialize(*v), R"({"a":1})") << body;
  }
}

TEST(JSONParse, RejectsEmptyMalformedAndInvalidUTF8Bodies) {
  // An unquoted key, a trailing comma and a comment are extensions that some parsers accept; here
  // they fail. The byte 0xFF cannot occur in UTF-8, so the otherwise complete string is refused.
  const char* bodies[] = {"", " \n\t", "{", R"({"a":)", "{a:1}", "[1,]", "nul", "\"bad\xFF\"", "// c\n{}"};
  for (const char* body : bodies) {
    EXPECT_FALSE(ParseFirstValue(body).ok()) << body;
  }
  EXPECT_EQ(ParseFirstValue("").error().Text(), "json: empty body");
}

TEST(JSONParse, LimitsNesting) {
  // 64 open arrays pass and 65 fail, which fixes the limit at exactly 64 levels.
  EXPECT_TRUE(ParseFirstValue(std::string(64, '[') + std::string(64, ']')).ok());
  EXPECT_FALSE(ParseFirstValue(std::string(65, '[') + std::string(65, ']')).ok());
}

struct Target {
  std::string name;
  std::string upper;
  int64_t count = -1;
  bool flag = false;
  std::vector<std::string> list;
  std::map<std::string, std::string> map;
  boost::json::value any;
};

// The reader is returned before anything is read and later writes into the fields of t, so t must
// outlive it. The text "Target" is the type name that error texts show.
ObjectReader ReaderFor(Target& t) {
  ObjectReader r("Target");
  r.Text("name", t.name)
      .Text("UPPER", t.upper)
      .Int("count", t.count)
      .Bool("flag", t.flag)
      .Texts("list", t.list)
      .TextMap("map", t.map)
      .Any("options", t.any);
  return r;
}

TEST(JSONObjectReader, FillsFieldsMatchingKeysWithoutRegardToCase) {
  Target t;
  // The entry set beforehand must still be there afterwards: a map from the body is merged into
  // the field and does not replace it.
  t.map = {{"kept", "1"}};
  Error err = ReaderFor(t).ReadBody(
      R"({"NAME":"n","upper":"u","Count":-9223372036854775808,"FLAG":true,"List":["a",null,"c"],)"
      R"("MAP":{"k":"v","z":null},"unknown":{"deep":[1,2]},"Options":{"x":[1,"y"]}})");
  ASSERT_TRUE(err.ok()) << err.Text();
  EXPECT_EQ(t.name, "n");
  EXPECT_EQ(t.upper, "u");
  EXPECT_EQ(t.count, std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(t.flag);
  // A null inside a list becomes an empty text and keeps its place, so the positions of the other
  // elements do not shift.
  EXPECT_EQ(t.list, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(t.map, (std::map<std::string, std::string>{{"kept", "1"}, {"k", "v"}, {"z", ""}}));
  EXPECT_EQ(boost::json::serialize(t.any), R"({"x":[1,"y"]})");
}

TEST(JSONObjectReader, PrefersAnExactKeyMatch) {
  std::string lower, upper;
  ObjectReader r("T");
  r.Text("id", lower).Text("ID", upper);
  ASSERT_TRUE(r.ReadBody(R"({"ID":"exact"})").ok());
  EXPECT_EQ(upper, "exact");
  EXPECT_EQ(lower, "");
  // "Id" equals neither key exactly, so the first one registered without regard to case, "id",
  // takes it. Registering the two in the other order would change the result.
  ASSERT_TRUE(r.ReadBody(R"({"Id":"folded"})").ok());
  EXPECT_EQ(lower, "folded");
}

TEST(JSONObjectReader, NullLeavesFieldsUnchanged) {
  Target t;
  t.name = "before";
  t.count = 7;
  t.list = {"x"};
  ASSERT_TRUE(ReaderFor(t).ReadBody(R"({"name":null,"count":null,"list":null,"map":null,"flag":null})").ok());
  EXPECT_EQ(t.name, "before");
  EXPECT_EQ(t.count, 7);
  EXPECT_EQ(t.list, std::vector<std::string>{"x"});
  // A body that is null as a whole changes nothing either.
  ASSERT_TRUE(ReaderFor(t).ReadBody("null").ok());
  EXPECT_EQ(t.name, "before");
}

TEST(JSONObjectReader, RejectsValuesOfTheWrongType) {
  struct Case {
    const char* body;
    const char* want;  // the error text
  };
  // Numbers are quoted in the message, texts are not. 1e3 is refused although it equals 1000,
  // because its notation makes it a floating-point value, and 9223372036854775808 is one above the
  // int64_t maximum. A wrong element inside a list or map is reported with the element type
  // "text", a wrong container with the container type.
  const Case cases[] = {
      {R"({"name":5})", "json: cannot unmarshal number 5 into field Target.name of type text"},
      {R"({"count":"5"})", "json: cannot unmarshal string into field Target.count of type integer"},
      {R"({"count":1.5})", "json: cannot unmarshal number 1.5 into field Target.count of type integer"},
      {R"({"count":1e3})", "json: cannot unmarshal number 1000 into field Target.count of type integer"},
      {R"({"count":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field Target.count of type integer"},
      {R"({"flag":1})", "json: cannot unmarshal number 1 into field Target.flag of type boolean"},
      {R"({"list":"a"})", "json: cannot unmarshal string into field Target.list of type list of texts"},
      {R"({"list":["a",2]})", "json: cannot unmarshal number 2 into field Target.list of type text"},
      {R"({"map":[]})", "json: cannot unmarshal array into field Target.map of type map of texts"},
      {R"({"map":{"k":true}})", "json: cannot unmarshal bool into field Target.map of type text"},
      {R"([{"name":"x"}])", "json: cannot unmarshal array into a value of type Target"},
      {R"("text")", "json: cannot unmarshal string into a value of type Target"},
  };
  for (const Case& c : cases) {
    Target t;
    EXPECT_EQ(ReaderFor(t).ReadBody(c.body).Text(), c.want) << c.body;
  }
}

TEST(JSONObjectReader, ReportsParseErrorsOfTheBody) {
  Target t;
  EXPECT_FALSE(ReaderFor(t).ReadBody("").ok());
  EXPECT_FALSE(ReaderFor(t).ReadBody(R"({"name":"x")").ok());
  // The name was complete before the missing brace was noticed, yet it is not stored: the body has
  // to parse before a field is touched.
  EXPECT_EQ(t.name, "");
}

}  // namespace
}  // namespace platform::json
