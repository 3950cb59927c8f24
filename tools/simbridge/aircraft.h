// The simulated aircraft behind the stand-in bridge, and the offset memory it is served through.
//
// Scales, as the simulator offsets carry them:
//   latitude   signed 64-bit; the high half counts 90/10001750 degrees, about one metre north
//   longitude  signed 64-bit; the high half counts 360/2^32 degrees
//   heading    unsigned 32-bit, 360/2^32 degrees per unit
//   ground speed  m/s * 65536
//   throttles  -4096..16384, idle 0; wheel brakes 0..16383; parking brake 0 or 32767
//
// Position is kept in the raw 64-bit units, so a value written by a client reads back exactly; the
// motion's fractions of a raw unit are carried in doubles so that slow creep in short steps adds up
// to the same distance as one long step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "tools/simbridge/serve.h"

struct AircraftSetup {
  double latitudeDeg = 47.25;
  double longitudeDeg = 8.5;
  double headingDeg = 30.0;
  double creep = 0.05;  // m/s along the heading
  std::int16_t engines = 2;
  std::uint32_t bridgeVersion = 0x19980005;
  std::uint32_t simWord = 0xFADE0006;
};

namespace Scale {
inline constexpr double MetresPerDegree = 10001750.0 / 90.0;  // along a meridian
inline constexpr double RawPerUnit = 4294967296.0;            // 2^32: low half of lat/lon
inline constexpr double SpeedPerMs = 65536.0;
inline constexpr std::uint16_t BrakeFull = 16383;
inline constexpr std::uint16_t ParkingSet = 0x7FFF;
inline constexpr std::int16_t ThrottleMin = -4096;
inline constexpr std::int16_t ThrottleMax = 16384;

std::int64_t LatitudeRaw(double degrees);
std::int64_t LongitudeRaw(double degrees);  // wrapped into [-180, 180)
std::uint32_t HeadingRaw(double degrees);   // wrapped into [0, 360)
double LatitudeDegrees(std::int64_t raw);
double LongitudeDegrees(std::int64_t raw);
double HeadingDegrees(std::uint32_t raw);
}  // namespace Scale

class Aircraft final : public OffsetSpace {
 public:
  static constexpr std::uint32_t SpaceSize = 0x10000;

  explicit Aircraft(const AircraftSetup& setup = {});

  // Move along the heading at the creep rate for `seconds`.
  void Advance(double seconds);
  // Metres from the parking spot (where the aircraft started).
  double DistanceFromSpot() const;
  // Write records that touched latitude, longitude or heading.
  std::uint64_t PositionWrites() const { return PositionWriteCount; }
  // The ground speed served at 0x02B4: the creep rate, unless a value was forced.
  std::int32_t GroundSpeedRaw() const;

  // --- State, as served ---
  std::int64_t Latitude;
  std::int64_t Longitude;
  std::uint32_t Heading;
  double Creep;
  std::optional<double> ForcedSpeed;  // m/s reported instead of the creep rate
  std::uint16_t OnGround = 1;
  std::uint16_t Brakes[2] = {0, 0};
  std::uint16_t ParkingBrake = Scale::ParkingSet;
  std::int16_t Throttles[4] = {0, 0, 0, 0};
  std::int16_t Engines;

  // Identity words at 0x3304 and 0x3308, served as 0 while not ready.
  std::uint32_t BridgeVersion;
  std::uint32_t SimWord;
  bool VersionsReady = true;
  // The client's version, written at 0x330A. It shares bytes with the simulator word, so it is kept
  // here instead, and the word's tag survives.
  std::uint16_t ClientVersion = 0;
  std::uint64_t ClientVersionWrites = 0;

  // --- OffsetSpace ---
  bool Holds(std::uint32_t offset, std::uint32_t size) const override;
  void Read(std::uint32_t offset, std::uint32_t size, std::uint8_t* reply) override;
  void Write(std::uint32_t offset, std::uint32_t size, const std::uint8_t* data) override;

 private:
  void Publish();
  void Absorb(std::uint32_t offset, std::uint32_t size);

  std::array<std::uint8_t, SpaceSize> Memory{};
  std::int64_t SpotLatitude;
  std::int64_t SpotLongitude;
  double LatitudeCarry = 0;  // raw units not yet added
  double LongitudeCarry = 0;
  std::uint64_t PositionWriteCount = 0;
};
