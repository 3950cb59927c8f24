// The reads of one poll tick, listed once: in the order the poll cycle queues them, each with the
// field of the reading it fills and the engine it belongs to. The poll cycle queues from this list,
// and the tools and tests that replay a tick's exchange take its offsets from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hold/decision.h"
#include "link/offsets.h"

// Calls visit(offset, field, engine) for each read of a tick, in queueing order. `engine` is k for
// the lever of engine k and 0 for any other read; TickReadWanted says which are queued.
template <class Visit>
constexpr void ForEachTickRead(Reading& r, Visit&& visit) {
  visit(Offsets::OnGround, r.onGround, 0);
  visit(Offsets::Brake1, r.brake1, 0);
  visit(Offsets::Brake2, r.brake2, 0);
  visit(Offsets::ParkingBrake, r.parkingBrake, 0);
  visit(Offsets::GroundSpeed, r.groundSpeed, 0);
  visit(Offsets::Latitude, r.latitude, 0);
  visit(Offsets::Longitude, r.longitude, 0);
  visit(Offsets::Heading, r.heading, 0);
  visit(Offsets::EngineCount, r.engineCount, 0);
  visit(Offsets::Throttle1, r.throttle[0], 1);
  visit(Offsets::Throttle2, r.throttle[1], 2);
  visit(Offsets::Throttle3, r.throttle[2], 3);
  visit(Offsets::Throttle4, r.throttle[3], 4);
}

// Whether a read of `engine` (as ForEachTickRead gives it) is queued when the last whole reading
// counted `engineCount` engines. Engine 1's lever is read on every tick, like every read that is no
// lever, whatever the count (0 before the first reading).
constexpr bool TickReadWanted(int engine, std::int16_t engineCount) {
  return engine <= 1 || engineCount >= engine;
}

// Every read of a tick for a four-engine aircraft, as offsets with their widths: what the tools
// that replay a tick's exchange send.
inline constexpr auto TickReads = [] {
  constexpr std::size_t count = [] {
    Reading r{};
    std::size_t n = 0;
    ForEachTickRead(r, [&n](const auto&, auto&, int) { ++n; });
    return n;
  }();
  std::array<RawOffset, count> reads{};
  Reading r{};
  std::size_t n = 0;
  ForEachTickRead(r, [&](const auto& offset, auto&, int) { reads[n++] = offset; });
  return reads;
}();
