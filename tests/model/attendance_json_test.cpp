// A punch is written in one piece when its PIN needs no escaping, member by member
// otherwise. Both must give the text of the record's rules, here spelled out with the
// general writer calls, for every kind of value: escaped and long PINs, times with
// fractions, offsets and years outside four digits, integers at their limits, floats of
// every form (and the zero of either sign, which is left out), inside lists as alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/json.h"

namespace model {
namespace {

// The record's rules written out with the writer's general calls (names through Key).
void WriteByTheRules(JSONWriter& w, const AttendanceRecord& r) {
  w.BeginObject();
  w.Key("pin");
  w.String(r.PIN);
  w.Key("dateTime");
  w.Time(r.DateTime);
  w.Key("status");
  w.Int(r.Status);
  w.Key("verify");
  w.Int(r.Verify);
  for (const auto& [key, value] : {std::pair{"workcode", r.Workcode}, std::pair{"reserved1", r.Reserved1},
                                    std::pair{"reserved2", r.Reserved2}}) {
    if (value != 0) {
      w.Key(key);
      w.Int(value);
    }
  }
  if (r.MaskFlag) {
    w.Key("maskFlag");
    w.Bool(true);
  }
  if (r.Temperature != 0) {
    w.Key("temperature");
    w.Double(r.Temperature);
  }
  if (r.ConvTemperature != 0) {
    w.Key("convTemperature");
    w.Double(r.ConvTemperature);
  }
  w.EndObject();
}

std::string ByTheRules(const std::vector<AttendanceRecord>& list) {
  std::string out;
  JSONWriter w(out);
  w.BeginArray();
  for (const AttendanceRecord& r : list) WriteByTheRules(w, r);
  w.EndArray();
  return out;
}

std::vector<AttendanceRecord> Records() {
  const std::vector<std::string> pins = {"",       "7",           "20000",        std::string(64, '9'),
                                         std::string(65, '9'), "a\"b",  "<x>&",         "\xc3\xa9t\xc3\xa9",
                                         "\xff",   "tab\there",   "\xe2\x80\xa8", "back\\slash"};
  const std::vector<platform::Time> times = {
      platform::Time{},
      platform::Time::FromUnix(1767225600),
      platform::Time::FromUnix(1767225600, 123000000),
      platform::Time::FromUnix(1767225600, 1),
      platform::Time::FromUnix(1767225600, 0, 3600 * 5 + 1800),
      platform::Time::FromUnix(1767225600, 500, -3600 * 11),
      platform::Time::FromUnix(253402300800),    // year 10000
      platform::Time::FromUnix(-62167219200 - 86400),  // before year 0
  };
  const std::vector<int64_t> ints = {0, 1, -1, 15, std::numeric_limits<int64_t>::max(),
                                     std::numeric_limits<int64_t>::min()};
  const std::vector<double> reals = {0.0, -0.0, 36.6, -97.7, 1e-7, 1e21, 123456789.125, 5e-324,
                                     std::numeric_limits<double>::infinity(), std::nan("")};
  std::vector<AttendanceRecord> list;
  std::mt19937 rng(5);
  const auto pick = [&rng](const auto& v) { return v[rng() % v.size()]; };
  for (int i = 0; i < 5000; ++i) {
    AttendanceRecord r;
    r.PIN = pick(pins);
    r.DateTime = pick(times);
    r.Status = pick(ints);
    r.Verify = pick(ints);
    r.Workcode = pick(ints);
    r.Reserved1 = pick(ints);
    r.Reserved2 = pick(ints);
    r.MaskFlag = rng() % 2 == 0;
    r.Temperature = pick(reals);
    r.ConvTemperature = pick(reals);
    list.push_back(r);
  }
  return list;
}

TEST(AttendanceJSON, OnePieceAndMemberByMemberWriteTheRecordsRules) {
  const std::vector<AttendanceRecord> list = Records();
  for (const AttendanceRecord& r : list) {
    ASSERT_EQ(ToJSON(r), ByTheRules({r}).substr(1, ByTheRules({r}).size() - 2)) << r.PIN;
  }
  EXPECT_EQ(ToJSON(list), ByTheRules(list));
}

}  // namespace
}  // namespace model
