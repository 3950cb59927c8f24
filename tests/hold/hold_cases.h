// The hold's cases, one table each for its conditions and for drift from the held position, and
// the aircraft they edit. Both levels that decide a hold run every row: the decision on its own
// (decision_test.cpp: a reading made from the row) and the whole program tick by tick against the
// fake server (hold_test.cpp: the row stored in the server's memory). A boundary added here is
// tested at both; one level cannot drift from the other.
#pragma once

#include <climits>
#include <cstdint>

#include "link/offsets.h"

// What the simulator reports besides the position. The defaults are an aircraft parked with its
// parking brake set, engines idle: every arming condition holds.
struct Aircraft {
  std::uint16_t onGround = 1;
  std::uint16_t brake1 = 0;
  std::uint16_t brake2 = 0;
  std::uint16_t parkingBrake = 0x7FFF;
  std::int32_t groundSpeed = 0;
  std::int16_t engineCount = 4;
  std::int16_t throttle[4] = {0, 0, 0, 0};
  std::uint32_t heading = 0x4000'1234;
};

// Writes everything but the position into an offset memory: the fake server's, or any other with
// its Set(offset, value).
template <class Memory>
void Store(Memory& memory, const Aircraft& a) {
  memory.Set(Offsets::OnGround.offset, a.onGround);
  memory.Set(Offsets::Brake1.offset, a.brake1);
  memory.Set(Offsets::Brake2.offset, a.brake2);
  memory.Set(Offsets::ParkingBrake.offset, a.parkingBrake);
  memory.Set(Offsets::GroundSpeed.offset, a.groundSpeed);
  memory.Set(Offsets::EngineCount.offset, a.engineCount);
  for (int k = 0; k < 4; ++k) memory.Set(Offsets::Throttles[k].offset, a.throttle[k]);
  memory.Set(Offsets::Heading.offset, a.heading);
}

// An 8-byte position from its high half (signed, the part the drift test uses) and low half.
constexpr std::uint64_t Pos(std::int32_t high, std::uint32_t low) {
  return std::uint64_t{static_cast<std::uint32_t>(high)} << 32 | low;
}

// Where the scripted aircraft starts: low halves well away from a carry into the high halves.
inline constexpr std::uint64_t StartLatitude = Pos(0x0040'0000, 0x1000'0000);
inline constexpr std::uint64_t StartLongitude = Pos(-0x0123'4567, 0x2000'0000);

template <class Memory>
void SetPosition(Memory& memory, std::uint64_t latitude, std::uint64_t longitude) {
  memory.Set(Offsets::Latitude.offset, latitude);
  memory.Set(Offsets::Longitude.offset, longitude);
}

// ---- Arming and release conditions --------------------------------------------------------------

// A row edits the parked aircraft; the position keeps creeping.
struct ConditionCase {
  const char* name;
  void (*edit)(Aircraft&);
  bool qualifies;  // counts towards arming
  bool releases;   // ends a hold
};

inline const ConditionCase kConditions[] = {
    {"Parked", [](Aircraft&) {}, true, false},
    // Ground speed: a window of +-0x4000 (exclusive) to arm; only above +0x4000 releases.
    {"Speed16383", [](Aircraft& a) { a.groundSpeed = 16383; }, true, false},
    {"Speed16384", [](Aircraft& a) { a.groundSpeed = 16384; }, false, false},
    {"Speed16385", [](Aircraft& a) { a.groundSpeed = 16385; }, false, true},
    {"SpeedMax", [](Aircraft& a) { a.groundSpeed = INT32_MAX; }, false, true},
    {"SpeedMinus16383", [](Aircraft& a) { a.groundSpeed = -16383; }, true, false},
    {"SpeedMinus16384", [](Aircraft& a) { a.groundSpeed = -16384; }, false, false},
    {"SpeedMinus16385", [](Aircraft& a) { a.groundSpeed = -16385; }, false, false},
    {"SpeedMin", [](Aircraft& a) { a.groundSpeed = INT32_MIN; }, false, false},
    // Throttles: the max over the engines present (4 here), signed.
    {"Throttle1At4095", [](Aircraft& a) { a.throttle[0] = 4095; }, true, false},
    {"Throttle1At4096", [](Aircraft& a) { a.throttle[0] = 4096; }, false, false},
    {"Throttle4At4096", [](Aircraft& a) { a.throttle[3] = 4096; }, false, false},
    {"Throttle2At8192", [](Aircraft& a) { a.throttle[1] = 8192; }, false, false},
    {"Throttle3At8193", [](Aircraft& a) { a.throttle[2] = 8193; }, false, true},
    {"Throttle1At8193", [](Aircraft& a) { a.throttle[0] = 8193; }, false, true},
    {"Throttle4AtMax", [](Aircraft& a) { a.throttle[3] = INT16_MAX; }, false, true},
    {"ThrottlesMixed",
     [](Aircraft& a) {
       a.throttle[0] = 100;
       a.throttle[1] = 4095;
       a.throttle[2] = -50;
       a.throttle[3] = 4095;
     },
     true, false},
    {"ReverseThrottle1", [](Aircraft& a) { a.throttle[0] = -4096; }, true, false},
    {"ReverseThrottle1BelowForward2",
     [](Aircraft& a) {
       a.throttle[0] = INT16_MIN;
       a.throttle[1] = 8193;
     },
     false, true},
    // Brakes: the parking brake counts only at exactly 0x7FFF; a wheel brake, unsigned, from
    // 0x2000.
    {"NoBrakes", [](Aircraft& a) { a.parkingBrake = 0; }, false, true},
    {"ParkingBrake7FFE", [](Aircraft& a) { a.parkingBrake = 0x7FFE; }, false, true},
    {"ParkingBrake8000", [](Aircraft& a) { a.parkingBrake = 0x8000; }, false, true},
    {"ParkingBrakeFFFF", [](Aircraft& a) { a.parkingBrake = 0xFFFF; }, false, true},
    {"ParkingBrake1", [](Aircraft& a) { a.parkingBrake = 1; }, false, true},
    {"WheelBrakes1FFF",
     [](Aircraft& a) {
       a.parkingBrake = 0;
       a.brake1 = 0x1FFF;
       a.brake2 = 0x1FFF;
     },
     false, true},
    {"WheelBrake1At2000",
     [](Aircraft& a) {
       a.parkingBrake = 0;
       a.brake1 = 0x2000;
     },
     true, false},
    {"WheelBrake2At2000",
     [](Aircraft& a) {
       a.parkingBrake = 0;
       a.brake2 = 0x2000;
     },
     true, false},
    {"WheelBrake1At8000",
     [](Aircraft& a) {
       a.parkingBrake = 0;
       a.brake1 = 0x8000;
     },
     true, false},
    {"WheelBrake2AtFFFF",
     [](Aircraft& a) {
       a.parkingBrake = 0;
       a.brake2 = 0xFFFF;
     },
     true, false},
    // On the ground only at exactly 1, all 16 bits.
    {"OnGround0", [](Aircraft& a) { a.onGround = 0; }, false, true},
    {"OnGround2", [](Aircraft& a) { a.onGround = 2; }, false, true},
    {"OnGround0101", [](Aircraft& a) { a.onGround = 0x0101; }, false, true},
    {"OnGround0100", [](Aircraft& a) { a.onGround = 0x0100; }, false, true},
    {"OnGroundFFFF", [](Aircraft& a) { a.onGround = 0xFFFF; }, false, true},
    // A lever on its own at each limit, on engines the other rows leave alone.
    {"Throttle3At4096", [](Aircraft& a) { a.throttle[2] = 4096; }, false, false},
    {"Throttle4At8192", [](Aircraft& a) { a.throttle[3] = 8192; }, false, false},
    {"Throttle2At8193", [](Aircraft& a) { a.throttle[1] = 8193; }, false, true},
    // The engine-count guard: a lever counts only for an engine the reading says is there. The
    // reads were queued for the count before (4), so every lever is read on these ticks.
    {"Count1Lever2Forward",
     [](Aircraft& a) {
       a.engineCount = 1;
       a.throttle[1] = INT16_MAX;
     },
     true, false},
    {"Count0Lever1Forward",
     [](Aircraft& a) {
       a.engineCount = 0;
       a.throttle[0] = 8193;
     },
     false, true},
    {"CountNegativeLever2Forward",
     [](Aircraft& a) {
       a.engineCount = -1;
       a.throttle[1] = INT16_MAX;
     },
     true, false},
    {"Count2Lever2Forward",
     [](Aircraft& a) {
       a.engineCount = 2;
       a.throttle[1] = 8193;
     },
     false, true},
    {"Count3Lever4Forward",
     [](Aircraft& a) {
       a.engineCount = 3;
       a.throttle[3] = INT16_MAX;
     },
     true, false},
    {"Count7Lever4Forward",
     [](Aircraft& a) {
       a.engineCount = 7;
       a.throttle[3] = 8193;
     },
     false, true},
};

// ---- Drift from the held position ---------------------------------------------------------------

// Held, and then read: 8-byte positions, of which only the high halves count.
struct DriftCase {
  const char* name;
  std::uint64_t heldLatitude, latitude;
  std::uint64_t heldLongitude, longitude;
  bool releases;
};

// The low half when held; the reading is one unit on.
inline constexpr std::uint32_t kLow = 0x1000'0000;
inline constexpr std::int32_t kLat = 0x0040'0000;
inline constexpr std::int32_t kLon = -0x0123'4567;

// Latitude drift: held minus current high halves, 32-bit wrapping; |d| > 2 releases.
constexpr DriftCase Lat(const char* name, std::int32_t held, std::int32_t now, bool releases) {
  return {name,    Pos(held, kLow), Pos(now, kLow + 1), Pos(kLon, kLow), Pos(kLon, kLow + 1),
          releases};
}
// Longitude drift: the difference is shifted right by 6 (floor) before |.| > 2 releases, so it
// keeps from -128 to 191.
constexpr DriftCase Lon(const char* name, std::int32_t held, std::int32_t now, bool releases) {
  return {name,    Pos(kLat, kLow), Pos(kLat, kLow + 1), Pos(held, kLow), Pos(now, kLow + 1),
          releases};
}

inline const DriftCase kDrifts[] = {
    Lat("LatSame", kLat, kLat, false),
    Lat("LatPlus2", kLat, kLat - 2, false),
    Lat("LatMinus2", kLat, kLat + 2, false),
    Lat("LatPlus3", kLat, kLat - 3, true),
    Lat("LatMinus3", kLat, kLat + 3, true),
    Lat("LatWrapMinus1", INT32_MAX, INT32_MIN, false),
    Lat("LatWrapPlus1", INT32_MIN, INT32_MAX, false),
    Lat("LatWrapPlus2", INT32_MIN + 1, INT32_MAX, false),
    Lat("LatWrapPlus3", INT32_MIN + 1, INT32_MAX - 1, true),
    Lat("LatWrapMinus3", INT32_MAX - 1, INT32_MIN + 1, true),
    Lat("LatDifferenceIsInt32Min", 0, INT32_MIN, true),
    Lon("Lon63", kLon, kLon - 63, false),
    Lon("LonMinus64", kLon, kLon + 64, false),
    Lon("Lon191", kLon, kLon - 191, false),
    Lon("Lon192", kLon, kLon - 192, true),
    Lon("LonMinus128", kLon, kLon + 128, false),
    Lon("LonMinus129", kLon, kLon + 129, true),
    Lon("LonMinus192", kLon, kLon + 192, true),
    Lon("LonMinus193", kLon, kLon + 193, true),
    Lon("LonWrap191", INT32_MIN + 95, INT32_MAX - 95, false),
    Lon("LonWrap192", INT32_MIN + 95, INT32_MAX - 96, true),
    Lon("LonWrapMinus128", INT32_MAX - 63, INT32_MIN + 64, false),
    Lon("LonWrapMinus129", INT32_MAX - 63, INT32_MIN + 65, true),
    Lon("LonDifferenceIsInt32Min", 0, INT32_MIN, true),
    // Only the high halves count: a borrow from the low half must not soften the difference.
    {"LatLowHalvesIgnored", Pos(kLat + 3, 0), Pos(kLat, 1), Pos(kLon, kLow), Pos(kLon, kLow + 1),
     true},
    {"LonLowHalvesIgnored", Pos(kLat, kLow), Pos(kLat, kLow + 1), Pos(kLon + 192, 0), Pos(kLon, 1),
     true},
    {"LatLowHalvesFarApart", Pos(kLat, 0), Pos(kLat, 0xFFFF'FFFF), Pos(kLon, kLow),
     Pos(kLon, kLow + 1), false},
};
