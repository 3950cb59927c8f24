// Once the link is open, a tick allocates nothing: its values live in locals, the hold state in
// process-wide variables, and requests are built in place in the shared block. This program
// replaces the global operator new with a counting one and runs thousands of ticks through
// arming, holding with write-back and release.
//
// What is counted: only the client's work. Counting is switched on around each Timer2.Tick(), the
// point where the platform's timer message enters the program (the headless layer's TickTimers
// copies its timer list, a cost of the test harness, not of the program). The in-process server
// does allocate while it serves (it logs every send's time-out in a vector, and its callbacks are
// std::functions), so Form1's link is pointed at a pass-through that switches counting off for
// the duration of every call into the server.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "hold_harness.h"

namespace {
bool counting = false;
std::size_t allocations = 0;

void* Allocate(std::size_t size) {
  if (counting) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (counting) ++allocations;
  const std::size_t align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

// Out of line, so that the compiler does not see a new-expression's pointer reach free() and
// warn about a mismatch that the replacement makes right.
[[gnu::noinline]] void FreeBlock(void* p) { std::free(p); }

// Switches counting off for its lifetime.
class Uncounted {
 public:
  Uncounted() : was(counting) { counting = false; }
  ~Uncounted() { counting = was; }
  Uncounted(const Uncounted&) = delete;
  Uncounted& operator=(const Uncounted&) = delete;

 private:
  bool was;
};
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t al) {
  if (void* p = AllocateAligned(size, al)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) {
  if (void* p = AllocateAligned(size, al)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, al);
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, al);
}
void operator delete(void* p) noexcept { FreeBlock(p); }
void operator delete[](void* p) noexcept { FreeBlock(p); }
void operator delete(void* p, std::size_t) noexcept { FreeBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { FreeBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { FreeBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { FreeBlock(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeBlock(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeBlock(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeBlock(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeBlock(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeBlock(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeBlock(p); }

namespace {

// The fake server behind a pass-through that keeps its own allocations out of the count.
class UncountedServer final : public LinkServices {
 public:
  explicit UncountedServer(FakeServer& server) : Server(server) {}

  WindowHandle FindWindowByClass(const char* className) override {
    Uncounted u;
    return Server.FindWindowByClass(className);
  }
  std::uint32_t RegisterMessage(const char* name) override {
    Uncounted u;
    return Server.RegisterMessage(name);
  }
  std::uint32_t ProcessId() override {
    Uncounted u;
    return Server.ProcessId();
  }
  AtomValue AddAtom(const char* name) override {
    Uncounted u;
    return Server.AddAtom(name);
  }
  void DeleteAtom(AtomValue atom) override {
    Uncounted u;
    Server.DeleteAtom(atom);
  }
  MappingHandle CreateMapping(const char* name, std::uint32_t size, bool& exists) override {
    Uncounted u;
    return Server.CreateMapping(name, size, exists);
  }
  std::uint8_t* MapView(MappingHandle mapping) override {
    Uncounted u;
    return Server.MapView(mapping);
  }
  void UnmapView(std::uint8_t* view) override {
    Uncounted u;
    Server.UnmapView(view);
  }
  void CloseMapping(MappingHandle mapping) override {
    Uncounted u;
    Server.CloseMapping(mapping);
  }
  bool Send(WindowHandle window, std::uint32_t message, AtomValue atom, std::uint32_t timeoutMs,
            std::uint32_t& reply) override {
    Uncounted u;
    return Server.Send(window, message, atom, timeoutMs, reply);
  }
  std::uint32_t LastError() override {
    Uncounted u;
    return Server.LastError();
  }
  void Pause(std::uint32_t ms) override {
    Uncounted u;
    Server.Pause(ms);
  }

 private:
  FakeServer& Server;
};

class NoAllocTest : public ::testing::Test {
 protected:
  NoAllocTest() {
    Store(fake, aircraft);
    SetPosition(fake, StartLatitude, StartLongitude);
  }

  // One tick of Timer2; returns the allocations made inside it.
  std::size_t CountedTick() {
    allocations = 0;
    counting = true;
    Form1->Timer2.Tick();
    counting = false;
    return allocations;
  }

  void OpenLink() {
    Form1->Timer2.Tick();
    ASSERT_TRUE(HoldState::Connected);
  }

  FakeServer fake;
  UncountedServer server{fake};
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
  std::size_t total = 0;
  int firstAllocating = -1;
  int fires = 0, releases = 0, writeBacks = 0, unevaluatedHolds = 0;
  const std::size_t timeoutsBefore = fake.sendTimeouts.capacity();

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

    const bool wasHolding = HoldState::Holding;
    const int exchangesBefore = fake.exchanges;
    const std::size_t n = CountedTick();
    if (n != 0 && firstAllocating < 0) firstAllocating = tick;
    total += n;

    const int exchanges = fake.exchanges - exchangesBefore;
    fires += !wasHolding && HoldState::Holding;
    releases += wasHolding && !HoldState::Holding;
    writeBacks += exchanges == 2;
    unevaluatedHolds += wasHolding && HoldState::Holding && exchanges == 1;
  }

  EXPECT_EQ(total, 0u) << "first allocating tick: " << firstAllocating;
  // The script really went through every path, and the server allocated meanwhile, unseen.
  constexpr int kCycles = kTicks / kCycle;
  EXPECT_TRUE(HoldState::Connected);
  EXPECT_EQ(fires, kCycles);
  EXPECT_EQ(releases, kCycles);
  EXPECT_EQ(writeBacks, kCycles * 18);  // the firing tick, 12-20 and 22-29
  EXPECT_EQ(unevaluatedHolds, kCycles * 2);
  EXPECT_GT(fake.sendTimeouts.capacity(), timeoutsBefore);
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
