// What the client itself costs per poll tick, natively, against servers that answer at once.
//
// Whole ticks go through the program as its entry builds it (application object, Form1, Timer2)
// on the headless window layer; one iteration is one Timer2 tick while the hold is active: 13
// reads queued and exchanged, the reply walked, the hold decided, three writes queued and
// exchanged. The fake server's own serving is part of such a tick, so the same tick also runs
// against a replaying server whose whole share is one copy, and the fake's serving is measured on
// its own. The request area's pieces are measured on a plain buffer without any server.
//
// Every benchmark reports time/tick (CPU time per iteration) and allocs/tick, and fails with an
// error when an iteration allocated or a tick did not do the work it is meant to measure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hold/poll.h"
#include "hold/tick_reads.h"
#include "link/area_format.h"
#include "link/link_services.h"
#include "link/link_state.h"
#include "link/offsets.h"
#include "link/request_area.h"
#include "shell/form1.h"
#include "shell/headless.h"
#include "tests/support/alloc_count.h"
#include "tests/support/fake_server.h"
#include "tests/support/program.h"

namespace {

// One iteration's figures; `allocationsBefore` is read right before the benchmark's loop.
void ReportPerTick(benchmark::State& state, std::uint64_t allocationsBefore) {
  const std::uint64_t allocations = AllocationsSoFar() - allocationsBefore;
  if (allocations != 0) {
    state.SkipWithError("the measured loop allocated");
    return;
  }
  state.counters["allocs/tick"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  // Iterations per CPU second, inverted: CPU time per iteration, shown in seconds (e.g. "250ns").
  state.counters["time/tick"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A parked four-engine aircraft creeping between two latitudes whose high halves agree: every tick
// sees a new position, so every tick is evaluated, and none drifts far enough to release a hold.
constexpr std::uint64_t kLatitudes[2] = {0x0040'0000'1000'0000, 0x0040'0000'1000'0001};
constexpr std::uint64_t kLongitude = 0xFEDC'BA98'2000'0000;

void ParkAircraft(FakeServer& fake) {
  fake.Set(Offsets::OnGround.offset, std::uint16_t{1});
  fake.Set(Offsets::ParkingBrake.offset, std::uint16_t{0x7FFF});
  fake.Set(Offsets::GroundSpeed.offset, std::int32_t{0x100});
  fake.Set(Offsets::Heading.offset, std::uint32_t{0x4000'1234});
  fake.Set(Offsets::EngineCount.offset, std::int16_t{4});
  for (const auto& throttle : Offsets::Throttles) fake.Set(throttle.offset, std::int16_t{0});
  fake.Set(Offsets::Latitude.offset, kLatitudes[0]);
  fake.Set(Offsets::Longitude.offset, kLongitude);
}

void Creep(FakeServer& fake, std::uint64_t tick) {
  fake.Set(Offsets::Latitude.offset, kLatitudes[tick & 1]);
}

// Opens the link and ticks until the hold has fired; false if it never does.
bool ReachHold(Program& program, FakeServer& fake) {
  for (std::uint64_t tick = 0; tick < 20 && !HoldState.Decision.Holding; ++tick) {
    Creep(fake, tick);
    program.Tick();
  }
  return HoldState.Connected && HoldState.Decision.Holding;
}

// The fake logs every send's time-out. The benchmark gives the log room for twice this many and
// clears it whenever it holds this many, so that the log's growth never shows up as the tick's
// allocation.
constexpr std::size_t kSendLogCap = 4096;

// A server without an operating system behind it, for a link that the fake has already opened.
// Only Send is ever reached; the rest answers as a platform where nothing succeeds would.
using NoOsServices = NoServerServices;

// Answers every exchange at once with reply 1 and leaves the block as queued: each read delivers
// the zeros it was queued with.
class ZeroWorkServer final : public NoOsServices {
 public:
  bool Send(WindowHandle, std::uint32_t, AtomValue, std::uint32_t, std::uint32_t& reply) override {
    ++sends;
    reply = 1;
    return true;
  }
  std::uint64_t sends = 0;
};

// Answers a read exchange with the values that the fake once served to the same batch, with the
// latitude moved on; a write-back it only acknowledges. It keeps only the bytes that serving
// changed, so the headers the client has just written stay as queued. Its whole share of a tick
// is a few dozen byte stores.
class ReplayServer final : public NoOsServices {
 public:
  // The first answer carries the latitude that `served` does not, so it is a new position.
  ReplayServer(std::uint8_t* view, const std::vector<std::uint8_t>& queued,
               const std::vector<std::uint8_t>& served, std::size_t latitudePos,
               std::uint64_t servedLatitude)
      : view(view), latitudePos(latitudePos), firstLatitude(servedLatitude == kLatitudes[0]) {
    for (std::size_t i = 0; i < queued.size() && i < served.size(); ++i)
      if (queued[i] != served[i]) changes.push_back({i, served[i]});
  }

  bool Send(WindowHandle, std::uint32_t, AtomValue, std::uint32_t, std::uint32_t& reply) override {
    if (Area::Load32(view) == Area::IdRead) {
      for (const Change& c : changes) view[c.pos] = c.value;
      std::memcpy(view + latitudePos, &kLatitudes[(firstLatitude + readExchanges) & 1], 8);
      ++readExchanges;
    } else {
      ++writeExchanges;
    }
    reply = 1;
    return true;
  }
  std::uint64_t readExchanges = 0;
  std::uint64_t writeExchanges = 0;

 private:
  struct Change {
    std::size_t pos;
    std::uint8_t value;
  };
  std::uint8_t* view;
  std::size_t latitudePos;
  std::uint64_t firstLatitude;  // index into kLatitudes
  std::vector<Change> changes;
};

// One holding tick's batches as the fake saw them: the read batch as queued and as served, the
// write-back batch as served. Each is the whole block.
struct ServedTick {
  std::vector<std::uint8_t> readQueued;
  std::vector<std::uint8_t> readServed;
  std::vector<std::uint8_t> writeServed;
  std::uint64_t latitude = 0;  // the latitude that the read batch carries
};

bool CaptureHoldingTick(Program& program, FakeServer& fake, ServedTick& served) {
  // The latitude that the last tick did not read, so that this tick is evaluated.
  served.latitude = fake.Get<std::uint64_t>(Offsets::Latitude.offset) == kLatitudes[0]
                        ? kLatitudes[1]
                        : kLatitudes[0];
  fake.Set(Offsets::Latitude.offset, served.latitude);
  const auto whole = [](const std::uint8_t* block) {
    return std::vector<std::uint8_t>(block, block + Area::LinkAreaSize);
  };
  fake.OnExchange = [&] {
    if (Area::Load32(fake.LastBlock()) == Area::IdRead) served.readQueued = whole(fake.LastBlock());
  };
  fake.Tamper = [&](std::uint8_t* block) {
    (Area::Load32(block) == Area::IdRead ? served.readServed : served.writeServed) = whole(block);
  };
  program.Tick();
  fake.OnExchange = nullptr;
  fake.Tamper = nullptr;
  return HoldState.Decision.Holding && !served.readQueued.empty() && !served.readServed.empty() &&
         !served.writeServed.empty();
}

// Whole holding ticks, the fake server serving both exchanges.
void BM_HoldingTick_FakeServer(benchmark::State& state) {
  FakeServer fake;
  ParkAircraft(fake);
  Program program(fake);
  if (!ReachHold(program, fake)) {
    state.SkipWithError("the hold never fired");
    return;
  }
  fake.SendTimeouts.clear();
  fake.SendTimeouts.reserve(2 * kSendLogCap);
  const int exchangesBefore = fake.Exchanges;
  std::uint64_t tick = 0;

  const std::uint64_t allocationsBefore = AllocationsSoFar();
  for (auto _ : state) {
    Creep(fake, tick++);
    program.Tick();
    if (fake.SendTimeouts.size() >= kSendLogCap) fake.SendTimeouts.clear();
  }
  ReportPerTick(state, allocationsBefore);

  const auto exchanges = static_cast<std::uint64_t>(fake.Exchanges - exchangesBefore);
  if (!HoldState.Decision.Holding || exchanges != 2 * tick)
    state.SkipWithError("not every tick read, held and wrote back");
}
BENCHMARK(BM_HoldingTick_FakeServer);

// The same ticks with the server's share cut down to one copy: the client's own work per tick.
void BM_HoldingTick_ReplayServer(benchmark::State& state) {
  FakeServer fake;
  ParkAircraft(fake);
  Program program(fake);
  ServedTick served;
  if (!ReachHold(program, fake) || !CaptureHoldingTick(program, fake, served)) {
    state.SkipWithError("the hold never fired");
    return;
  }
  std::uint8_t latitudeBytes[8];
  std::memcpy(latitudeBytes, &served.latitude, 8);
  const auto& answer = served.readServed;
  const auto latitudeAt =
      std::search(answer.begin(), answer.end(), std::begin(latitudeBytes), std::end(latitudeBytes));
  if (latitudeAt == answer.end()) {
    state.SkipWithError("the latitude is not in the served batch");
    return;
  }
  ReplayServer replay(Form1->LinkView, served.readQueued, served.readServed,
                      static_cast<std::size_t>(latitudeAt - answer.begin()), served.latitude);
  Form1->UseLinkServices(replay);
  std::uint64_t ticks = 0;

  const std::uint64_t allocationsBefore = AllocationsSoFar();
  for (auto _ : state) {
    program.Tick();
    ++ticks;
  }
  ReportPerTick(state, allocationsBefore);

  if (!HoldState.Decision.Holding || replay.readExchanges != ticks ||
      replay.writeExchanges != ticks)
    state.SkipWithError("not every tick read, held and wrote back");
}
BENCHMARK(BM_HoldingTick_ReplayServer);

// A tick whose reads all come back as zeros: the position never changes, so the tick is the read
// half alone (13 reads queued, one exchange, the walk) and ends at the position test.
void BM_UnchangedTick_ZeroWorkServer(benchmark::State& state) {
  FakeServer fake;
  ParkAircraft(fake);
  Program program(fake);
  fake.Set(Offsets::EngineCount.offset, std::int16_t{0});
  program.Tick();  // opens the link
  // One tick through the fake so that the engine count of 4 guards the next reads.
  fake.Set(Offsets::EngineCount.offset, std::int16_t{4});
  program.Tick();
  ZeroWorkServer zero;
  Form1->UseLinkServices(zero);
  program.Tick();  // delivers zeros: the stored position becomes 0 and stays so
  const std::uint64_t sendsBefore = zero.sends;
  std::uint64_t ticks = 0;

  const std::uint64_t allocationsBefore = AllocationsSoFar();
  for (auto _ : state) {
    program.Tick();
    ++ticks;
  }
  ReportPerTick(state, allocationsBefore);

  if (!HoldState.Connected || zero.sends - sendsBefore != ticks)
    state.SkipWithError("not every tick made its read exchange");
}
BENCHMARK(BM_UnchangedTick_ZeroWorkServer);

// The fake server's own work in a holding tick: serving its read batch and its write-back batch.
void BM_FakeServe_HoldingTickBatches(benchmark::State& state) {
  FakeServer fake;
  ParkAircraft(fake);
  Program program(fake);
  ServedTick served;
  if (!ReachHold(program, fake) || !CaptureHoldingTick(program, fake, served)) {
    state.SkipWithError("the hold never fired");
    return;
  }
  bool allServed = true;

  const std::uint64_t allocationsBefore = AllocationsSoFar();
  for (auto _ : state) {
    allServed &= fake.Serve(served.readServed.data());
    allServed &= fake.Serve(served.writeServed.data());
  }
  ReportPerTick(state, allocationsBefore);

  if (!allServed) state.SkipWithError("the fake refused a batch");
}
BENCHMARK(BM_FakeServe_HoldingTickBatches);

// --- The request area on a plain buffer --------------------------------------------------------

// Where one tick's values land: a slot for each read.
struct TickReading {
  std::uint8_t values[std::size(TickReads)][8];
};

struct PlannedRead {
  RawOffset what;
  void* destination;
};
using PlannedReads = std::array<PlannedRead, std::size(TickReads)>;

// The reads of a tick on a four-engine aircraft, in the order the poll cycle queues them.
PlannedReads PlanTickReads(TickReading& r) {
  PlannedReads reads{};
  for (std::size_t k = 0; k < reads.size(); ++k) reads[k] = {TickReads[k], r.values[k]};
  return reads;
}

// A request area in ordinary memory, with the queue table the link keeps beside it.
struct PlainArea {
  alignas(64) std::uint8_t block[Area::LinkAreaSize] = {};
  std::uint8_t* next = block;
  QueueTable table;

  void Clear() {
    next = block;
    table.count = 0;
  }
  bool QueueAll(const PlannedReads& reads) {
    bool ok = true;
    for (const PlannedRead& r : reads)
      ok &= QueueRead(block, next, table, r.what.offset, r.what.size, r.destination) == LinkOk;
    return ok;
  }
};

// 13 reads queued and the terminator written.
void BM_Area_QueueTickReads(benchmark::State& state) {
  auto area = std::make_unique<PlainArea>();
  TickReading reading{};
  const auto reads = PlanTickReads(reading);
  bool ok = true;

  const std::uint64_t allocationsBefore = AllocationsSoFar();
  for (auto _ : state) {
    area->Clear();
    ok &= area->QueueAll(reads);
    TerminateArea(area->next);
    benchmark::ClobberMemory();
  }
  ReportPerTick(state, allocationsBefore);

  if (!ok) state.SkipWithError("a read was refused");
}
BENCHMARK(BM_Area_QueueTickReads);

// The reply walk alone over a batch of 13 answered reads.
void BM_Area_WalkTickReply(benchmark::State& state) {
  auto area = std::make_unique<PlainArea>();
  TickReading reading{};
  const bool queued = area->QueueAll(PlanTickReads(reading));
  TerminateArea(area->next);
  bool ok = queued;

  const std::uint64_t allocationsBefore = AllocationsSoFar();
  for (auto _ : state) {
    ok &= WalkReply(area->block, area->table, area->table.count).Whole();
    benchmark::ClobberMemory();
  }
  ReportPerTick(state, allocationsBefore);

  if (!ok) state.SkipWithError("the walk refused its own batch");
}
BENCHMARK(BM_Area_WalkTickReply);

// A tick's read batch from end to end without a server: queue 13 reads, terminate, walk.
void BM_Area_TickReadBatch(benchmark::State& state) {
  auto area = std::make_unique<PlainArea>();
  TickReading reading{};
  const auto reads = PlanTickReads(reading);
  bool ok = true;

  const std::uint64_t allocationsBefore = AllocationsSoFar();
  for (auto _ : state) {
    area->Clear();
    ok &= area->QueueAll(reads);
    TerminateArea(area->next);
    ok &= WalkReply(area->block, area->table, area->table.count).Whole();
    benchmark::DoNotOptimize(reading);
  }
  ReportPerTick(state, allocationsBefore);

  if (!ok) state.SkipWithError("the batch was refused");
}
BENCHMARK(BM_Area_TickReadBatch);

// A tick's write-back batch without a server: queue three writes, terminate, walk.
void BM_Area_TickWriteBackBatch(benchmark::State& state) {
  auto area = std::make_unique<PlainArea>();
  const std::uint8_t latitude[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::uint8_t longitude[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  const std::uint8_t heading[4] = {9, 9, 9, 9};
  bool ok = true;

  const std::uint64_t allocationsBefore = AllocationsSoFar();
  for (auto _ : state) {
    area->Clear();
    ok &= QueueWrite(area->block, area->next, area->table, Offsets::Latitude.offset,
                     Offsets::Latitude.size, latitude) == LinkOk;
    ok &= QueueWrite(area->block, area->next, area->table, Offsets::Longitude.offset,
                     Offsets::Longitude.size, longitude) == LinkOk;
    ok &= QueueWrite(area->block, area->next, area->table, Offsets::Heading.offset,
                     Offsets::Heading.size, heading) == LinkOk;
    TerminateArea(area->next);
    ok &= WalkReply(area->block, area->table, area->table.count).Whole();
    benchmark::ClobberMemory();
  }
  ReportPerTick(state, allocationsBefore);

  if (!ok) state.SkipWithError("the batch was refused");
}
BENCHMARK(BM_Area_TickWriteBackBatch);

}  // namespace

BENCHMARK_MAIN();
