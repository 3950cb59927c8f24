// The poll cycle: keeps the link up, reads the aircraft's state once per tick, and arms, holds and
// releases a braked, creeping aircraft's position.
#pragma once

#include <cstdint>

// Runs one poll cycle. Called once per tick of the main window's timer.
void PollSimulator();

// The hold's process-wide state: zero at start, touched only by PollSimulator, never saved. One
// instance, so that `HoldState = {};` resets every field; tests read it and start each story so.
// The fields change only on a tick whose reading is whole (hold/decision.h), Connected aside.
struct HoldVariables {
  bool Connected;
  std::uint8_t PrevLatitude[8];
  std::uint8_t PrevLongitude[8];
  std::int16_t EngineCount;  // from the last whole reading; guards which throttles are read
  bool Holding;
  std::uint8_t HeldLatitude[8];
  std::uint8_t HeldLongitude[8];
  std::uint8_t HeldHeading[4];
  std::int32_t ArmTime;
};
extern HoldVariables HoldState;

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
