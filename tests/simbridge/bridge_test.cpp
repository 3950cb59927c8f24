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
  EXPECT_EQ(bridge.HoldFor(0.5), 0);
  bridge.Tick(1.0);

  // answer0: not served, answered 0, block untouched.
  Handshake h;
  const std::vector<std::uint8_t> before = h.batch.block;
  EXPECT_EQ(bridge.Exchange(h.batch.data(), "n", 1.2), 0u);
  EXPECT_TRUE(h.batch.block == before);
  // hang: held for the rest of its time; vanish: no window meanwhile.
  EXPECT_DOUBLE_EQ(bridge.HoldFor(1.25), 1.75);
  EXPECT_FALSE(bridge.WindowWanted(2.99));

  bridge.Tick(1.5);
  EXPECT_TRUE(Printed("t=1.50 notready over (0 exchanges)"));
  bridge.Tick(3.0);
  EXPECT_TRUE(Printed("t=3.00 answer0 over (1 exchanges)"));
  EXPECT_TRUE(Printed("t=3.00 hang over (1 exchanges)"));
  EXPECT_TRUE(Printed("t=3.00 vanish over"));
  EXPECT_TRUE(bridge.WindowWanted(3.0));
  EXPECT_EQ(bridge.HoldFor(3.0), 0);
  Handshake after;
  EXPECT_EQ(bridge.Exchange(after.batch.data(), "n", 3.0), 1u);
  ASSERT_EQ(after.batch.Walk(), LinkOk);
  EXPECT_EQ(after.sim, 0xFADE0006u);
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
