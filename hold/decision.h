// The hold decision: what one whole reading of the aircraft does to the hold. A pure function of
// the decision's own state and the reading, with no link calls, so every boundary is tested with
// tables of readings; the poll cycle does the exchanges around it and keeps the state it returns.
#pragma once

#include <cstdint>
#include <iterator>
#include <type_traits>

#include "link/offsets.h"

// Limits of the hold, in the simulator's units.
namespace HoldLimits {
inline constexpr std::int32_t TickMs = 200;              // ArmTime gained per qualifying tick
inline constexpr std::int32_t ArmAfterMs = 2000;         // fires once ArmTime exceeds this
inline constexpr std::int32_t ArmSpeed = 0x4000;         // |ground speed| below this to arm
inline constexpr std::int32_t ReleaseSpeed = 0x4000;     // ground speed above this releases
inline constexpr std::int32_t ArmThrottle = 0x1000;      // max throttle below this to arm
inline constexpr std::int32_t ReleaseThrottle = 0x2000;  // max throttle above this releases
inline constexpr std::uint16_t BrakedFrom = 0x2000;      // wheel brake at or above: braked
inline constexpr std::int32_t MaxDrift = 2;              // latitude units; longitude units / 64
inline constexpr int LongitudeShift = 6;
}  // namespace HoldLimits

// What the decision carries from one evaluated reading to the next: the last position it
// evaluated, the arming time and the held position. Zero is idle, with nothing evaluated yet.
struct HoldDecisionState {
  std::uint8_t PrevLatitude[8];
  std::uint8_t PrevLongitude[8];
  bool Holding;
  std::uint8_t HeldLatitude[8];
  std::uint8_t HeldLongitude[8];
  std::uint8_t HeldHeading[4];
  std::int32_t ArmTime;
};

// The reads of a tick and the fields of the reading they fill, declared once, in the order they
// are queued: each row is an offset (offsets.h) and the field that takes its value, of the
// offset's type. Reading declares a field for each row and ForEachTickRead (tick_reads.h) reads
// each row into its field, so neither list can grow without the other. The engines' levers, one
// read per entry of Offsets::Throttles, follow the rows into the array `throttle`.
#define PARKANCHOR_READING_ROWS(ROW) \
  ROW(OnGround, onGround)            \
  ROW(Brake1, brake1)                \
  ROW(Brake2, brake2)                \
  ROW(ParkingBrake, parkingBrake)    \
  ROW(GroundSpeed, groundSpeed)      \
  ROW(Latitude, latitude)            \
  ROW(Longitude, longitude)          \
  ROW(Heading, heading)              \
  ROW(EngineCount, engineCount)

template <const auto& What>
using ValueOf = typename std::remove_cvref_t<decltype(What)>::Value;

// One tick's reading, every queued read delivered. engineCount is this tick's: it says which
// levers count. A lever the tick did not read (the engine count grew since the reads were queued)
// is 0: idle, never what an earlier tick left behind.
struct Reading {
#define PARKANCHOR_READING_FIELD(offset, field) ValueOf<Offsets::offset> field;
  PARKANCHOR_READING_ROWS(PARKANCHOR_READING_FIELD)
#undef PARKANCHOR_READING_FIELD
  ValueOf<Offsets::Throttle1> throttle[std::size(Offsets::Throttles)];
};

// A field added beside the rows would be one that no read fills. This binding names the rows'
// fields and the levers, and a structured binding must name every field, so it does not compile.
inline void ReadingHasNoFieldBesideTheRows(Reading& r) {
#define PARKANCHOR_READING_NAME(offset, field) field,
  [[maybe_unused]] auto& [PARKANCHOR_READING_ROWS(PARKANCHOR_READING_NAME) throttle] = r;
#undef PARKANCHOR_READING_NAME
}

enum class HoldAction : std::uint8_t {
  Nothing,  // no write: an unchanged position, an arming or idle tick
  Write,    // holding (the hold may have just fired): write back next's held position
  Release,  // the hold has just ended; nothing is written
};

struct HoldDecision {
  HoldAction action;
  HoldDecisionState next;
};

HoldDecision DecideHold(const HoldDecisionState& state, const Reading& reading);
