// Once the link is open, a tick allocates nothing: its values live in locals, the hold state in
// process-wide variables, and requests are built in place in the shared block. This program
// counts every allocation (alloc_count.cpp replaces the global operator new) and runs thousands
// of ticks through arming, holding with write-back and release.
//
// What is counted: only the client's work, from Timer2.Tick(), the point where the platform's
// timer message enters the program (the headless layer's TickTimers copies its timer list, a cost
// of the test harness, not of the program). The in-process server does allocate while it serves
// (it logs every send's time-out in a vector, and its callbacks are std::functions); a tick on an
// open link reaches it only through Send, so what Send allocates is counted apart and left out.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "tests/hold/hold_harness.h"
#include "tests/support/alloc_count.h"

namespace {

// The fake server, with the allocations made inside its Send kept apart.
class ServerSends final : public ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;
  bool Send(WindowHandle window, std::uint32_t message, AtomValue atom, std::uint32_t timeoutMs,
            std::uint32_t& reply) override {
    const std::uint64_t before = AllocationsSoFar();
    const bool answered = ForwardingServices::Send(window, message, atom, timeoutMs, reply);
    Allocations += AllocationsSoFar() - before;
    return answered;
  }
  std::uint64_t Allocations = 0;
};

class NoAllocTest : public ::testing::Test {
 protected:
  NoAllocTest() {
    Store(fake, aircraft);
    SetPosition(fake, StartLatitude, StartLongitude);
  }

  // One tick of Timer2; returns the allocations the client made inside it.
  std::uint64_t CountedTick() {
    const std::uint64_t before = AllocationsSoFar();
    const std::uint64_t serverBefore = server.Allocations;
    Form1->Timer2.Tick();
    return AllocationsSoFar() - before - (server.Allocations - serverBefore);
  }

  void OpenLink() {
    Form1->Timer2.Tick();
    ASSERT_TRUE(HoldState.Connected);
  }

  FakeServer fake;
  ServerSends server{fake};
  Aircraft aircraft;
  Creeper creep;
  Program program{server};
};

// How one 40-tick cycle of the script ends a hold: the reasons take turns.
enum class Release { Brakes, Speed, Throttle, Ground, Drift, Count };

TEST_F(NoAllocTest, TicksOnAnOpenLinkAllocateNothing) {
  OpenLink();

  constexpr int kTicks = 10'000;
  constexpr int kCycle = 40;
  std::uint64_t total = 0;
  int firstAllocating = -1;
  int fires = 0, releases = 0, writeBacks = 0, unevaluatedHolds = 0;

  for (int tick = 0; tick < kTicks; ++tick) {
    // The script of one cycle: ticks 0-10 arm (the hold fires on 10), 11-29 hold while the
    // aircraft creeps, 30 releases, 31-39 stay non-qualifying. The aircraft stands still on 11
    // (already on the held position: not evaluated) and on 20-21 (20 reads the position written
    // back on 19, 21 then repeats it). Engine counts alternate between cycles.
    const int phase = tick % kCycle;
    const int cycle = tick / kCycle;
    Aircraft a;
    a.engineCount = cycle % 2 == 0 ? 4 : 1;
    bool move = phase != 11 && phase != 20 && phase != 21;
    if (phase >= 30) {
      switch (static_cast<Release>(cycle % static_cast<int>(Release::Count))) {
        case Release::Brakes:
          a.parkingBrake = 0;
          break;
        case Release::Speed:
          a.groundSpeed = 0x4001;
          break;
        case Release::Throttle:
          a.throttle[0] = 0x2001;
          break;
        case Release::Ground:
          a.onGround = 0;
          break;
        case Release::Drift:
          if (phase == 30) {
            SetPosition(fake, Latitude(fake) + (std::uint64_t{3} << 32), Longitude(fake));
            move = false;
          } else {
            a.groundSpeed = 0x4000;  // keeps the next cycle from arming early
          }
          break;
        case Release::Count:
          break;
      }
    }
    Store(fake, a);
    if (move) creep(fake);

    const bool wasHolding = HoldState.Decision.Holding;
    const int exchangesBefore = fake.Exchanges;
    const std::uint64_t n = CountedTick();
    if (n != 0 && firstAllocating < 0) firstAllocating = tick;
    total += n;

    const int exchanges = fake.Exchanges - exchangesBefore;
    fires += !wasHolding && HoldState.Decision.Holding;
    releases += wasHolding && !HoldState.Decision.Holding;
    writeBacks += exchanges == 2;
    unevaluatedHolds += wasHolding && HoldState.Decision.Holding && exchanges == 1;
  }

  EXPECT_EQ(total, 0u) << "first allocating tick: " << firstAllocating;
  // The script really went through every path, and the server allocated meanwhile, counted apart.
  constexpr int kCycles = kTicks / kCycle;
  EXPECT_TRUE(HoldState.Connected);
  EXPECT_EQ(fires, kCycles);
  EXPECT_EQ(releases, kCycles);
  EXPECT_EQ(writeBacks, kCycles * 18);  // the firing tick, 12-20 and 22-29
  EXPECT_EQ(unevaluatedHolds, kCycles * 2);
  EXPECT_GT(server.Allocations, 0u);
}

// The counter is live inside a tick: an allocation anywhere on the tick's path is seen.
TEST_F(NoAllocTest, AnAllocationInsideATickIsCounted) {
  OpenLink();
  static int* volatile sink = nullptr;  // volatile: the new cannot be optimised away
  Form1->Timer2.OnTimer = [](TObject* sender) {
    Form1->Timer2Timer(sender);
    sink = new int(7);
    delete sink;
  };
  creep(fake);
  EXPECT_EQ(CountedTick(), 1u);
}

}  // namespace
