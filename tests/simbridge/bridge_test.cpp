// The bridge's behaviour over time: script steps, fault windows, the trace, and exchanges served
// to batches built by the link's queuing code.
#include "tools/simbridge/bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/offsets.h"
#include "tests/simbridge/client_batch.h"

namespace {

class BridgeTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines;
  Options options;

  Bridge Make(const char* script = "") {
    std::string error;
    if (!ParseScript(script, options.script, error)) ADD_FAILURE() << error;
    return Bridge(options, [this](const std::string& line) { lines.push_back(line); });
  }
  bool Printed(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  bool PrintedPrefix(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // A handshake-like batch: both version words read, the client's version written.
  struct Handshake {
    std::uint32_t bridge = 0xA5A5A5A5, sim = 0xA5A5A5A5;
    std::uint16_t lib = 1004;
    ClientBatch batch;
    Handshake() { batch.Read(0x3304, 4, &bridge).Read(0x3308, 4, &sim).Write(0x330A, 2, &lib); }
  };
};

TEST_F(BridgeTest, ServesAHandshakeAndTellsTheClientOnce) {
  Bridge bridge = Make();
  Handshake h;
  ASSERT_EQ(bridge.Exchange(h.batch.data(), "FsasmLib:IPC:1A4:1", 0.5), 1u);
  ASSERT_EQ(h.batch.Walk(), LinkOk);
  EXPECT_EQ(h.bridge, 0x19980005u);
  EXPECT_EQ(h.sim, 0xFADE0006u);
  EXPECT_TRUE(Printed("t=0.50 client block FsasmLib:IPC:1A4:1"));
  EXPECT_TRUE(Printed("t=0.50 client version 1004"));

  Handshake again;
  ASSERT_EQ(bridge.Exchange(again.batch.data(), "FsasmLib:IPC:1A4:1", 0.6), 1u);
  Handshake next;
  ASSERT_EQ(bridge.Exchange(next.batch.data(), "FsasmLib:IPC:1A4:2", 0.7), 1u);
  EXPECT_EQ(lines.size(), 3u);  // a name seen before, and a version unchanged, print nothing
  EXPECT_TRUE(Printed("t=0.70 client block FsasmLib:IPC:1A4:2"));
  EXPECT_EQ(bridge.Exchanges(), 3u);
}

TEST_F(BridgeTest, BadRequestGetsZeroAndIsTraced) {
  Bridge bridge = Make();
  Handshake h;
  Area::Store32(h.batch.data() + 20, 9);  // second record's id
  const std::vector<std::uint8_t> before = h.batch.block;
  EXPECT_EQ(bridge.Exchange(h.batch.data(), "n", 1.0), 0u);
  EXPECT_TRUE(h.batch.block == before);
  EXPECT_TRUE(Printed("t=1.00 bad request: unknown record id, record 2 at byte 20"));
  EXPECT_EQ(bridge.Plane().ClientVersionWrites, 0u);
}

TEST_F(BridgeTest, TracesDistanceAndWritesOnceASecond) {
  options.aircraft.headingDeg = 0;
  options.aircraft.creep = 0.05;
  Bridge bridge = Make();
  for (int ms = 10; ms <= 3000; ms += 10) bridge.Tick(ms / 1000.0);
  EXPECT_EQ(lines, (std::vector<std::string>{"t=1 dist=0.050 writes=0", "t=2 dist=0.100 writes=0",
                                             "t=3 dist=0.150 writes=0"}));

  // A client puts it back where it started: three position writes, distance 0.
  std::int64_t lat = Scale::LatitudeRaw(options.aircraft.latitudeDeg);
  std::int64_t lon = Scale::LongitudeRaw(options.aircraft.longitudeDeg);
  std::uint32_t heading = 0;
  ClientBatch hold;
  hold.Write(0x0560, 8, &lat).Write(0x0568, 8, &lon).Write(0x0580, 4, &heading);
  ASSERT_EQ(bridge.Exchange(hold.data(), "n", 3.001), 1u);
  bridge.Tick(3.999);
  bridge.Tick(4.0);
  EXPECT_EQ(lines.back(), "t=4 dist=0.050 writes=3");
}

TEST_F(BridgeTest, MovesOnlyInWholeIntegrationSteps) {
  options.stepMs = 50;
  Bridge bridge = Make();
  const std::int64_t start = bridge.Plane().Latitude;
  bridge.Tick(0.049);
  EXPECT_EQ(bridge.Plane().Latitude, start);
  bridge.Tick(0.05);
  const std::int64_t one = bridge.Plane().Latitude;
  EXPECT_NE(one, start);
  bridge.Tick(0.0999);
  EXPECT_EQ(bridge.Plane().Latitude, one);
  // A long gap (a held exchange, say) is caught up in one go.
  bridge.Tick(10.0);
  EXPECT_NEAR(bridge.Plane().DistanceFromSpot(), 0.5, 1e-6);
}

// Time acceleration: x times the distance per real second, the served ground speed unchanged
// (a simulator reports the aircraft's own speed, not how fast its clock runs).
TEST_F(BridgeTest, ASimulationRateMovesItFasterAtTheSameGroundSpeed) {
  options.rate = 4;
  Bridge bridge = Make();
  const std::int32_t speed = bridge.Plane().GroundSpeedRaw();
  bridge.Tick(10.0);
  EXPECT_NEAR(bridge.Plane().DistanceFromSpot(), 4 * 0.05 * 10, 1e-6);
  EXPECT_EQ(bridge.Plane().GroundSpeedRaw(), speed);
}

TEST_F(BridgeTest, RunsScriptStepsWhenTheyAreDue) {
  Bridge bridge =
      Make("brakes on; at 1; parking off; throttle 2 300; wait 0.5; liftoff; at 2; quit");
  bridge.Tick(0.01);
  EXPECT_EQ(bridge.Plane().Brakes[0], 16383);
  EXPECT_EQ(bridge.Plane().Brakes[1], 16383);
  EXPECT_EQ(bridge.Plane().ParkingBrake, 0x7FFF);
  bridge.Tick(1.0);
  EXPECT_EQ(bridge.Plane().ParkingBrake, 0);
  EXPECT_EQ(bridge.Plane().Throttles[0], 0);
  EXPECT_EQ(bridge.Plane().Throttles[1], 300);
  EXPECT_EQ(bridge.Plane().OnGround, 1);
  bridge.Tick(1.49);
  EXPECT_EQ(bridge.Plane().OnGround, 1);
  bridge.Tick(1.5);
  EXPECT_EQ(bridge.Plane().OnGround, 0);
  EXPECT_FALSE(bridge.QuitRequested());
  bridge.Tick(2.0);
  EXPECT_TRUE(bridge.QuitRequested());
  EXPECT_TRUE(Printed("t=0.01 brakes 16383"));
  EXPECT_TRUE(Printed("t=1.00 parking off"));
  EXPECT_TRUE(Printed("t=1.00 throttle 2 300"));
  EXPECT_TRUE(Printed("t=1.50 liftoff"));
  EXPECT_TRUE(Printed("t=2.00 quit"));
}

TEST_F(BridgeTest, CommandsChangeWhatIsServed) {
  Bridge bridge = Make();
  Command c;
  std::string error;
  for (const char* text : {"brakes 8192", "parking off", "throttle 4096", "engines 4", "liftoff",
                           "creep 0.1", "speed 0.25"}) {
    ASSERT_TRUE(ParseCommand(text, c, error)) << error;
    bridge.Execute(c, 1.0);
  }
  std::uint16_t brake2 = 0, parking = 1, onGround = 1;
  std::int16_t throttle4 = 0, engines = 0;
  std::int32_t speed = 0;
  ClientBatch batch;
  batch.Read(0x0BC6, 2, &brake2)
      .Read(0x0BC8, 2, &parking)
      .Read(0x0A54, 2, &throttle4)
      .Read(0x0AEC, 2, &engines)
      .Read(0x0366, 2, &onGround)
      .Read(0x02B4, 4, &speed);
  ASSERT_EQ(bridge.Exchange(batch.data(), "n", 1.0), 1u);
  ASSERT_EQ(batch.Walk(), LinkOk);
  EXPECT_EQ(brake2, 8192);
  EXPECT_EQ(parking, 0);
  EXPECT_EQ(throttle4, 4096);
  EXPECT_EQ(engines, 4);
  EXPECT_EQ(onGround, 0);
  EXPECT_EQ(speed, 16384);
  EXPECT_DOUBLE_EQ(bridge.Plane().Creep, 0.1);

  ASSERT_TRUE(ParseCommand("speed auto", c, error));
  bridge.Execute(c, 1.0);
  EXPECT_EQ(bridge.Plane().GroundSpeedRaw(), 6554);  // 0.1 m/s
}

TEST_F(BridgeTest, FaultsLastTheirSecondsAndEndEarlyOnZero) {
  Bridge bridge = Make("at 1; answer0 2; hang 2; vanish 2; notready 2; at 1.5; notready 0");
  bridge.Tick(0.5);
  EXPECT_TRUE(bridge.WindowWanted(0.5));
  Handshake early;
  EXPECT_FALSE(bridge.HoldAttempt(early.batch.data(), "n", 0.5));
  bridge.Tick(1.0);

  // answer0: not served, answered 0, block untouched.
  Handshake h;
  const std::vector<std::uint8_t> before = h.batch.block;
  EXPECT_EQ(bridge.Exchange(h.batch.data(), "n", 1.2), 0u);
  EXPECT_TRUE(h.batch.block == before);
  // hang: held; vanish: no window meanwhile.
  EXPECT_TRUE(bridge.HoldAttempt(h.batch.data(), "n", 1.25));
  EXPECT_FALSE(bridge.WindowWanted(2.99));

  bridge.Tick(1.5);
  EXPECT_TRUE(Printed("t=1.50 notready over (0 exchanges)"));
  bridge.Tick(3.0);
  EXPECT_TRUE(Printed("t=3.00 answer0 over (1 exchanges)"));
  EXPECT_TRUE(Printed("t=3.00 hang over (1 exchanges)"));
  EXPECT_TRUE(Printed("t=3.00 vanish over"));
  EXPECT_TRUE(bridge.WindowWanted(3.0));
  EXPECT_FALSE(bridge.HoldAttempt(h.batch.data(), "n", 3.0));
  Handshake after;
  EXPECT_EQ(bridge.Exchange(after.batch.data(), "n", 3.0), 1u);
  ASSERT_EQ(after.batch.Walk(), LinkOk);
  EXPECT_EQ(after.sim, 0xFADE0006u);
}

// A sender's retries repeat its request under the same block; anything else is a new exchange.
TEST_F(BridgeTest, HangCountsTheAttemptsOfEachExchange) {
  Bridge bridge = Make("hang 60");
  bridge.Tick(0);
  std::uint8_t lat[8] = {}, lon[8] = {};
  ClientBatch reads;
  reads.Read(0x0560, 8, lat).Read(0x0568, 8, lon);
  ClientBatch writes;
  writes.Write(0x0560, 8, lat).Write(0x0568, 8, lon).Write(0x0580, 4, lat);
  ClientBatch readsChanged;
  readsChanged.Read(0x0560, 8, lat).Read(0x0568, 8, lon).Read(0x0580, 4, lat);
  struct Step {
    ClientBatch* batch;
    const char* block;
    unsigned attempt;  // the attempt number the bridge gives it
  };
  const Step steps[] = {
      {&writes, "b:1", 1},       {&writes, "b:1", 2}, {&writes, "b:1", 3},
      {&reads, "b:1", 1},  // another request on the same block: a new exchange
      {&reads, "b:1", 2},        {&reads, "b:2", 1},  // the same request on a new block: reopened
      {&readsChanged, "b:2", 1}, {&reads, "b:2", 1},  {&reads, "b:2", 2},
  };
  double now = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.block) + " attempt " + std::to_string(step.attempt));
    const std::vector<std::uint8_t> before = step.batch->block;
    ASSERT_TRUE(bridge.HoldAttempt(step.batch->data(), step.block, now += 2.1));
    EXPECT_EQ(bridge.HangAttempts(), step.attempt);
    EXPECT_TRUE(step.batch->block == before);  // held, never served
  }
  EXPECT_TRUE(Printed("t=3.10 hang: attempt 1 of an exchange on b:1 (0 reads, 3 writes), held"));
  EXPECT_TRUE(Printed("t=9.40 hang: attempt 1 of an exchange on b:1 (2 reads, 0 writes), held"));

  // The next tick's reads are the same bytes, but an exchange served between them, or a new
  // hang, makes the next held one a new exchange.
  std::vector<std::uint8_t> copy = reads.block;
  ASSERT_EQ(bridge.Exchange(copy.data(), "b:2", now += 0.1), 1u);
  ASSERT_TRUE(bridge.HoldAttempt(reads.data(), "b:2", now += 0.1));
  EXPECT_EQ(bridge.HangAttempts(), 1u);
  Command hang;
  std::string error;
  ASSERT_TRUE(ParseCommand("hang 60", hang, error));
  bridge.Execute(hang, now);
  ASSERT_TRUE(bridge.HoldAttempt(reads.data(), "b:2", now += 0.1));
  EXPECT_EQ(bridge.HangAttempts(), 1u);
  EXPECT_EQ(bridge.Exchanges(), 12u);
  bridge.Tick(now + 60);
  EXPECT_TRUE(PrintedPrefix("t=80.20 hang over (1 exchanges)"));
}

// A held attempt is answered only once its sender has given up on it.
TEST_F(BridgeTest, HangReleasesAnAttemptOnlyPastTheSendersTimeOut) {
  Bridge bridge = Make("hang 10");
  bridge.Tick(0);
  Handshake h;
  ASSERT_TRUE(bridge.HoldAttempt(h.batch.data(), "n", 1.0));
  struct Case {
    double since, now;
    bool nextWaiting;
    bool released;
  };
  const Case cases[] = {
      {1.0, 1.5, true, false},   // another message, but the sender still waits
      {1.0, 2.99, true, false},  // just inside the time-out
      {1.0, 3.0, false, false},  // time-out over, but no sign that the sender moved on
      {1.0, 9.9, false, false},  // held long, the hang still on, nothing new
      {1.0, 3.0, true, true},    // time-out over and the next attempt waiting
      {9.5, 11.0, true, false},  // hang over, but its sender may still wait
      {9.5, 11.99, false, false},
      {9.5, 12.0, false, true},  // hang over, time-out passed with a margin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("held from " + std::to_string(c.since) + " to " + std::to_string(c.now) +
                 (c.nextWaiting ? ", next waiting" : ""));
    EXPECT_EQ(bridge.ReleaseHold(c.since, c.nextWaiting, c.now), c.released);
  }
  EXPECT_TRUE(Printed("t=3.00 hang: attempt 1 answered 0 after 2.00 s (its sender sent again)"));
  EXPECT_TRUE(Printed("t=12.00 hang: attempt 1 answered 0 after 2.50 s (hang over)"));
}

// The late fault holds every attempt of an exchange but the last a client makes, which it serves;
// the next exchange, even with the same bytes on the same block, starts again at the first. So a
// handshake against it spends all its attempts on every pass, and with notready beside it never
// sees a version word.
TEST_F(BridgeTest, LateServesOnlyTheLastAttemptOfEachExchange) {
  Bridge bridge = Make("late 600; notready 600");
  bridge.Tick(0);
  double now = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    Handshake h;
    for (unsigned attempt = 1; attempt < SenderLastAttempt; ++attempt) {
      ASSERT_TRUE(bridge.HoldAttempt(h.batch.data(), "b:1", now));
      EXPECT_EQ(bridge.HangAttempts(), attempt);
      // Held until its sender has sent again, however long that takes while the fault lasts.
      const double sent = now;
      EXPECT_FALSE(bridge.ReleaseHold(sent, false, sent + 30));
      EXPECT_TRUE(bridge.ReleaseHold(sent, true, now += 2.1));
    }
    ASSERT_FALSE(bridge.HoldAttempt(h.batch.data(), "b:1", now));
    EXPECT_EQ(bridge.HangAttempts(), SenderLastAttempt);
    ASSERT_EQ(bridge.Exchange(h.batch.data(), "b:1", now), 1u);
    ASSERT_EQ(h.batch.Walk(), LinkOk);
    EXPECT_EQ(h.bridge, 0u);
    EXPECT_EQ(h.sim, 0u);
    now += 0.1;
  }
  EXPECT_EQ(bridge.Exchanges(), 2 * SenderLastAttempt);
  EXPECT_TRUE(Printed("t=0.00 late: attempt 1 of an exchange on b:1 (2 reads, 1 writes), held"));
  EXPECT_TRUE(Printed("t=2.10 late: attempt 1 answered 0 after 2.10 s (its sender sent again)"));
  EXPECT_TRUE(Printed("t=16.80 late: attempt 9 of an exchange on b:1 (2 reads, 1 writes), served"));
  EXPECT_TRUE(Printed("t=33.70 late: attempt 9 of an exchange on b:1 (2 reads, 1 writes), served"));

  // With the hang on as well, the last attempt is held too.
  Command hang;
  std::string error;
  ASSERT_TRUE(ParseCommand("hang 60", hang, error));
  bridge.Execute(hang, now);
  Handshake h;
  for (unsigned attempt = 1; attempt <= SenderLastAttempt; ++attempt)
    ASSERT_TRUE(bridge.HoldAttempt(h.batch.data(), "b:2", now += 2.1));
  EXPECT_EQ(bridge.HangAttempts(), SenderLastAttempt);
  // Once the late fault is over, a held attempt goes after the time-out and its margin.
  Bridge late = Make("late 5");
  late.Tick(0);
  ASSERT_TRUE(late.HoldAttempt(h.batch.data(), "b:3", 4.0));
  EXPECT_FALSE(late.ReleaseHold(4.0, false, 6.0));
  EXPECT_TRUE(late.ReleaseHold(4.0, false, 6.5));
  EXPECT_TRUE(Printed("t=6.50 late: attempt 1 answered 0 after 2.50 s (late over)"));
}

// The counts a hold is judged by: reads whose position changed (the client's evaluated ticks),
// whether each was followed by a write-back, the held position and the drift from it.
TEST_F(BridgeTest, CountsEvaluatedReadsWriteBacksAndDriftFromTheHeldPosition) {
  options.aircraft.headingDeg = 0;
  options.aircraft.creep = 1.0;  // a metre north per second: one unit of the latitude's high half
  Bridge bridge = Make();
  std::int64_t lat = 0, lon = 0;
  std::uint32_t heading = 0;
  const auto read = [&](double now) {
    ClientBatch batch;
    batch.Read(0x0560, 8, &lat).Read(0x0568, 8, &lon).Read(0x0580, 4, &heading);
    ASSERT_EQ(bridge.Exchange(batch.data(), "n", now), 1u);
    ASSERT_EQ(batch.Walk(), LinkOk);
  };
  const auto writeBack = [&](std::int64_t la, std::int64_t lo, double now) {
    ClientBatch batch;
    batch.Write(0x0560, 8, &la).Write(0x0568, 8, &lo).Write(0x0580, 4, &heading);
    ASSERT_EQ(bridge.Exchange(batch.data(), "n", now), 1u);
  };
  const Bridge::PositionCounts& c = bridge.Position();

  read(0.1);
  read(0.2);  // unchanged: not evaluated, and the read before it got no write-back
  EXPECT_EQ(c.reads, 2u);
  EXPECT_EQ(c.evaluated, 1u);
  EXPECT_EQ(c.notWrittenBack, 1u);
  EXPECT_FALSE(c.held);

  bridge.Tick(3.0);
  read(3.0);
  const std::int64_t heldLat = lat, heldLon = lon;
  writeBack(heldLat, heldLon, 3.0);  // the hold fires where the aircraft stands
  EXPECT_EQ(c.evaluated, 2u);
  EXPECT_EQ(c.writtenBack, 1u);
  EXPECT_TRUE(c.held);
  EXPECT_EQ(c.heldLatitude, heldLat);
  EXPECT_EQ(c.heldChanges, 1u);

  bridge.Tick(6.0);  // three metres north before the next read
  read(6.0);
  EXPECT_EQ(c.driftLatitude, -3);
  EXPECT_EQ(c.driftLongitude, 0);
  writeBack(heldLat, heldLon, 6.0);
  bridge.Tick(7.0);
  read(7.0);
  writeBack(heldLat, heldLon, 7.0);
  EXPECT_EQ(c.evaluated, 4u);
  EXPECT_EQ(c.writtenBack, 3u);
  EXPECT_EQ(c.notWrittenBack, 1u);
  EXPECT_EQ(c.driftLatitude, -1);
  EXPECT_EQ(c.maxDriftLatitude, 3);
  EXPECT_EQ(c.heldChanges, 1u);  // the same position written each time
  EXPECT_EQ(bridge.Plane().PositionWrites(), 9u);

  bridge.Tick(8.2);
  read(8.2);  // evaluated, and this time no write-back follows before the next read
  bridge.Tick(9.0);
  read(9.0);
  EXPECT_EQ(c.notWrittenBack, 2u);
  // The read at 8.2 s, 1.2 m north of the held position (which lies three quarters into its metre:
  // one whole metre on), ended a run of held reads: its drift is noted when the next read shows it
  // got no write, not that next read's (two metres on).
  EXPECT_EQ(c.letGo, 1u);
  EXPECT_EQ(c.letGoLatitude, -1);
  EXPECT_EQ(lines.back(), "t=9.00 let go at dlat=-1 dlon=0");
  writeBack(heldLat + (std::int64_t{1} << 32), heldLon, 9.0);  // another position: a new hold
  EXPECT_EQ(c.heldChanges, 2u);
  EXPECT_EQ(c.maxDriftLatitude, 0);
  // The reads a write followed, each from the position that write put: 0 where the hold fired,
  // -3 and -1 held, -1 from the new position a metre north, two metres behind the read at 9 s.
  EXPECT_EQ(c.keptReads, 4u);
  EXPECT_EQ(c.keptLatitudeMin, -3);
  EXPECT_EQ(c.keptLatitudeMax, 0);
  EXPECT_EQ(c.keptLongitudeMin, 0);
  EXPECT_EQ(c.keptLongitudeMax, 0);

  Command status;
  std::string error;
  ASSERT_TRUE(ParseCommand("status", status, error));
  bridge.Execute(status, 9.0);
  const std::string& line = lines.back();
  EXPECT_NE(line.find(" writes=12 exchanges=11 reads=7 evaluated=6 written_back=4 "
                      "not_written_back=2 held="),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(" held_changes=2 dlat=-2 dlon=0 max_dlat=0 max_dlon=0 kept=4 kept_dlat=-3..0 "
                      "kept_dlon=0..0 let_go=1 hang_attempts=0"),
            std::string::npos)
      << line;
}

TEST_F(BridgeTest, NotReadyServesZeroVersionWords) {
  Bridge bridge = Make("notready 1");
  bridge.Tick(0);
  Handshake h;
  ASSERT_EQ(bridge.Exchange(h.batch.data(), "n", 0.5), 1u);
  ASSERT_EQ(h.batch.Walk(), LinkOk);
  EXPECT_EQ(h.bridge, 0u);
  EXPECT_EQ(h.sim, 0u);
  EXPECT_EQ(bridge.Plane().ClientVersion, 1004);  // the write still lands
  Handshake later;
  ASSERT_EQ(bridge.Exchange(later.batch.data(), "n", 1.0), 1u);
  ASSERT_EQ(later.batch.Walk(), LinkOk);
  EXPECT_EQ(later.bridge, 0x19980005u);
}

TEST_F(BridgeTest, UnknownIdStopsTheClientAfterTheFirstRecord) {
  Bridge bridge = Make("unknownid 5");
  bridge.Tick(0);
  Handshake h;
  ASSERT_EQ(bridge.Exchange(h.batch.data(), "n", 1.0), 1u);
  EXPECT_EQ(h.batch.Walk(), LinkOk);
  EXPECT_EQ(h.bridge, 0x19980005u);
  EXPECT_EQ(h.sim, 0xA5A5A5A5u);
}

// The cut stops the client's walk at the chosen record of the chosen position read, once; a held
// position written afterwards is judged against what that read delivered.
TEST_F(BridgeTest, CutStopsOneReplyAtItsRecordAndCountsHoldsOfWhatWasNotDelivered) {
  options.aircraft.headingDeg = 0;
  options.aircraft.creep = 1.0;
  Bridge bridge = Make("cut 2 0");
  bridge.Tick(0);
  std::int64_t lat = 0, lon = 0;
  std::uint32_t heading = 0;
  const auto read = [&](double now) {
    ClientBatch batch;
    batch.Read(0x0560, 8, &lat).Read(0x0568, 8, &lon).Read(0x0580, 4, &heading);
    ASSERT_EQ(bridge.Exchange(batch.data(), "n", now), 1u);
    ASSERT_EQ(batch.Walk(), LinkOk);
  };
  const auto hold = [&](double now) {
    ClientBatch batch;
    batch.Write(0x0560, 8, &lat).Write(0x0568, 8, &lon).Write(0x0580, 4, &heading);
    ASSERT_EQ(bridge.Exchange(batch.data(), "n", now), 1u);
  };
  const Bridge::PositionCounts& c = bridge.Position();

  read(0.5);
  const std::int64_t firstLat = lat;
  bridge.Tick(2.0);
  EXPECT_NE(bridge.Plane().Latitude, firstLat) << "the aircraft moved north";
  read(2.0);  // cut at the first record: the client keeps the latitude it had
  EXPECT_EQ(c.cuts, 1u);
  EXPECT_EQ(lat, firstLat);
  EXPECT_TRUE(PrintedPrefix("t=2.00 cut: position read 2 (evaluated 2) cut at record 0 of 3"));
  hold(2.0);  // a hold on the stale latitude
  EXPECT_EQ(c.unservedHolds, 1u);

  bridge.Tick(4.0);
  read(4.0);  // whole again: the cut was once
  EXPECT_EQ(c.cuts, 1u);
  hold(4.0);  // a new held position, all of it delivered just before
  EXPECT_EQ(c.heldChanges, 2u);
  EXPECT_EQ(c.unservedHolds, 1u);
}

// A value behind a cut is not delivered even when the zeros the client keeps, or what it read
// before, equal what the bridge served: a hold of it is counted all the same. These are the cases a
// bridge that judged the write by value alone would miss.
TEST_F(BridgeTest, CutCountsAHoldOfAnUndeliveredValueThatEqualsTheServedOne) {
  struct Row {
    const char* name;
    const char* script;
    double creep;          // m/s north
    std::uint32_t record;  // where the second read is cut
  };
  for (const Row& row :
       {Row{"heading exactly north, cut at the heading", "cut 2 2", 1.0, 2},
        Row{"an aircraft that has not moved, cut at the latitude", "cut 2 0", 0.0, 0},
        Row{"no cut", "", 0.0, 0}}) {
    SCOPED_TRACE(row.name);
    options = {};
    options.aircraft.headingDeg = 0;
    options.aircraft.creep = row.creep;
    Bridge bridge = Make(row.script);
    bridge.Tick(0);
    std::int64_t lat = 0, lon = 0;
    std::uint32_t heading = 0;
    const auto read = [&](double now) {
      heading = 0;  // what the client has for a heading it was not delivered
      ClientBatch batch;
      batch.Read(0x0560, 8, &lat).Read(0x0568, 8, &lon).Read(0x0580, 4, &heading);
      ASSERT_EQ(bridge.Exchange(batch.data(), "n", now), 1u);
      ASSERT_EQ(batch.Walk(), LinkOk);
    };
    read(0.5);
    bridge.Tick(2.0);
    read(2.0);
    ASSERT_EQ(bridge.Plane().Heading, 0u);
    ASSERT_EQ(heading, 0u) << "the served heading and the client's zeros are the same bytes";
    if (row.creep == 0) {
      ASSERT_EQ(lat, bridge.Plane().Latitude) << "the stale latitude is current";
    }
    // A client that holds whatever it has after the read.
    ClientBatch hold;
    hold.Write(0x0560, 8, &lat).Write(0x0568, 8, &lon).Write(0x0580, 4, &heading);
    ASSERT_EQ(bridge.Exchange(hold.data(), "n", 2.0), 1u);
    const bool cut = row.script[0] != '\0';
    EXPECT_EQ(bridge.Position().cuts, cut ? 1u : 0u);
    EXPECT_EQ(bridge.Position().unservedHolds, cut ? 1u : 0u);
  }
}

TEST_F(BridgeTest, GarbageSpoilsEveryReplyInTurn) {
  options.seed = 12345;
  Bridge bridge = Make("garbage 5");
  bridge.Tick(0);
  int badWord = 0, refused = 0, stopped = 0;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("exchange " + std::to_string(i));
    std::uint32_t values[13];
    ClientBatch batch;
    for (std::uint32_t k = 0; k < 13; ++k) {
      values[k] = 0xA5A5A5A5;
      batch.Read(0x0100 + 4 * k, 4, &values[k]);
    }
    const std::uint32_t reply = bridge.Exchange(batch.data(), "n", 1.0 + 0.1 * i);
    if (reply != 1) {
      ++badWord;
      continue;
    }
    const LinkResult walked = batch.Walk();
    if (walked == LinkBadData) ++refused;
    // A random id ends the client's walk early: never are all 13 values delivered.
    if (walked == LinkOk) {
      ++stopped;
      EXPECT_EQ(values[12], 0xA5A5A5A5u);
    }
  }
  EXPECT_EQ(badWord, 2);
  EXPECT_EQ(refused + stopped, 8);
  EXPECT_GE(refused, 6);
  bridge.Tick(6.0);
  EXPECT_TRUE(Printed("t=6.00 garbage over (10 exchanges)"));
}

}  // namespace
