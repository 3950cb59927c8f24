// The hold decision on its own: one hold state and one whole reading in, the next state and what
// to do out. No link, no window: each boundary is a row.
#include "hold/decision.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/case_names.h"

namespace {

using ::PrintTo;

constexpr std::uint64_t Pos(std::int32_t high, std::uint32_t low) {
  return std::uint64_t{static_cast<std::uint32_t>(high)} << 32 | low;
}
std::uint64_t Get8(const Raw8& bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, 8);
  return v;
}
void Put8(Raw8& bytes, std::uint64_t v) { std::memcpy(bytes, &v, 8); }

constexpr std::int32_t kLat = 0x0040'0000;
constexpr std::int32_t kLon = -0x0123'4567;
constexpr std::uint32_t kLow = 0x1000'0000;

// A parked four-engine aircraft with its parking brake set, levers idle, at kLat/kLon: every
// arming condition holds.
Reading Parked() {
  Reading r{};
  r.onGround = 1;
  r.parkingBrake = 0x7FFF;
  r.engineCount = 4;
  Put8(r.latitude, Pos(kLat, kLow + 1));
  Put8(r.longitude, Pos(kLon, kLow + 1));
  const std::uint8_t heading[4] = {0x34, 0x12, 0x00, 0x40};
  std::memcpy(r.heading, heading, 4);
  return r;
}

// Arming, the last reading one unit away from Parked()'s position.
HoldDecisionState Arming(std::int32_t armTime) {
  HoldDecisionState s{};
  Put8(s.PrevLatitude, Pos(kLat, kLow));
  Put8(s.PrevLongitude, Pos(kLon, kLow));
  s.ArmTime = armTime;
  return s;
}

// Holding at `latitude`/`longitude`, the last reading one unit away from Parked()'s position.
HoldDecisionState Holding(std::uint64_t latitude = Pos(kLat, kLow),
                          std::uint64_t longitude = Pos(kLon, kLow)) {
  HoldDecisionState s = Arming(2200);
  s.Holding = true;
  Put8(s.HeldLatitude, latitude);
  Put8(s.HeldLongitude, longitude);
  const std::uint8_t heading[4] = {1, 2, 3, 4};
  std::memcpy(s.HeldHeading, heading, 4);
  return s;
}

TEST(HoldDecision, FiresWhenTheArmingTimeGoesAbove2000AndWritesWhatItRead) {
  const Reading r = Parked();
  struct Row {
    std::int32_t armTime;
    std::int32_t after;
    bool fires;
  };
  for (const Row& row : {Row{0, 200, false}, Row{1800, 2000, false}, Row{2000, 2200, true}}) {
    SCOPED_TRACE(row.armTime);
    const HoldDecision d = DecideHold(Arming(row.armTime), r);
    EXPECT_EQ(d.next.ArmTime, row.after);
    EXPECT_EQ(d.next.Holding, row.fires);
    EXPECT_EQ(d.action, row.fires ? HoldAction::Write : HoldAction::Nothing);
    EXPECT_EQ(Get8(d.next.PrevLatitude), Get8(r.latitude));
    EXPECT_EQ(Get8(d.next.PrevLongitude), Get8(r.longitude));
    if (row.fires) {
      EXPECT_EQ(Get8(d.next.HeldLatitude), Get8(r.latitude));
      EXPECT_EQ(Get8(d.next.HeldLongitude), Get8(r.longitude));
      EXPECT_EQ(std::memcmp(d.next.HeldHeading, r.heading, 4), 0);
    }
  }
}

// A reading at the last evaluated position is not evaluated, whatever it reports.
TEST(HoldDecision, AnUnchangedPositionDecidesNothing) {
  Reading r = Parked();
  r.parkingBrake = 0;
  r.groundSpeed = INT32_MAX;
  r.engineCount = 2;
  for (const HoldDecisionState& before : {Arming(1000), Holding()}) {
    HoldDecisionState s = before;
    std::memcpy(s.PrevLatitude, r.latitude, 8);
    std::memcpy(s.PrevLongitude, r.longitude, 8);
    const HoldDecision d = DecideHold(s, r);
    EXPECT_EQ(d.action, HoldAction::Nothing);
    EXPECT_EQ(d.next.Holding, s.Holding);
    EXPECT_EQ(d.next.ArmTime, s.ArmTime);
  }
  // Either coordinate changing alone is a change.
  for (int which = 0; which < 2; ++which) {
    HoldDecisionState s = Arming(1000);
    std::memcpy(s.PrevLatitude, r.latitude, 8);
    std::memcpy(s.PrevLongitude, r.longitude, 8);
    (which == 0 ? s.PrevLatitude : s.PrevLongitude)[7] ^= 0x80;
    EXPECT_EQ(DecideHold(s, r).next.ArmTime, 0) << which;
  }
}

TEST(HoldDecision, ReleaseWritesNothingAndKeepsTheHeldValues) {
  Reading r = Parked();
  r.onGround = 0;
  const HoldDecisionState s = Holding();
  const HoldDecision d = DecideHold(s, r);
  EXPECT_EQ(d.action, HoldAction::Release);
  EXPECT_FALSE(d.next.Holding);
  EXPECT_EQ(d.next.ArmTime, 0);
  EXPECT_EQ(Get8(d.next.HeldLatitude), Get8(s.HeldLatitude));
  EXPECT_EQ(Get8(d.next.HeldLongitude), Get8(s.HeldLongitude));
  EXPECT_EQ(std::memcmp(d.next.HeldHeading, s.HeldHeading, 4), 0);
}

// ---- Conditions: the same row decides an arming tick and a holding tick
// --------------------------

struct ConditionRow {
  const char* name;
  void (*edit)(Reading&);
  bool qualifies;
  bool releases;
};

const ConditionRow kConditionRows[] = {
    {"Parked", [](Reading&) {}, true, false},
    {"Speed16383", [](Reading& r) { r.groundSpeed = 16383; }, true, false},
    {"Speed16384", [](Reading& r) { r.groundSpeed = 16384; }, false, false},
    {"Speed16385", [](Reading& r) { r.groundSpeed = 16385; }, false, true},
    {"SpeedMinus16383", [](Reading& r) { r.groundSpeed = -16383; }, true, false},
    {"SpeedMinus16384", [](Reading& r) { r.groundSpeed = -16384; }, false, false},
    {"SpeedMin", [](Reading& r) { r.groundSpeed = INT32_MIN; }, false, false},
    {"Throttle4095", [](Reading& r) { r.throttle[0] = 4095; }, true, false},
    {"Throttle4096", [](Reading& r) { r.throttle[2] = 4096; }, false, false},
    {"Throttle8192", [](Reading& r) { r.throttle[3] = 8192; }, false, false},
    {"Throttle8193", [](Reading& r) { r.throttle[1] = 8193; }, false, true},
    {"ReverseBelowForward",
     [](Reading& r) {
       r.throttle[0] = INT16_MIN;
       r.throttle[3] = 8193;
     },
     false, true},
    {"ParkingBrake7FFE", [](Reading& r) { r.parkingBrake = 0x7FFE; }, false, true},
    {"ParkingBrakeFFFF", [](Reading& r) { r.parkingBrake = 0xFFFF; }, false, true},
    {"WheelBrakes1FFF",
     [](Reading& r) {
       r.parkingBrake = 0;
       r.brake1 = r.brake2 = 0x1FFF;
     },
     false, true},
    {"WheelBrake2At2000",
     [](Reading& r) {
       r.parkingBrake = 0;
       r.brake2 = 0x2000;
     },
     true, false},
    {"WheelBrake1AtFFFF",
     [](Reading& r) {
       r.parkingBrake = 0;
       r.brake1 = 0xFFFF;
     },
     true, false},
    {"OnGround0", [](Reading& r) { r.onGround = 0; }, false, true},
    {"OnGround0101", [](Reading& r) { r.onGround = 0x0101; }, false, true},
    // The engine-count guard: a lever counts only for an engine the reading says is there.
    {"Count1Lever2Forward",
     [](Reading& r) {
       r.engineCount = 1;
       r.throttle[1] = INT16_MAX;
     },
     true, false},
    {"Count0Lever1Forward",
     [](Reading& r) {
       r.engineCount = 0;
       r.throttle[0] = 8193;
     },
     false, true},
    {"CountNegativeLever2Forward",
     [](Reading& r) {
       r.engineCount = -1;
       r.throttle[1] = INT16_MAX;
     },
     true, false},
    {"Count2Lever2Forward",
     [](Reading& r) {
       r.engineCount = 2;
       r.throttle[1] = 8193;
     },
     false, true},
    {"Count3Lever4Forward",
     [](Reading& r) {
       r.engineCount = 3;
       r.throttle[3] = INT16_MAX;
     },
     true, false},
    {"Count7Lever4Forward",
     [](Reading& r) {
       r.engineCount = 7;
       r.throttle[3] = 8193;
     },
     false, true},
};

class DecisionCondition : public ::testing::TestWithParam<ConditionRow> {};

TEST_P(DecisionCondition, Arming) {
  const ConditionRow& c = GetParam();
  Reading r = Parked();
  c.edit(r);
  const HoldDecision d = DecideHold(Arming(200), r);
  EXPECT_EQ(d.next.ArmTime, c.qualifies ? 400 : 0);
  EXPECT_FALSE(d.next.Holding);
  EXPECT_EQ(d.action, HoldAction::Nothing);
}

TEST_P(DecisionCondition, Holding) {
  const ConditionRow& c = GetParam();
  Reading r = Parked();
  c.edit(r);
  const HoldDecision d = DecideHold(Holding(), r);
  EXPECT_EQ(d.action, c.releases ? HoldAction::Release : HoldAction::Write);
  EXPECT_EQ(d.next.Holding, !c.releases);
  EXPECT_EQ(d.next.ArmTime, c.releases ? 0 : 2200);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecisionCondition, ::testing::ValuesIn(kConditionRows), CaseName);

// ---- Drift: held minus read high halves, 32-bit wrapping
// ------------------------------------------

struct DriftRow {
  const char* name;
  std::int32_t heldLat, lat;
  std::int32_t heldLon, lon;
  bool releases;
};

const DriftRow kDriftRows[] = {
    {"LatPlus2", kLat, kLat - 2, kLon, kLon, false},
    {"LatMinus2", kLat, kLat + 2, kLon, kLon, false},
    {"LatPlus3", kLat, kLat - 3, kLon, kLon, true},
    {"LatMinus3", kLat, kLat + 3, kLon, kLon, true},
    {"LatAcrossTheWrapBy1", INT32_MAX, INT32_MIN, kLon, kLon, false},
    {"LatAcrossTheWrapBy2", INT32_MIN + 1, INT32_MAX, kLon, kLon, false},
    {"LatAcrossTheWrapBy3", INT32_MIN + 1, INT32_MAX - 1, kLon, kLon, true},
    {"LatDifferenceInt32Min", 0, INT32_MIN, kLon, kLon, true},
    {"Lon191", kLat, kLat, kLon, kLon - 191, false},
    {"Lon192", kLat, kLat, kLon, kLon - 192, true},
    {"LonMinus128", kLat, kLat, kLon, kLon + 128, false},
    {"LonMinus129", kLat, kLat, kLon, kLon + 129, true},
    {"LonAcrossTheWrap191", kLat, kLat, INT32_MIN + 95, INT32_MAX - 95, false},
    {"LonAcrossTheWrap192", kLat, kLat, INT32_MIN + 95, INT32_MAX - 96, true},
    {"LonAcrossTheWrapMinus128", kLat, kLat, INT32_MAX - 63, INT32_MIN + 64, false},
    {"LonAcrossTheWrapMinus129", kLat, kLat, INT32_MAX - 63, INT32_MIN + 65, true},
    {"LonDifferenceInt32Min", kLat, kLat, 0, INT32_MIN, true},
};

class DecisionDrift : public ::testing::TestWithParam<DriftRow> {};

TEST_P(DecisionDrift, ReleasesBeyondTheLimit) {
  const DriftRow& c = GetParam();
  Reading r = Parked();
  // Low halves far apart: only the high halves count.
  Put8(r.latitude, Pos(c.lat, 0xFFFF'FFFF));
  Put8(r.longitude, Pos(c.lon, 0xFFFF'FFFF));
  const HoldDecision d = DecideHold(Holding(Pos(c.heldLat, 0), Pos(c.heldLon, 0)), r);
  EXPECT_EQ(d.action, c.releases ? HoldAction::Release : HoldAction::Write);
  EXPECT_EQ(d.next.Holding, !c.releases);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecisionDrift, ::testing::ValuesIn(kDriftRows), CaseName);

}  // namespace
