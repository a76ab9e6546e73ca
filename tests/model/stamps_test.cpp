/*
 * Checks how a stamp record is rendered and changed: as the fixed map of upload stamps, as one
 * line of text, and through Set, Get and Snapshot. A null record renders like a fresh one in both
 * forms.
 */
#include "model/stamps.h"

#include <gtest/gtest.h>

namespace model {
namespace {

using Lines = std::map<std::string, std::string>;

TEST(Stamps, ConvertReportsTheSixUploadKinds) {
  const Lines allNone = {{"ATTLOGStamp", "None"},  {"OPERLOGStamp", "None"}, {"ATTPHOTOStamp", "None"},
                         {"BIODATAStamp", "None"}, {"IDCARDStamp", "None"},  {"ERRORLOGStamp", "None"}};
  EXPECT_EQ(Convert(Stamps::NewFresh().get()), allNone);
  EXPECT_EQ(Convert(nullptr), allNone);

  // Unreported keys are ignored; 0 reads as None; negative values keep their sign.
  Stamps s(StampMap{{"ATTLOG", 120}, {"OPERLOG", 0}, {"ERRORLOG", -5}, {"USERINFO", 9}, {"FACE", 3}});
  Lines want = allNone;
  want["ATTLOGStamp"] = "120";
  want["ERRORLOGStamp"] = "-5";
  EXPECT_EQ(Convert(&s), want);
}

TEST(Stamps, StringListsNonZeroEntriesInKeyOrder) {
  Stamps s(StampMap{{"OPERLOG", 0}, {"FACE", 7}, {"ATTLOG", 120}});
  EXPECT_EQ(String(&s), "ATTLOG=120, FACE=7");
  EXPECT_EQ(String(Stamps::NewFresh().get()), "{empty}");
  EXPECT_EQ(String(nullptr), "{empty}");
  Stamps empty;
  EXPECT_EQ(String(&empty), "{empty}");
}

TEST(Stamps, SetAddsAndReplacesEntries) {
  auto s = Stamps::NewFresh();
  EXPECT_EQ(s->Snapshot().size(), 11u);
  s->Set("ATTLOG", 5);
  s->Set("NEWKEY", 6);
  EXPECT_EQ(s->Get("ATTLOG"), 5);
  EXPECT_EQ(s->Get("NEWKEY"), 6);
  EXPECT_EQ(s->Get("MISSING"), 0);
  // A fresh record already holds ATTLOG, so of the two Set calls only NEWKEY adds an entry: 11 + 1
  // = 12. Reading MISSING gave 0 and added none.
  EXPECT_EQ(s->Snapshot().size(), 12u);
}

}  // namespace
}  // namespace model
