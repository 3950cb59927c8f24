// The hold state exactly as a fresh process starts it. Every other test puts the process-wide state
// back to its start values first, so a start from anything but idle would show nowhere else: this
// program holds this one story and runs the entry as the real process does, with nothing reset.
// Keep it the only test here; a test that ran before it in the same process would hide the fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/hold/hold_harness.h"

namespace {

// What one tick of Timer2 did, as seen from outside the program.
struct TickSeen {
  std::vector<Batch> exchanges;  // as the server answered them
  std::string status;
  std::string title;
  std::uint64_t latitude = 0;  // the position the simulator reported on this tick
  std::uint64_t longitude = 0;

  int Reads() const {
    int reads = 0;
    for (const Batch& b : exchanges)
      for (const Record& r : b) reads += r.id == Area::IdRead ? 1 : 0;
    return reads;
  }
  std::vector<Record> PositionWrites() const {
    std::vector<Record> writes;
    for (const Batch& b : exchanges)
      for (const Record& r : b)
        if (r.id == Area::IdWrite && r.offset != Offsets::LibVersion.offset) writes.push_back(r);
    return writes;
  }
};

// The aircraft stands parked with every arming condition met and first reports the all-zero
// position, the very value the last position starts from: that first reading is no change, so it
// is not evaluated. It then creeps on every tick, and the hold must fire on the 11th creeping tick
// and not before: a start with an arming run under way, a hold in force, a last position other
// than zero, a connected link or a known engine count all change what the ticks below do.
TEST(FreshProcess, FirstTicksBehaveAsFromIdle) {
  FakeServer fake;
  Store(fake, Aircraft{});
  SetPosition(fake, 0, 0);
  Creeper creep;
  constexpr int kCreeps = 11;
  constexpr int kTicks = 2 + kCreeps;  // open, read the zero position, then creep

  std::vector<TickSeen> ticks;
  fake.Tamper = [&](std::uint8_t* block) { ticks.back().exchanges.push_back(ParseBatch(block)); };
  Headless::SetLoopDriver([&](int round) {
    if (round == 0) {
      Form1->UseLinkServices(fake);
    } else {
      ticks.back().status = Form1->Label11.Caption();
      ticks.back().title = Headless::TaskbarTitle();
    }
    if (round == kTicks) return false;
    if (round >= 2) creep(fake);
    ticks.emplace_back();
    ticks.back().latitude = Latitude(fake);
    ticks.back().longitude = Longitude(fake);
    return true;
  });
  EXPECT_EQ(RunParkanchor(), 0);
  Headless::SetLoopDriver({});
  ASSERT_EQ(ticks.size(), std::size_t{kTicks});

  // The first tick opens the link: only the handshake's two version reads go over it.
  EXPECT_EQ(ticks[0].status, "CONNECTED TO FS");
  EXPECT_EQ(ticks[0].title, "Parkanchor connected");
  EXPECT_EQ(ticks[0].Reads(), 2);

  // The first reading: no engine count is known yet, so only the first throttle is read.
  EXPECT_EQ(ticks[1].Reads(), 10);
  for (int t = 1; t < kTicks; ++t) {
    SCOPED_TRACE(::testing::Message() << "tick " << t);
    EXPECT_EQ(ticks[t].status, "CONNECTED TO FS");
    if (t < kTicks - 1) {
      EXPECT_TRUE(ticks[t].PositionWrites().empty());
      continue;
    }
    // The 11th creeping tick fires the hold and writes back the position it has just read.
    const std::vector<Record> writes = ticks[t].PositionWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].offset, Offsets::Latitude.offset);
    EXPECT_EQ(writes[0].data, LittleEndian(ticks[t].latitude, 8));
    EXPECT_EQ(writes[1].offset, Offsets::Longitude.offset);
    EXPECT_EQ(writes[1].data, LittleEndian(ticks[t].longitude, 8));
    EXPECT_EQ(writes[2].offset, Offsets::Heading.offset);
    EXPECT_EQ(writes[2].data, LittleEndian(Aircraft{}.heading, 4));
  }
}

}  // namespace
