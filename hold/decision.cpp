#include "hold/decision.h"

#include <cstdlib>
#include <cstring>

#include "link/area_format.h"

using namespace HoldLimits;

namespace {

// The upper 32 bits of a little-endian 8-byte value, as a signed integer.
std::int32_t HighHalf(const Raw8& value) {
  return static_cast<std::int32_t>(Area::Load32(value + 4));
}

// a - b with 32-bit wrap-around, so values either side of the signed range's ends stay close.
std::int32_t WrappingDifference(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

bool DriftedTooFar(const HoldDecisionState& s, const Reading& r) {
  const std::int32_t d = WrappingDifference(HighHalf(s.HeldLatitude), HighHalf(r.latitude));
  const std::int32_t e = WrappingDifference(HighHalf(s.HeldLongitude), HighHalf(r.longitude));
  // 64-bit abs: the difference may be INT32_MIN. The longitude shift floors (arithmetic).
  const bool latitudeOut = std::llabs(std::int64_t{d}) > MaxDrift;
  const bool longitudeOut = std::llabs(std::int64_t{e >> LongitudeShift}) > MaxDrift;
  return latitudeOut || longitudeOut;
}

}  // namespace

HoldDecision DecideHold(const HoldDecisionState& state, const Reading& r) {
  HoldDecision out{HoldAction::Nothing, state};
  HoldDecisionState& s = out.next;

  // Only a changed position is evaluated: a paused or frozen simulator changes nothing here.
  if (std::memcmp(r.latitude, s.PrevLatitude, 8) == 0 &&
      std::memcmp(r.longitude, s.PrevLongitude, 8) == 0)
    return out;
  std::memcpy(s.PrevLatitude, r.latitude, 8);
  std::memcpy(s.PrevLongitude, r.longitude, 8);

  std::int32_t maxThrottle = r.throttle[0];
  for (int k = 1; k < 4; ++k) {
    if (r.engineCount > k && r.throttle[k] > maxThrottle) maxThrottle = r.throttle[k];
  }

  const bool parkingBrakeSet = r.parkingBrake == SimValues::ParkingBrakeSet;
  const bool onGround = r.onGround == SimValues::OnGround;
  const bool braked = parkingBrakeSet || r.brake1 >= BrakedFrom || r.brake2 >= BrakedFrom;

  if (!s.Holding) {
    const bool qualifies = braked && onGround && r.groundSpeed < ArmSpeed &&
                           r.groundSpeed > -ArmSpeed && maxThrottle < ArmThrottle;
    if (!qualifies) {
      s.ArmTime = 0;
      return out;
    }
    s.ArmTime += TickMs;
    if (s.ArmTime <= ArmAfterMs) return out;
    s.Holding = true;
    std::memcpy(s.HeldLatitude, r.latitude, 8);
    std::memcpy(s.HeldLongitude, r.longitude, 8);
    std::memcpy(s.HeldHeading, r.heading, 4);
    out.action = HoldAction::Write;  // the position just read, on the tick that fires
    return out;
  }

  // No lower bound on the speed: a negative ground speed never releases.
  const bool release = !braked || !onGround || r.groundSpeed > ReleaseSpeed ||
                       maxThrottle > ReleaseThrottle || DriftedTooFar(s, r);
  if (release) {
    s.Holding = false;
    s.ArmTime = 0;
    out.action = HoldAction::Release;
  } else {
    out.action = HoldAction::Write;
  }
  return out;
}
