#include "tools/simbridge/aircraft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/simbridge/sim_map.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLatitudeLimit = 10001750.0 * Scale::RawPerUnit;  // 90 degrees, raw
// Below this the cosine of the latitude is held, so longitude steps near a pole stay finite.
constexpr double kMinCos = 1e-6;

bool Overlaps(std::uint32_t offset, std::uint32_t size, SimMap::Value value) {
  return size != 0 && offset < value.offset + value.width &&
         value.offset < std::uint64_t{offset} + size;
}

using SpaceBytes = std::array<std::uint8_t, Aircraft::SpaceSize>;

// A value goes into memory as the map's width of bytes, little-endian whatever the host; the type
// the aircraft keeps it in decides nothing of its size (a signed value arrives sign-extended).
void Put(SpaceBytes& memory, SimMap::Value at, std::uint64_t value) {
  for (std::uint32_t i = 0; i < at.width; ++i)
    memory[at.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The map's width of bytes, converted to T (two's complement for a signed T of that width).
template <class T>
T Take(const SpaceBytes& memory, SimMap::Value at) {
  std::uint64_t bits = 0;
  for (std::uint32_t i = 0; i < at.width; ++i)
    bits |= std::uint64_t{memory[at.offset + i]} << (8 * i);
  return static_cast<T>(bits);
}

// Add a step in raw units, keeping what does not make a whole unit for the next step.
std::int64_t AddCarried(std::int64_t value, double& carry, double step) {
  carry += step;
  const double whole = std::trunc(carry);
  carry -= whole;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) +
                                   static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)));
}

std::int64_t WrappedDifference(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace

namespace Scale {
std::int64_t LatitudeRaw(double degrees) {
  const double raw = std::clamp(degrees, -90.0, 90.0) * MetresPerDegree * RawPerUnit;
  return static_cast<std::int64_t>(std::llround(raw));
}
std::int64_t LongitudeRaw(double degrees) {
  const double wrapped = degrees - 360.0 * std::floor((degrees + 180.0) / 360.0);
  // 180 degrees is 2^63, one past the top: it wraps to -2^63 like the simulator's own value.
  const double raw = wrapped / 360.0 * RawPerUnit * RawPerUnit;
  if (raw >= 9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(raw);
}
std::uint32_t HeadingRaw(double degrees) {
  const double turns = degrees / 360.0 - std::floor(degrees / 360.0);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(turns * RawPerUnit)));
}
double LatitudeDegrees(std::int64_t raw) {
  return static_cast<double>(raw) / RawPerUnit / MetresPerDegree;
}
double LongitudeDegrees(std::int64_t raw) {
  return static_cast<double>(raw) / RawPerUnit / RawPerUnit * 360.0;
}
double HeadingDegrees(std::uint32_t raw) { return raw / RawPerUnit * 360.0; }
}  // namespace Scale

Aircraft::Aircraft(const AircraftSetup& setup)
    : Latitude(Scale::LatitudeRaw(setup.latitudeDeg)),
      Longitude(Scale::LongitudeRaw(setup.longitudeDeg)),
      Heading(Scale::HeadingRaw(setup.headingDeg)),
      Creep(setup.creep),
      Engines(setup.engines),
      BridgeVersion(setup.bridgeVersion),
      SimWord(setup.simWord),
      SpotLatitude(Latitude),
      SpotLongitude(Longitude) {}

void Aircraft::Advance(double seconds) {
  const double metres = Creep * seconds;
  const double angle = Scale::HeadingDegrees(Heading) * kPi / 180.0;
  const double north = metres * std::cos(angle);
  const double east = metres * std::sin(angle);
  const double cosLat = std::max(std::cos(Scale::LatitudeDegrees(Latitude) * kPi / 180.0), kMinCos);

  // The latitude's high half counts metres, so a metre north is 2^32 raw units.
  Latitude = AddCarried(Latitude, LatitudeCarry, north * Scale::RawPerUnit);
  if (static_cast<double>(Latitude) > kLatitudeLimit)
    Latitude = static_cast<std::int64_t>(kLatitudeLimit);
  if (static_cast<double>(Latitude) < -kLatitudeLimit)
    Latitude = -static_cast<std::int64_t>(kLatitudeLimit);
  const double eastDegrees = east / (Scale::MetresPerDegree * cosLat);
  Longitude = AddCarried(Longitude, LongitudeCarry,
                         eastDegrees / 360.0 * Scale::RawPerUnit * Scale::RawPerUnit);
}

double Aircraft::DistanceFromSpot() const {
  const double north =
      static_cast<double>(WrappedDifference(Latitude, SpotLatitude)) / Scale::RawPerUnit;
  const double cosLat = std::cos(Scale::LatitudeDegrees(Latitude) * kPi / 180.0);
  const double eastDegrees = static_cast<double>(WrappedDifference(Longitude, SpotLongitude)) /
                             Scale::RawPerUnit / Scale::RawPerUnit * 360.0;
  const double east = eastDegrees * Scale::MetresPerDegree * cosLat;
  return std::hypot(north, east);
}

std::int32_t Aircraft::GroundSpeedRaw() const {
  const double speed = ForcedSpeed ? *ForcedSpeed : std::fabs(Creep);
  return static_cast<std::int32_t>(
      std::clamp(std::llround(speed * Scale::SpeedPerMs), -2147483648LL, 2147483647LL));
}

bool Aircraft::Holds(std::uint32_t offset, std::uint32_t size) const {
  return offset <= SpaceSize && size <= SpaceSize - offset;
}

void Aircraft::Publish() {
  Put(Memory, SimMap::OnGround, OnGround);
  Put(Memory, SimMap::GroundSpeed, GroundSpeedRaw());
  Put(Memory, SimMap::Latitude, Latitude);
  Put(Memory, SimMap::Longitude, Longitude);
  Put(Memory, SimMap::Heading, Heading);
  Put(Memory, SimMap::EngineCount, Engines);
  for (int i = 0; i < 4; ++i) Put(Memory, SimMap::Throttle[i], Throttles[i]);
  for (int i = 0; i < 2; ++i) Put(Memory, SimMap::Brake[i], Brakes[i]);
  Put(Memory, SimMap::ParkingBrake, ParkingBrake);
  Put(Memory, SimMap::BridgeVersion, VersionsReady ? BridgeVersion : 0u);
  Put(Memory, SimMap::SimWord, VersionsReady ? SimWord : 0u);
}

void Aircraft::Read(std::uint32_t offset, std::uint32_t size, std::uint8_t* reply) {
  Publish();
  if (size != 0) std::memcpy(reply, &Memory[offset], size);
}

void Aircraft::Write(std::uint32_t offset, std::uint32_t size, const std::uint8_t* data) {
  if (offset == SimMap::ClientVersion.offset && size == SimMap::ClientVersion.width) {
    ClientVersion = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    ++ClientVersionWrites;
    return;
  }
  Publish();  // a write of part of a value keeps the rest of it
  if (size != 0) std::memcpy(&Memory[offset], data, size);
  Absorb(offset, size);
}

// Take the written bytes into the state. Ground speed and the identity words are the bridge's own:
// writes to them are dropped at the next read.
void Aircraft::Absorb(std::uint32_t offset, std::uint32_t size) {
  bool moved = false;
  if (Overlaps(offset, size, SimMap::Latitude)) {
    Latitude = Take<std::int64_t>(Memory, SimMap::Latitude);
    LatitudeCarry = 0;
    moved = true;
  }
  if (Overlaps(offset, size, SimMap::Longitude)) {
    Longitude = Take<std::int64_t>(Memory, SimMap::Longitude);
    LongitudeCarry = 0;
    moved = true;
  }
  if (Overlaps(offset, size, SimMap::Heading)) {
    Heading = Take<std::uint32_t>(Memory, SimMap::Heading);
    moved = true;
  }
  if (moved) ++PositionWriteCount;
  if (Overlaps(offset, size, SimMap::OnGround))
    OnGround = Take<std::uint16_t>(Memory, SimMap::OnGround);
  if (Overlaps(offset, size, SimMap::EngineCount))
    Engines = Take<std::int16_t>(Memory, SimMap::EngineCount);
  for (int i = 0; i < 4; ++i)
    if (Overlaps(offset, size, SimMap::Throttle[i]))
      Throttles[i] = Take<std::int16_t>(Memory, SimMap::Throttle[i]);
  for (int i = 0; i < 2; ++i)
    if (Overlaps(offset, size, SimMap::Brake[i]))
      Brakes[i] = Take<std::uint16_t>(Memory, SimMap::Brake[i]);
  if (Overlaps(offset, size, SimMap::ParkingBrake))
    ParkingBrake = Take<std::uint16_t>(Memory, SimMap::ParkingBrake);
}
