// The hold decision on its own: one hold state and one whole reading in, the next state and what
// to do out. No link, no window: each boundary is a row.
#include "hold/decision.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "hold/tick_reads.h"
#include "tests/hold/hold_cases.h"
#include "tests/support/case_names.h"

namespace {

using ::PrintTo;

std::uint64_t Get8(const Raw8& bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, 8);
  return v;
}
void Put8(Raw8& bytes, std::uint64_t v) { std::memcpy(bytes, &v, 8); }

// The simulator's offsets for one reading, as the fake server keeps them.
struct OffsetMemory {
  std::array<std::uint8_t, 0x10000> bytes{};
  template <class T>
  void Set(std::uint32_t offset, T value) {
    std::memcpy(&bytes.at(offset), &value, sizeof value);
  }
};

// The reading of `aircraft` at this position, every field taken from its offset by the tick's own
// list of reads, so a case means here what it means to the whole program.
Reading ReadingOf(const Aircraft& aircraft, std::uint64_t latitude, std::uint64_t longitude) {
  OffsetMemory memory;
  Store(memory, aircraft);
  SetPosition(memory, latitude, longitude);
  Reading r{};
  ForEachTickRead(r, [&memory](const auto& what, auto& field, int) {
    static_assert(sizeof field == std::remove_cvref_t<decltype(what)>::size);
    std::memcpy(&field, &memory.bytes.at(what.offset), sizeof field);
  });
  return r;
}

// A parked four-engine aircraft with its parking brake set, levers idle, one unit on from
// kLat/kLon: every arming condition holds.
Reading Parked(const Aircraft& aircraft = {}) {
  return ReadingOf(aircraft, Pos(kLat, kLow + 1), Pos(kLon, kLow + 1));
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

// ---- Conditions and drift: the rows the whole-program tests run too (hold_cases.h) -------------

class DecisionCondition : public ::testing::TestWithParam<ConditionCase> {
 protected:
  static Reading Edited() {
    Aircraft aircraft;
    GetParam().edit(aircraft);
    return Parked(aircraft);
  }
};

TEST_P(DecisionCondition, Arming) {
  const ConditionCase& c = GetParam();
  const Reading r = Edited();
  const HoldDecision d = DecideHold(Arming(200), r);
  EXPECT_EQ(d.next.ArmTime, c.qualifies ? 400 : 0);
  EXPECT_FALSE(d.next.Holding);
  EXPECT_EQ(d.action, HoldAction::Nothing);
}

TEST_P(DecisionCondition, Holding) {
  const ConditionCase& c = GetParam();
  const Reading r = Edited();
  const HoldDecision d = DecideHold(Holding(), r);
  EXPECT_EQ(d.action, c.releases ? HoldAction::Release : HoldAction::Write);
  EXPECT_EQ(d.next.Holding, !c.releases);
  EXPECT_EQ(d.next.ArmTime, c.releases ? 0 : 2200);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecisionCondition, ::testing::ValuesIn(kConditions), CaseName);

class DecisionDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(DecisionDrift, ReleasesBeyondTheLimit) {
  const DriftCase& c = GetParam();
  const Reading r = ReadingOf(Aircraft{}, c.latitude, c.longitude);
  HoldDecisionState s = Holding(c.heldLatitude, c.heldLongitude);
  Put8(s.PrevLatitude, ~c.latitude);  // whatever the row, a changed position
  const HoldDecision d = DecideHold(s, r);
  EXPECT_EQ(d.action, c.releases ? HoldAction::Release : HoldAction::Write);
  EXPECT_EQ(d.next.Holding, !c.releases);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecisionDrift, ::testing::ValuesIn(kDrifts), CaseName);

}  // namespace
