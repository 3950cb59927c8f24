#include "poll.h"

#include <cstdlib>
#include <cstring>

#include "area_format.h"
#include "form1.h"
#include "link.h"
#include "offsets.h"

namespace HoldState {
bool Connected = false;
std::uint8_t PrevLatitude[8] = {};
std::uint8_t PrevLongitude[8] = {};
std::int16_t EngineCount = 0;
bool Holding = false;
std::uint8_t HeldLatitude[8] = {};
std::uint8_t HeldLongitude[8] = {};
std::uint8_t HeldHeading[4] = {};
std::int32_t ArmTime = 0;

void ResetHoldState() {
  Connected = false;
  std::memset(PrevLatitude, 0, sizeof PrevLatitude);
  std::memset(PrevLongitude, 0, sizeof PrevLongitude);
  EngineCount = 0;
  Holding = false;
  std::memset(HeldLatitude, 0, sizeof HeldLatitude);
  std::memset(HeldLongitude, 0, sizeof HeldLongitude);
  std::memset(HeldHeading, 0, sizeof HeldHeading);
  ArmTime = 0;
}
}  // namespace HoldState

using namespace HoldState;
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
  const std::int32_t d = WrappingDifference(HighHalf(HeldLatitude), HighHalf(v.latitude));
  const std::int32_t e = WrappingDifference(HighHalf(HeldLongitude), HighHalf(v.longitude));
  // 64-bit abs: the difference may be INT32_MIN. The longitude shift floors (arithmetic).
  const bool latitudeOut = std::llabs(std::int64_t{d}) > MaxDrift;
  const bool longitudeOut = std::llabs(std::int64_t{e >> LongitudeShift}) > MaxDrift;
  return latitudeOut || longitudeOut;
}

}  // namespace

void PollSimulator() {
  LinkResult result;
  if (!Connected) {
    Connected = LinkOpen(SimNumbers::Any, result);
    if (Connected) ShowStatus(Texts::StatusConnected, 1);
    return;  // nothing is read on the tick that opens the link
  }

  TickValues v{};
  // Throttles 2 to 4 are read for the engine count of the last successful exchange; this tick's
  // exchange overwrites EngineCount in place.
  const std::int16_t readEngines = EngineCount;
  QueueRead(Offsets::OnGround, &v.onGround);
  QueueRead(Offsets::Brake1, &v.brake1);
  QueueRead(Offsets::Brake2, &v.brake2);
  QueueRead(Offsets::ParkingBrake, &v.parkingBrake);
  QueueRead(Offsets::GroundSpeed, &v.groundSpeed);
  QueueRead(Offsets::Latitude, v.latitude);
  QueueRead(Offsets::Longitude, v.longitude);
  QueueRead(Offsets::Heading, v.heading);
  QueueRead(Offsets::EngineCount, &EngineCount);
  QueueRead(Offsets::Throttle1, &v.throttle[0]);
  for (int k = 1; k < 4; ++k) {
    if (readEngines > k) QueueRead(Offsets::Throttles[k], &v.throttle[k]);
  }

  if (!LinkProcess(result)) {
    LinkClose();
    ShowStatus(Texts::StatusDisconnected, -1);
    Connected = false;
    return;
  }

  // Only a changed position is evaluated: a paused or frozen simulator changes nothing here.
  if (std::memcmp(v.latitude, PrevLatitude, 8) == 0 &&
      std::memcmp(v.longitude, PrevLongitude, 8) == 0)
    return;
  std::memcpy(PrevLatitude, v.latitude, 8);
  std::memcpy(PrevLongitude, v.longitude, 8);

  std::int32_t maxThrottle = v.throttle[0];
  for (int k = 1; k < 4; ++k) {
    if (EngineCount > k && v.throttle[k] > maxThrottle) maxThrottle = v.throttle[k];
  }

  const bool parkingBrakeSet = v.parkingBrake == SimValues::ParkingBrakeSet;
  const bool onGround = v.onGround == SimValues::OnGround;
  const bool braked = parkingBrakeSet || v.brake1 >= BrakedFrom || v.brake2 >= BrakedFrom;

  if (!Holding) {
    const bool qualifies = braked && onGround && v.groundSpeed < ArmSpeed &&
                           v.groundSpeed > -ArmSpeed && maxThrottle < ArmThrottle;
    if (qualifies) {
      ArmTime += TickMs;
      if (ArmTime > ArmAfterMs) {
        Holding = true;
        std::memcpy(HeldLatitude, v.latitude, 8);
        std::memcpy(HeldLongitude, v.longitude, 8);
        std::memcpy(HeldHeading, v.heading, 4);
      }
    } else {
      ArmTime = 0;
    }
  } else {
    // No lower bound on the speed: a negative ground speed never releases.
    const bool release = !braked || !onGround || v.groundSpeed > ReleaseSpeed ||
                         maxThrottle > ReleaseThrottle || DriftedTooFar(v);
    if (release) {
      Holding = false;
      ArmTime = 0;
    }
  }

  if (Holding) {
    QueueWrite(Offsets::Latitude, HeldLatitude);
    QueueWrite(Offsets::Longitude, HeldLongitude);
    QueueWrite(Offsets::Heading, HeldHeading);
    LinkProcess(result);  // a failure shows up on the next tick's read exchange
  }
}
