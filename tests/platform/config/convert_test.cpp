/*
 * Pins how a configuration value becomes a typed field. Values come either as plain text or as
 * scalars resolved by the YAML rules, and both must lead to the same result. Convert writes
 * through its second argument and returns an error that tests as true on failure, so EXPECT_FALSE
 * means success. ToValue goes the other way, turning defaults into values that Convert reads back.
 */
#include "platform/config/convert.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/config/scalar.h"

namespace platform::config {
namespace {

using namespace std::chrono_literals;

// Resolves the text as an unquoted YAML scalar, so "0" arrives as a number and not as text.
Value Yaml(const char* text) { return ResolvePlainScalar(text); }

TEST(ConfigConvert, BooleansFromTextAndYaml) {
  struct Case {
    Value in;
    bool want;
  };
  // Empty text and a null value both mean false.
  const Case cases[] = {
      {Value::Text("true"), true}, {Value::Text("1"), true},  {Value::Text("T"), true},
      {Value::Text("FALSE"), false}, {Value::Text("0"), false}, {Value::Text(""), false},
      {Yaml("True"), true},        {Yaml("0"), false},        {Value(), false},
  };
  for (const Case& c : cases) {
    // Starting from the opposite value shows that Convert really writes the field.
    bool out = !c.want;
    EXPECT_FALSE(Convert(c.in, out)) << c.in.text();
    EXPECT_EQ(out, c.want) << c.in.text();
  }
  bool out = true;
  Error err = Convert(Value::Text("yes"), out);
  EXPECT_EQ(err.Text(), "cannot convert \"yes\" to a boolean");
  EXPECT_TRUE(out) << "a failed conversion leaves the field alone";
}

TEST(ConfigConvert, IntegersAcceptTextAndWholeNumbersOnly) {
  int64_t i = 0;
  EXPECT_FALSE(Convert(Value::Text("8090"), i));
  EXPECT_EQ(i, 8090);
  // "1e3" is written as a float but is a whole number, so it is accepted; 8082.5 below is not.
  EXPECT_FALSE(Convert(Yaml("1e3"), i));
  EXPECT_EQ(i, 1000);
  EXPECT_EQ(Convert(Value::Text("abc"), i).Text(),
            "cannot convert \"abc\" to an integer: parsing \"abc\": invalid syntax");
  EXPECT_EQ(Convert(Yaml("8082.5"), i).Text(), "cannot convert \"8082.5\" to an integer");
  EXPECT_EQ(Convert(Value::MakeList({}), i).Text(), "expected an integer, got a list");
  // Still the value from the last success: none of the three failures touched it.
  EXPECT_EQ(i, 1000);
}

// Text with a leading zero is read as octal: 0644 is 6*64 + 4*8 + 4 = 420. The limit is 32 bits,
// so 4294967296, one above the maximum, fails.
TEST(ConfigConvert, FileModeTakesOctalTextAndRejectsOutOfRange) {
  uint32_t mode = 0;
  EXPECT_FALSE(Convert(Value::Text("0644"), mode));
  EXPECT_EQ(mode, 420u);
  EXPECT_FALSE(Convert(Yaml("420"), mode));
  EXPECT_EQ(mode, 420u);
  EXPECT_EQ(Convert(Value::Text("-1"), mode).Text(), "-1 is outside the range of an unsigned 32-bit integer");
  EXPECT_TRUE(Convert(Value::Text("4294967296"), mode));
}

TEST(ConfigConvert, DurationsWithUnitsOrBareNanoseconds) {
  struct Case {
    Value in;
    Duration want;
  };
  // A number without a unit counts nanoseconds, and empty text is a zero duration. Units add up:
  // 1m0.5s is 60 s + 0.5 s = 60500 ms.
  const Case cases[] = {
      {Value::Text("30s"), 30s},          {Value::Text("1h30m"), 90min}, {Value::Text("250ms"), 250ms},
      {Value::Text("1500"), 1500ns},      {Yaml("1500"), 1500ns},        {Value::Text(""), 0ns},
      {Value::Text("1m0.5s"), 60500ms},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the zero case fails if nothing is written.
    Duration out{-1};
    EXPECT_FALSE(Convert(c.in, out)) << c.in.text();
    EXPECT_EQ(out, c.want) << c.in.text();
  }
  Duration out{};
  Error err = Convert(Value::Text("thirty"), out);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Text().starts_with("cannot convert \"thirty\" to a duration: ")) << err.Text();
}

TEST(ConfigConvert, ListsFromSequencesOrOneCommaSeparatedText) {
  struct Case {
    Value in;
    std::vector<std::string> want;
  };
  // Text is split at commas and nothing is trimmed, so " b" keeps its space and a trailing comma
  // adds an empty entry. Empty text is the exception: it gives an empty list, not a list with one
  // empty entry.
  const Case cases[] = {
      {Value::MakeList({Value::Text("console"), Yaml("5")}), {"console", "5"}},
      {Value::Text("console,file"), {"console", "file"}},
      {Value::Text("a, b"), {"a", " b"}},
      {Value::Text("a,"), {"a", ""}},
      {Value::Text("console"), {"console"}},
      {Value::Text(""), {}},
      {Yaml("42"), {"42"}},
      {Value(), {}},
  };
  for (const Case& c : cases) {
    // The old entries must be replaced, not appended to.
    std::vector<std::string> out = {"left", "over"};
    EXPECT_FALSE(Convert(c.in, out));
    EXPECT_EQ(out, c.want) << c.in.text();
  }
  std::vector<std::string> out;
  // A map is refused both in place of the list and as an entry in it.
  EXPECT_TRUE(Convert(Value::MakeMap({}), out));
  EXPECT_TRUE(Convert(Value::MakeList({Value::MakeMap({})}), out));
}

TEST(ConfigConvert, TextsAndMaps) {
  std::string s;
  EXPECT_FALSE(Convert(Yaml("2.2.14"), s));
  EXPECT_EQ(s, "2.2.14");
  EXPECT_FALSE(Convert(Yaml("0644"), s));
  EXPECT_EQ(s, "0644") << "a number keeps the text it was written as";
  EXPECT_TRUE(Convert(Value::MakeMap({}), s));

  std::optional<Value> m;
  Value map = Value::MakeMap({{"mode", Value::Text("local")}});
  EXPECT_FALSE(Convert(map, m));
  EXPECT_EQ(m, map);
  // A null value succeeds and clears the map set above, whereas text is an error.
  EXPECT_FALSE(Convert(Value(), m));
  EXPECT_FALSE(m.has_value());
  EXPECT_EQ(Convert(Value::Text("x"), m).Text(), "cannot convert \"x\" to a map");
}

// Each target starts out different from its default, so a conversion that writes nothing is
// caught.
TEST(ConfigConvert, DefaultsRoundTrip) {
  bool b = false;
  int64_t i = 0;
  uint32_t u = 0;
  std::string s;
  Duration d{};
  std::vector<std::string> l;
  EXPECT_FALSE(Convert(ToValue(true), b));
  EXPECT_FALSE(Convert(ToValue(int64_t{-5}), i));
  EXPECT_FALSE(Convert(ToValue(uint32_t{420}), u));
  EXPECT_FALSE(Convert(ToValue(std::string("a\tb")), s));
  EXPECT_FALSE(Convert(ToValue(Duration(30s)), d));
  EXPECT_FALSE(Convert(ToValue(std::vector<std::string>{"*"}), l));
  EXPECT_TRUE(b);
  EXPECT_EQ(i, -5);
  EXPECT_EQ(u, 420u);
  EXPECT_EQ(s, "a\tb");
  EXPECT_EQ(d, 30s);
  EXPECT_EQ(l, std::vector<std::string>{"*"});
}

}  // namespace
}  // namespace platform::config
