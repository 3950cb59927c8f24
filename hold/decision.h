// The hold decision: what one whole reading of the aircraft does to the hold. A pure function of
// the decision's own state and the reading, with no link calls, so every boundary is tested with
// tables of readings; the poll cycle does the exchanges around it and keeps the state it returns.
#pragma once

#include <cstdint>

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

// One tick's reading, every queued read delivered. Each field has its offset's type (offsets.h).
struct Reading {
  std::uint16_t onGround;
  std::uint16_t brake1;
  std::uint16_t brake2;
  std::uint16_t parkingBrake;
  std::int32_t groundSpeed;
  Raw8 latitude;
  Raw8 longitude;
  Raw4 heading;
  std::int16_t engineCount;  // this tick's: it says which levers count
  // Levers of engines 1 to 4. One the tick did not read (the engine count grew since the reads
  // were queued) is 0: idle, never what an earlier tick left behind.
  std::int16_t throttle[4];
};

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
