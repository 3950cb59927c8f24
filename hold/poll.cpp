#include "hold/poll.h"

#include <cstdlib>
#include <cstring>

#include "hold/status.h"
#include "link/area_format.h"
#include "link/link.h"
#include "link/offsets.h"

HoldVariables HoldState = {};

using namespace HoldLimits;

namespace {

// One tick's reading. Every field starts at zero, so a throttle that was not read this tick (the
// engine count grew since the reads were queued) counts as idle.
struct TickValues {
  std::uint16_t onGround;
  std::uint16_t brake1;
  std::uint16_t brake2;
  std::uint16_t parkingBrake;
  std::int32_t groundSpeed;
  std::uint8_t latitude[8];
  std::uint8_t longitude[8];
  std::uint8_t heading[4];
  std::int16_t throttle[4];
};

void QueueRead(const SimOffset& what, void* destination) {
  LinkResult ignored;
  LinkRead(what.offset, what.size, destination, ignored);
}

void QueueWrite(const SimOffset& what, const void* source) {
  LinkResult ignored;
  LinkWrite(what.offset, what.size, source, ignored);
}

// The upper 32 bits of a little-endian 8-byte value, as a signed integer.
std::int32_t HighHalf(const std::uint8_t (&value)[8]) {
  return static_cast<std::int32_t>(Area::Load32(value + 4));
}

// a - b with 32-bit wrap-around, so values either side of the signed range's ends stay close.
std::int32_t WrappingDifference(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

bool DriftedTooFar(const TickValues& v) {
  const std::int32_t d = WrappingDifference(HighHalf(HoldState.HeldLatitude), HighHalf(v.latitude));
  const std::int32_t e =
      WrappingDifference(HighHalf(HoldState.HeldLongitude), HighHalf(v.longitude));
  // 64-bit abs: the difference may be INT32_MIN. The longitude shift floors (arithmetic).
  const bool latitudeOut = std::llabs(std::int64_t{d}) > MaxDrift;
  const bool longitudeOut = std::llabs(std::int64_t{e >> LongitudeShift}) > MaxDrift;
  return latitudeOut || longitudeOut;
}

}  // namespace

void PollSimulator() {
  LinkResult result;
  if (!HoldState.Connected) {
    HoldState.Connected = LinkOpen(SimNumbers::Any, result);
    if (HoldState.Connected) ShowStatus(Texts::StatusConnected, 1);
    return;  // nothing is read on the tick that opens the link
  }

  TickValues v{};
  // Throttles 2 to 4 are read for the engine count of the last successful exchange; this tick's
  // exchange overwrites EngineCount in place.
  const std::int16_t readEngines = HoldState.EngineCount;
  QueueRead(Offsets::OnGround, &v.onGround);
  QueueRead(Offsets::Brake1, &v.brake1);
  QueueRead(Offsets::Brake2, &v.brake2);
  QueueRead(Offsets::ParkingBrake, &v.parkingBrake);
  QueueRead(Offsets::GroundSpeed, &v.groundSpeed);
  QueueRead(Offsets::Latitude, v.latitude);
  QueueRead(Offsets::Longitude, v.longitude);
  QueueRead(Offsets::Heading, v.heading);
  QueueRead(Offsets::EngineCount, &HoldState.EngineCount);
  QueueRead(Offsets::Throttle1, &v.throttle[0]);
  for (int k = 1; k < 4; ++k) {
    if (readEngines > k) QueueRead(Offsets::Throttles[k], &v.throttle[k]);
  }

  if (!LinkProcess(result)) {
    LinkClose();
    ShowStatus(Texts::StatusDisconnected, -1);
    HoldState.Connected = false;
    return;
  }

  // Only a changed position is evaluated: a paused or frozen simulator changes nothing here.
  if (std::memcmp(v.latitude, HoldState.PrevLatitude, 8) == 0 &&
      std::memcmp(v.longitude, HoldState.PrevLongitude, 8) == 0)
    return;
  std::memcpy(HoldState.PrevLatitude, v.latitude, 8);
  std::memcpy(HoldState.PrevLongitude, v.longitude, 8);

  std::int32_t maxThrottle = v.throttle[0];
  for (int k = 1; k < 4; ++k) {
    if (HoldState.EngineCount > k && v.throttle[k] > maxThrottle) maxThrottle = v.throttle[k];
  }

  const bool parkingBrakeSet = v.parkingBrake == SimValues::ParkingBrakeSet;
  const bool onGround = v.onGround == SimValues::OnGround;
  const bool braked = parkingBrakeSet || v.brake1 >= BrakedFrom || v.brake2 >= BrakedFrom;

  if (!HoldState.Holding) {
    const bool qualifies = braked && onGround && v.groundSpeed < ArmSpeed &&
                           v.groundSpeed > -ArmSpeed && maxThrottle < ArmThrottle;
    if (qualifies) {
      HoldState.ArmTime += TickMs;
      if (HoldState.ArmTime > ArmAfterMs) {
        HoldState.Holding = true;
        std::memcpy(HoldState.HeldLatitude, v.latitude, 8);
        std::memcpy(HoldState.HeldLongitude, v.longitude, 8);
        std::memcpy(HoldState.HeldHeading, v.heading, 4);
      }
    } else {
      HoldState.ArmTime = 0;
    }
  } else {
    // No lower bound on the speed: a negative ground speed never releases.
    const bool release = !braked || !onGround || v.groundSpeed > ReleaseSpeed ||
                         maxThrottle > ReleaseThrottle || DriftedTooFar(v);
    if (release) {
      HoldState.Holding = false;
      HoldState.ArmTime = 0;
    }
  }

  if (HoldState.Holding) {
    QueueWrite(Offsets::Latitude, HoldState.HeldLatitude);
    QueueWrite(Offsets::Longitude, HoldState.HeldLongitude);
    QueueWrite(Offsets::Heading, HoldState.HeldHeading);
    LinkProcess(result);  // a failure shows up on the next tick's read exchange
  }
}
