// The poll cycle and the position hold, driven through the whole program: Timer2 ticks on the
// headless window layer, the link talks to an in-process server, and results are read where the
// user or the simulator would see them (the server's offset memory, what each exchange carried,
// the status line, the taskbar title) and in the hold state.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "link/area_format.h"
#include "tests/hold/hold_harness.h"
#include "tests/support/case_names.h"
#include "tests/support/one_tick_bytes.h"

namespace {

using ::PrintTo;  // the cases below live here, where gtest's printer looks for it
using Area::IdRead;
using Area::IdWrite;
using Area::Load32;

class HoldTest : public ::testing::Test {
 protected:
  HoldTest() {
    // The server logs every exchange it answers; Tick() keeps those of the last tick.
    fake.Tamper = [this](std::uint8_t* block) { tickBatches.push_back(ParseBatch(block)); };
    Apply();
    SetPosition(fake, StartLatitude, StartLongitude);
  }

  // Puts `aircraft` into the server's memory.
  void Apply() { Store(fake, aircraft); }
  void Creep() { creep(fake); }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      tickBatches.clear();
      Headless::TickTimers();
    }
  }
  void CreepTick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Creep();
      Tick();
    }
  }
  void Connect() {
    Tick();
    ASSERT_TRUE(HoldState.Connected);
  }
  // Connects and arms on the aircraft as it stands; the hold fires on the 11th creeping tick.
  void Hold() {
    Connect();
    CreepTick(11);
    ASSERT_TRUE(HoldState.Decision.Holding);
  }
  // Connects and fires the hold on exactly this position.
  void HoldAt(std::uint64_t latitude, std::uint64_t longitude) {
    Connect();
    for (std::uint64_t i = 1; i <= 10; ++i) {
      SetPosition(fake, latitude ^ i, longitude ^ i);  // low bits only: the high halves stay
      Tick();
    }
    SetPosition(fake, latitude, longitude);
    Tick();
    ASSERT_TRUE(HoldState.Decision.Holding);
    ASSERT_EQ(Bytes8(HoldState.Decision.HeldLatitude), latitude);
    ASSERT_EQ(Bytes8(HoldState.Decision.HeldLongitude), longitude);
  }

  // Write records of the last tick, in the order they were sent.
  std::vector<Record> Writes() const {
    std::vector<Record> writes;
    for (const Batch& b : tickBatches)
      for (const Record& r : b)
        if (r.id == IdWrite) writes.push_back(r);
    return writes;
  }
  // Offsets read by the last tick, in the order they were queued.
  std::vector<std::uint32_t> Reads() const {
    std::vector<std::uint32_t> reads;
    for (const Batch& b : tickBatches)
      for (const Record& r : b)
        if (r.id == IdRead) reads.push_back(r.offset);
    return reads;
  }

  // The last tick ran one read exchange and then one exchange with exactly the three writes of
  // the held position, and the simulator now stands on it.
  void ExpectWroteBack(std::uint64_t latitude, std::uint64_t longitude, std::uint32_t heading) {
    ASSERT_EQ(tickBatches.size(), 2u);
    const Batch& w = tickBatches[1];
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].id, IdWrite);
    EXPECT_EQ(w[0].offset, 0x0560u);
    EXPECT_EQ(w[0].data, LittleEndian(latitude, 8));
    EXPECT_EQ(w[1].id, IdWrite);
    EXPECT_EQ(w[1].offset, 0x0568u);
    EXPECT_EQ(w[1].data, LittleEndian(longitude, 8));
    EXPECT_EQ(w[2].id, IdWrite);
    EXPECT_EQ(w[2].offset, 0x0580u);
    EXPECT_EQ(w[2].data, LittleEndian(heading, 4));
    EXPECT_EQ(Latitude(fake), latitude);
    EXPECT_EQ(Longitude(fake), longitude);
    EXPECT_EQ(Heading(fake), heading);
  }
  void ExpectWroteBackHeld() {
    ExpectWroteBack(Bytes8(HoldState.Decision.HeldLatitude),
                    Bytes8(HoldState.Decision.HeldLongitude),
                    Bytes4(HoldState.Decision.HeldHeading));
  }
  void ExpectNothingWritten() {
    EXPECT_TRUE(Writes().empty());
    EXPECT_LE(tickBatches.size(), 1u);
  }

  std::string Status() const { return Form1->Label11.Caption(); }
  const std::string& Title() const { return Headless::TaskbarTitle(); }

  FakeServer fake;
  Aircraft aircraft;
  Creeper creep;
  std::vector<Batch> tickBatches;  // exchanges the server answered during the last tick
  Program program{fake};
};

// ---- The link over the program's life -----------------------------------------------------------

TEST_F(HoldTest, FirstTickOpensTheLinkAndReadsNothing) {
  EXPECT_EQ(Status(), "not connect to FS");
  EXPECT_EQ(Title(), "Parkanchor");

  Tick();
  EXPECT_TRUE(HoldState.Connected);
  EXPECT_EQ(Status(), "CONNECTED TO FS");
  EXPECT_EQ(Title(), "Parkanchor connected");
  // Only the handshake went over the link: its two version reads and the client version.
  EXPECT_EQ(fake.Exchanges, 1);
  EXPECT_EQ(Reads(), (std::vector<std::uint32_t>{0x3304, 0x3308}));
  EXPECT_EQ(HoldState.Decision.ArmTime, 0);
  EXPECT_EQ(Bytes8(HoldState.Decision.PrevLatitude), 0u);

  // The next tick reads the aircraft in one exchange; the engine count is still 0 from the start,
  // so only the first throttle is read.
  Tick();
  ASSERT_EQ(tickBatches.size(), 1u);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0x0366, 2}, {0x0BC4, 2}, {0x0BC6, 2}, {0x0BC8, 2}, {0x02B4, 4},
      {0x0560, 8}, {0x0568, 8}, {0x0580, 4}, {0x0AEC, 2}, {0x088C, 2}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
  for (const Record& r : tickBatches[0]) {
    EXPECT_EQ(r.id, IdRead);
    got.emplace_back(r.offset, r.size);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(HoldState.EngineCount, 4);
  EXPECT_EQ(Bytes8(HoldState.Decision.PrevLatitude), StartLatitude);
  EXPECT_EQ(Bytes8(HoldState.Decision.PrevLongitude), StartLongitude);
}

// The tick that fires a hold on a four-engine aircraft, byte for byte against the exchange written
// out by hand (tests/support/one_tick_bytes.h): the reads as queued, the answer to them, and the
// write-back the client makes of that answer.
TEST_F(HoldTest, AFiringTickSendsTheBytesWrittenOutByHand) {
  aircraft.onGround = OneTick::OnGround;
  aircraft.brake1 = OneTick::Brake1;
  aircraft.brake2 = OneTick::Brake2;
  aircraft.parkingBrake = OneTick::ParkingBrake;
  aircraft.groundSpeed = OneTick::GroundSpeed;
  aircraft.engineCount = OneTick::Engines;
  std::copy(std::begin(OneTick::Throttle), std::end(OneTick::Throttle), aircraft.throttle);
  aircraft.heading = OneTick::Heading;
  Apply();
  Connect();
  for (std::uint64_t i = 1; i <= 10; ++i) {
    SetPosition(fake, OneTick::Latitude ^ i, OneTick::Longitude ^ i);
    Tick();
  }
  ASSERT_EQ(HoldState.Decision.ArmTime, 2000);

  std::vector<std::vector<std::uint8_t>> sent;  // each exchange's block before it is served
  fake.OnExchange = [&] { sent.emplace_back(fake.LastBlock(), fake.LastBlock() + 0x8000); };
  // The read is answered with the reply written out by hand, whatever the fake served.
  fake.Tamper = [&](std::uint8_t* block) {
    if (sent.size() == 1) std::copy(std::begin(OneTick::Reply), std::end(OneTick::Reply), block);
  };
  SetPosition(fake, OneTick::Latitude, OneTick::Longitude);
  Tick();
  ASSERT_EQ(sent.size(), 2u);
  const auto start = [](const std::vector<std::uint8_t>& block, std::size_t n) {
    return std::vector<std::uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const auto bytes = [](const auto& array) {
    return std::vector<std::uint8_t>(std::begin(array), std::end(array));
  };
  EXPECT_EQ(start(sent[0], sizeof OneTick::Request), bytes(OneTick::Request));
  EXPECT_EQ(start(sent[1], sizeof OneTick::WriteBack), bytes(OneTick::WriteBack));
  EXPECT_TRUE(HoldState.Decision.Holding);
  EXPECT_EQ(HoldState.EngineCount, OneTick::Engines);
}

TEST_F(HoldTest, FailedOpenIsSilentAndRetriedOnEveryTick) {
  fake.HasWindow = false;
  Tick(5);
  EXPECT_FALSE(HoldState.Connected);
  EXPECT_EQ(fake.SendAttempts, 0);
  EXPECT_EQ(Status(), "not connect to FS");
  EXPECT_EQ(Title(), "Parkanchor");

  // A server that fails the version check: each tick makes a fresh attempt with a new name.
  fake.HasWindow = true;
  fake.BridgeVersion = 0x1998'0004;
  Tick();
  EXPECT_EQ(MappingCounter, 1u);
  Tick();
  EXPECT_EQ(MappingCounter, 2u);
  EXPECT_FALSE(HoldState.Connected);
  EXPECT_EQ(fake.LiveViews(), 0);
  EXPECT_EQ(Status(), "not connect to FS");
  EXPECT_EQ(Title(), "Parkanchor");

  fake.BridgeVersion = 0x1998'0005;
  Tick();
  EXPECT_TRUE(HoldState.Connected);
  EXPECT_EQ(MappingCounter, 3u);
  EXPECT_EQ(Status(), "CONNECTED TO FS");
  EXPECT_EQ(Title(), "Parkanchor connected");
}

TEST_F(HoldTest, FailedReadExchangeClosesTheLinkAndTheNextTickReopensIt) {
  Connect();
  CreepTick(2);
  fake.FailSends = 9;  // every attempt of one exchange
  Creep();
  Tick();
  EXPECT_FALSE(HoldState.Connected);
  EXPECT_TRUE(tickBatches.empty());
  EXPECT_EQ(Status(), "disconnected from FS");
  EXPECT_EQ(Title(), "Parkanchor disconnect");
  EXPECT_EQ(Form1->LinkView, nullptr);
  EXPECT_EQ(fake.LiveAtoms(), 0);
  EXPECT_EQ(fake.LiveViews(), 0);
  EXPECT_EQ(fake.LiveMappings(), 0);

  Tick();
  EXPECT_TRUE(HoldState.Connected);
  EXPECT_EQ(MappingCounter, 2u);
  EXPECT_EQ(Status(), "CONNECTED TO FS");
  EXPECT_EQ(Title(), "Parkanchor connected");
  EXPECT_EQ(Reads(), (std::vector<std::uint32_t>{0x3304, 0x3308}))
      << "no reads on the reopening tick";
}

TEST_F(HoldTest, WhileTheServerStaysAwayTheStatusStaysDisconnected) {
  Connect();
  fake.FailSends = -1;
  Tick(6);  // the loss, then five failed reopenings
  EXPECT_FALSE(HoldState.Connected);
  EXPECT_EQ(Status(), "disconnected from FS");
  EXPECT_EQ(Title(), "Parkanchor disconnect");
  EXPECT_EQ(fake.LiveViews(), 0) << "each failed reopening releases what it made";

  fake.FailSends = 0;
  Tick();
  EXPECT_EQ(Status(), "CONNECTED TO FS");
  EXPECT_EQ(Title(), "Parkanchor connected");
}

TEST_F(HoldTest, HoldSurvivesALostAndRegainedLink) {
  Hold();
  const std::uint64_t heldLat = Bytes8(HoldState.Decision.HeldLatitude);
  const std::uint64_t heldLon = Bytes8(HoldState.Decision.HeldLongitude);
  const std::uint32_t heldHeading = Bytes4(HoldState.Decision.HeldHeading);

  fake.FailSends = -1;
  Creep();
  Tick(3);  // lost, then two ticks on which it cannot be reopened
  EXPECT_FALSE(HoldState.Connected);
  EXPECT_TRUE(HoldState.Decision.Holding);
  EXPECT_EQ(HoldState.Decision.ArmTime, 2200);
  EXPECT_EQ(Bytes8(HoldState.Decision.HeldLatitude), heldLat);
  EXPECT_NE(Latitude(fake), heldLat) << "nothing written while the link is down";

  fake.FailSends = 0;
  aircraft.heading = 0x1111'2222;  // the simulator turned the aircraft meanwhile
  Apply();
  Tick();
  EXPECT_TRUE(HoldState.Connected);
  EXPECT_EQ(Reads(), (std::vector<std::uint32_t>{0x3304, 0x3308})) << "only the handshake";
  EXPECT_NE(Latitude(fake), heldLat);

  // The first evaluated tick after the return writes the held values, and the engine count of the
  // last good exchange (4) still decides which throttles are read.
  Creep();
  Tick();
  EXPECT_EQ(Reads().size(), 13u);
  EXPECT_TRUE(HoldState.Decision.Holding);
  ExpectWroteBack(heldLat, heldLon, heldHeading);
}

TEST_F(HoldTest, ArmingRunAndLastPositionOutliveALostLink) {
  Connect();
  CreepTick(3);
  EXPECT_EQ(HoldState.Decision.ArmTime, 600);
  fake.FailSends = 9;
  Tick();  // lost
  Tick();  // reopened
  ASSERT_TRUE(HoldState.Connected);
  // The aircraft has not moved since the last reading before the loss: not an evaluated tick.
  Tick();
  EXPECT_EQ(HoldState.Decision.ArmTime, 600);

  CreepTick(7);
  EXPECT_EQ(HoldState.Decision.ArmTime, 2000);
  EXPECT_FALSE(HoldState.Decision.Holding);
  CreepTick();
  EXPECT_TRUE(HoldState.Decision.Holding);
}

TEST_F(HoldTest, FailedWriteBackIsIgnored) {
  Hold();
  // Let this tick's read exchange through, then fail every attempt of the write-back.
  bool armed = true;
  fake.OnExchange = [&] {
    if (armed) fake.FailSends = 9;
    armed = false;
  };
  Creep();
  const std::uint64_t crept = Latitude(fake);
  const int attempts = fake.SendAttempts;
  Tick();
  EXPECT_EQ(fake.SendAttempts, attempts + 1 + 9);
  EXPECT_EQ(Latitude(fake), crept) << "the write-back did not land";
  EXPECT_TRUE(HoldState.Connected);
  EXPECT_TRUE(HoldState.Decision.Holding);
  EXPECT_NE(Form1->LinkView, nullptr);
  EXPECT_EQ(Status(), "CONNECTED TO FS");
  EXPECT_EQ(Title(), "Parkanchor connected");

  CreepTick();
  ExpectWroteBackHeld();
}

// ---- Arming ------------------------------------------------------------------------------------

TEST_F(HoldTest, FiresOnTheEleventhQualifyingTickAndWritesBackOnThatTick) {
  Connect();
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    CreepTick();
    EXPECT_EQ(HoldState.Decision.ArmTime, 200 * i);
    EXPECT_FALSE(HoldState.Decision.Holding);
    ExpectNothingWritten();
  }
  Creep();
  const std::uint64_t lat = Latitude(fake);
  const std::uint64_t lon = Longitude(fake);
  Tick();
  EXPECT_TRUE(HoldState.Decision.Holding);
  EXPECT_EQ(HoldState.Decision.ArmTime, 2200);
  EXPECT_EQ(Bytes8(HoldState.Decision.HeldLatitude), lat);
  EXPECT_EQ(Bytes8(HoldState.Decision.HeldLongitude), lon);
  EXPECT_EQ(Bytes4(HoldState.Decision.HeldHeading), aircraft.heading);
  ExpectWroteBack(lat, lon, aircraft.heading);

  // From then on every evaluated tick puts the aircraft back, heading included.
  aircraft.heading = 0x7777'0001;
  Apply();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    CreepTick();
    EXPECT_TRUE(HoldState.Decision.Holding);
    EXPECT_EQ(HoldState.Decision.ArmTime, 2200);
    ExpectWroteBack(lat, lon, 0x4000'1234);
  }
}

TEST_F(HoldTest, UnchangedPositionTicksNeitherCountNorBreakTheRun) {
  Connect();
  CreepTick(4);
  ASSERT_EQ(HoldState.Decision.ArmTime, 800);
  // While the position stands still even a non-qualifying aircraft is not looked at.
  aircraft.parkingBrake = 0;
  aircraft.groundSpeed = 0x10000;
  Apply();
  Tick(3);
  EXPECT_EQ(HoldState.Decision.ArmTime, 800);
  EXPECT_EQ(tickBatches.size(), 1u);

  aircraft = Aircraft{};
  Apply();
  CreepTick(6);
  EXPECT_EQ(HoldState.Decision.ArmTime, 2000);
  EXPECT_FALSE(HoldState.Decision.Holding);
  CreepTick();
  EXPECT_TRUE(HoldState.Decision.Holding);
}

TEST_F(HoldTest, OneNonQualifyingTickRestartsTheRun) {
  Connect();
  CreepTick(10);
  ASSERT_EQ(HoldState.Decision.ArmTime, 2000);
  aircraft.groundSpeed = 0x4000;
  Apply();
  CreepTick();
  EXPECT_EQ(HoldState.Decision.ArmTime, 0);
  EXPECT_FALSE(HoldState.Decision.Holding);

  aircraft = Aircraft{};
  Apply();
  CreepTick(10);
  EXPECT_FALSE(HoldState.Decision.Holding);
  CreepTick();
  EXPECT_TRUE(HoldState.Decision.Holding);
}

TEST_F(HoldTest, EitherCoordinateChangingAloneMakesAnEvaluatedTick) {
  Connect();
  for (std::uint64_t i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    // Odd ticks move only the longitude, even ticks only the latitude.
    if (i % 2 == 1)
      SetPosition(fake, Latitude(fake), Longitude(fake) + 1);
    else
      SetPosition(fake, Latitude(fake) + 1, Longitude(fake));
    Tick();
    EXPECT_EQ(HoldState.Decision.ArmTime, 200 * static_cast<int>(i));
  }
  SetPosition(fake, Latitude(fake), Longitude(fake) + 1);
  Tick();
  EXPECT_TRUE(HoldState.Decision.Holding);
}

// Every byte of both coordinates takes part in the comparison, the high half's included: each of
// these ticks changes a single byte of one coordinate and leaves the other as it was, and only if
// all of them are evaluated does the hold fire on the last.
TEST_F(HoldTest, AChangeInOneHighByteOfOneCoordinateMakesAnEvaluatedTick) {
  struct Step {
    bool latitude;  // which coordinate changes; the other stays
    int byte;       // 7: the most significant
  };
  const Step steps[] = {{true, 7},  {false, 7}, {true, 6},  {false, 6}, {true, 5},
                        {false, 5}, {true, 4},  {false, 4}, {true, 7},  {false, 7}};
  Connect();
  Tick();  // the first reading differs from the zero position of the start: evaluated
  ASSERT_EQ(HoldState.Decision.ArmTime, 200);
  int n = 0;
  for (const Step& step : steps) {
    ++n;
    SCOPED_TRACE(::testing::Message()
                 << "step " << n << (step.latitude ? " latitude" : " longitude") << " byte "
                 << step.byte);
    const std::uint64_t flip = std::uint64_t{1} << (8 * step.byte);
    const std::uint64_t lat = Latitude(fake) ^ (step.latitude ? flip : 0);
    const std::uint64_t lon = Longitude(fake) ^ (step.latitude ? 0 : flip);
    SetPosition(fake, lat, lon);
    Tick();
    EXPECT_EQ(HoldState.Decision.ArmTime, 200 * (n + 1));
    if (n < static_cast<int>(std::size(steps))) {
      ExpectNothingWritten();
    } else {
      EXPECT_TRUE(HoldState.Decision.Holding);
      ExpectWroteBack(lat, lon, aircraft.heading);
    }
  }
}

TEST_F(HoldTest, AnAircraftReportingTheSamePositionNeverArms) {
  Connect();
  Tick(40);
  // Only the first reading differs from the (zero) last position.
  EXPECT_EQ(HoldState.Decision.ArmTime, 200);
  EXPECT_FALSE(HoldState.Decision.Holding);
  EXPECT_TRUE(Writes().empty());
}

// ---- Holding and release
// -------------------------------------------------------------------------

TEST_F(HoldTest, WhileHoldingAnUnchangedPositionIsNotEvaluated) {
  Hold();
  // A release condition that is never looked at: the position stands still.
  aircraft.parkingBrake = 0;
  Apply();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Tick();
    EXPECT_TRUE(HoldState.Decision.Holding);
    EXPECT_EQ(tickBatches.size(), 1u) << "no write-back on an unchanged position";
  }
  CreepTick();
  EXPECT_FALSE(HoldState.Decision.Holding);
}

TEST_F(HoldTest, ReleaseWritesNothingAndTheNextRunStartsFromZero) {
  Hold();
  const std::uint64_t heldLat = Bytes8(HoldState.Decision.HeldLatitude);
  const std::uint64_t heldLon = Bytes8(HoldState.Decision.HeldLongitude);

  aircraft.brake1 = 0;
  aircraft.parkingBrake = 0;
  Apply();
  Creep();
  const std::uint64_t crept = Latitude(fake);
  Tick();
  EXPECT_FALSE(HoldState.Decision.Holding);
  EXPECT_EQ(HoldState.Decision.ArmTime, 0);
  ExpectNothingWritten();
  EXPECT_EQ(Latitude(fake), crept);
  EXPECT_EQ(Bytes8(HoldState.Decision.HeldLatitude), heldLat) << "held values stay as they were";
  EXPECT_EQ(Bytes8(HoldState.Decision.HeldLongitude), heldLon);

  aircraft = Aircraft{};
  Apply();
  CreepTick(10);
  EXPECT_EQ(HoldState.Decision.ArmTime, 2000);
  EXPECT_FALSE(HoldState.Decision.Holding);
  Creep();
  const std::uint64_t lat = Latitude(fake);
  Tick();
  EXPECT_TRUE(HoldState.Decision.Holding);
  EXPECT_EQ(Bytes8(HoldState.Decision.HeldLatitude), lat);
  EXPECT_NE(lat, heldLat);
  ExpectWroteBackHeld();
}

// ---- Arming and release conditions, case by case ----------------------------------------------

class ConditionTest : public HoldTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, Arming) {
  const ConditionCase& c = GetParam();
  Connect();
  CreepTick();
  ASSERT_EQ(HoldState.Decision.ArmTime, 200);
  c.edit(aircraft);
  Apply();
  CreepTick();
  EXPECT_EQ(HoldState.Decision.ArmTime, c.qualifies ? 400 : 0);
  EXPECT_FALSE(HoldState.Decision.Holding);
  ExpectNothingWritten();
}

TEST_P(ConditionTest, Holding) {
  const ConditionCase& c = GetParam();
  Hold();
  const std::uint64_t heldLat = Bytes8(HoldState.Decision.HeldLatitude);
  c.edit(aircraft);
  Apply();
  CreepTick();
  EXPECT_EQ(HoldState.Decision.Holding, !c.releases);
  EXPECT_EQ(Bytes8(HoldState.Decision.HeldLatitude), heldLat);
  if (c.releases) {
    EXPECT_EQ(HoldState.Decision.ArmTime, 0);
    ExpectNothingWritten();
  } else {
    EXPECT_EQ(HoldState.Decision.ArmTime, 2200);
    ExpectWroteBackHeld();
  }
}

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionTest, ::testing::ValuesIn(kConditions), CaseName);

// ---- Drift from the held position ---------------------------------------------------------------

class DriftTest : public HoldTest, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(DriftTest, ReleasesBeyondTheLimit) {
  const DriftCase& c = GetParam();
  HoldAt(c.heldLatitude, c.heldLongitude);
  SetPosition(fake, c.latitude, c.longitude);
  Tick();
  EXPECT_EQ(HoldState.Decision.Holding, !c.releases);
  if (c.releases) {
    ExpectNothingWritten();
    EXPECT_EQ(Latitude(fake), c.latitude);
    EXPECT_EQ(Longitude(fake), c.longitude);
  } else {
    ExpectWroteBack(c.heldLatitude, c.heldLongitude, aircraft.heading);
  }
}

INSTANTIATE_TEST_SUITE_P(Drift, DriftTest, ::testing::ValuesIn(kDrifts), CaseName);

// ---- Engines ------------------------------------------------------------------------------------

class EngineCountTest : public HoldTest, public ::testing::WithParamInterface<std::int16_t> {
 protected:
  // How many throttles an engine count brings into the reads and the max.
  static int Engines(std::int16_t count) { return count < 1 ? 1 : count > 4 ? 4 : count; }
};

TEST_P(EngineCountTest, ThrottlesReadAreThoseOfTheCountReadBefore) {
  const std::int16_t count = GetParam();
  aircraft.engineCount = count;
  Apply();
  Connect();
  CreepTick();  // the count read so far is the initial 0
  EXPECT_EQ(Reads().size(), 10u);
  EXPECT_EQ(Reads().back(), 0x088Cu);
  EXPECT_EQ(HoldState.EngineCount, count);

  CreepTick();
  const std::vector<std::uint32_t> reads = Reads();
  ASSERT_EQ(reads.size(), 9u + Engines(count));
  for (int k = 0; k < Engines(count); ++k) EXPECT_EQ(reads[9 + k], Offsets::Throttles[k].offset);
}

TEST_P(EngineCountTest, MaxThrottleTakesOnlyTheEnginesPresent) {
  const std::int16_t count = GetParam();
  aircraft.engineCount = count;
  Apply();
  Connect();
  CreepTick();
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k + 1);
    // Start each engine from a run of exactly one qualifying tick.
    aircraft.groundSpeed = 0x8000;
    Apply();
    CreepTick();
    aircraft.groundSpeed = 0;
    Apply();
    CreepTick();
    ASSERT_EQ(HoldState.Decision.ArmTime, 200);

    aircraft.throttle[k] = 4096;
    Apply();
    CreepTick();
    const bool counted = k < Engines(count);
    EXPECT_EQ(HoldState.Decision.ArmTime, counted ? 0 : 400);
    aircraft.throttle[k] = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, EngineCountTest,
                         ::testing::Values(0, 1, 2, 3, 4, 7, -1, INT16_MIN), [](const auto& info) {
                           const int n = info.param;
                           return n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n);
                         });

// A throttle not read this tick because the engine count grew since the reads were queued counts
// as idle, never as whatever the previous tick left behind.
TEST_F(HoldTest, ThrottleNotReadBecauseTheCountGrewCountsAsIdle) {
  aircraft.throttle[1] = aircraft.throttle[2] = aircraft.throttle[3] = INT16_MAX;
  Apply();
  Connect();
  CreepTick();  // first reading: the count was 0, so only throttle 1 was read
  EXPECT_EQ(Reads().size(), 10u);
  EXPECT_EQ(HoldState.Decision.ArmTime, 200);
  CreepTick();  // all four read: full throttle
  EXPECT_EQ(HoldState.Decision.ArmTime, 0);

  aircraft.engineCount = 1;  // the aircraft is swapped for a single
  Apply();
  CreepTick();  // still reads four, uses one
  EXPECT_EQ(Reads().size(), 13u);
  EXPECT_EQ(HoldState.Decision.ArmTime, 200);

  aircraft.engineCount = 4;  // and back for a four with its levers forward
  Apply();
  CreepTick();  // reads one, uses four: the three unread count as 0
  EXPECT_EQ(Reads().size(), 10u);
  EXPECT_EQ(HoldState.Decision.ArmTime, 400);
  CreepTick();
  EXPECT_EQ(HoldState.Decision.ArmTime, 0);
}

TEST_F(HoldTest, ThrottleNotReadBecauseTheCountGrewKeepsAHold) {
  aircraft.engineCount = 1;
  aircraft.throttle[1] = aircraft.throttle[2] = aircraft.throttle[3] = INT16_MAX;
  Apply();
  Hold();
  aircraft.engineCount = 4;
  Apply();
  CreepTick();
  EXPECT_TRUE(HoldState.Decision.Holding);
  ExpectWroteBackHeld();
  CreepTick();
  EXPECT_FALSE(HoldState.Decision.Holding);
  ExpectNothingWritten();
}

// ---- The whole program through its entry --------------------------------------------------------

TEST(WholeProgram, StatusTitleAndHoldOverItsLife) {
  StartFresh();
  FakeServer fake;
  Store(fake, Aircraft{});
  SetPosition(fake, StartLatitude, StartLongitude);
  Creeper creep;

  struct Seen {
    std::string status;
    std::string title;
    bool holding;
  };
  std::vector<Seen> seen;  // after each round's tick
  std::uint64_t heldLatitude = 0;
  const int rounds = 21;
  Headless::SetLoopDriver([&](int round) {
    if (round == 0) {
      Form1->UseLinkServices(fake);
      fake.HasWindow = false;  // no simulator yet
    } else {
      seen.push_back(
          {Form1->Label11.Caption(), Headless::TaskbarTitle(), HoldState.Decision.Holding});
    }
    if (round == 3) fake.HasWindow = true;
    if (round >= 4 && round < rounds) creep(fake);
    if (round == 15) {
      heldLatitude = Bytes8(HoldState.Decision.HeldLatitude);
      fake.FailSends = -1;  // the simulator goes away for three ticks
    }
    if (round == 18) fake.FailSends = 0;
    return round < rounds;
  });
  EXPECT_EQ(RunParkanchor(), 0);
  Headless::SetLoopDriver({});

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r) {
    SCOPED_TRACE(r);
    const Seen& s = seen[r];
    if (r < 3) {
      EXPECT_EQ(s.status, "not connect to FS");
      EXPECT_EQ(s.title, "Parkanchor");
    } else if (r < 15 || r >= 18) {
      EXPECT_EQ(s.status, "CONNECTED TO FS");
      EXPECT_EQ(s.title, "Parkanchor connected");
    } else {
      EXPECT_EQ(s.status, "disconnected from FS");
      EXPECT_EQ(s.title, "Parkanchor disconnect");
    }
    // Reading from round 4, the 11th creeping tick (round 14) fires; the loss does not end it.
    EXPECT_EQ(s.holding, r >= 14);
  }
  EXPECT_EQ(Latitude(fake), heldLatitude) << "held position written back after the return";
  // The window was closed with the link open, and closing the window does not close the link:
  // nothing was given back on the way out. The block and its view go with the process, but the
  // atom that names the block is in the system's global table, not the process's, and stays until
  // the user logs off: one atom per run that ended connected. The pilot's guide tells the user
  // that, so the count is pinned here; a close that gave the atom back must change the guide too.
  EXPECT_EQ(fake.LiveAtoms(), 1);
  EXPECT_EQ(fake.LiveMappings(), 1);
  EXPECT_EQ(fake.LiveViews(), 1);
  Headless::Reset();
}

}  // namespace
