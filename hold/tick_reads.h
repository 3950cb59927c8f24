// The reads of one poll tick, listed once: in the order the poll cycle queues them, each with the
// field of the reading it fills and the engine it belongs to. The poll cycle queues from this list,
// and the tools and tests that replay a tick's exchange take its offsets from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "hold/decision.h"
#include "link/offsets.h"

// Calls visit(offset, field, engine) for each read of a tick, in queueing order: the reading's
// rows (decision.h), then the levers. `engine` is k for the lever of engine k and 0 for any other
// read; TickReadWanted says which are queued.
template <class Visit>
constexpr void ForEachTickRead(Reading& r, Visit&& visit) {
#define PARKANCHOR_READING_VISIT(offset, field) visit(Offsets::offset, r.field, 0);
  PARKANCHOR_READING_ROWS(PARKANCHOR_READING_VISIT)
#undef PARKANCHOR_READING_VISIT
  for (std::size_t k = 0; k < std::size(Offsets::Throttles); ++k)
    visit(Offsets::Throttles[k], r.throttle[k], static_cast<int>(k) + 1);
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
