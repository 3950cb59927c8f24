// The simulated aircraft: its scales, its creep, and how reads and writes through the offset
// memory reach its state.
#include "tools/simbridge/aircraft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "link/offsets.h"

namespace {

// The latitude's high half counts metres, so one metre north is this many raw units. A longitude
// turn spans all 64 bits, so its raw value is divided by this twice to get turns.
constexpr double kTwo32 = 4294967296.0;

// Fills a zeroed buffer with the offset's own size, then copies out sizeof(T) bytes, so T should
// match the offset's width: a narrower T drops the upper bytes and a wider one gets zeros there.
template <class T>
T ReadAt(Aircraft& a, RawOffset at) {
  std::uint8_t bytes[8] = {};
  a.Read(at.offset, at.size, bytes);
  T value{};
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The size written comes from T, not from the offset. Callers passing a plain literal therefore
// name the type: 1004 deduced as int would write four bytes and spill over what follows a two-byte
// value.
template <class T>
void WriteAt(Aircraft& a, RawOffset at, T value) {
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof value);
  a.Write(at.offset, sizeof(T), bytes);
}

// Metres moved north and east since `lat0`/`lon0`, from the raw values.
double North(const Aircraft& a, std::int64_t lat0) { return double(a.Latitude - lat0) / kTwo32; }
// The raw difference is not wrapped, so both positions must lie on the same side of the 180 degree
// line. The cosine shrinks a degree of longitude to its length at the current latitude.
double East(const Aircraft& a, std::int64_t lon0) {
  const double degrees = double(a.Longitude - lon0) / kTwo32 / kTwo32 * 360.0;
  return degrees * Scale::MetresPerDegree *
         std::cos(Scale::LatitudeDegrees(a.Latitude) * std::numbers::pi / 180.0);
}

TEST(AircraftScale, UnitsOfTheRawValues) {
  // The latitude's high half counts 90/10001750 degrees, the longitude's and the heading 360/2^32.
  EXPECT_EQ(Scale::LatitudeRaw(90.0 / 10001750.0), std::int64_t{1} << 32);
  // The shift rounds down, so a result even one raw unit below the pole would give -10001751 here.
  EXPECT_EQ(Scale::LatitudeRaw(-90.0) >> 32, -10001750);
  EXPECT_EQ(Scale::LongitudeRaw(360.0 / kTwo32), std::int64_t{1} << 32);
  EXPECT_EQ(Scale::LongitudeRaw(-90.0), std::int64_t{-1} << 62);
  // Half a turn is 2^63, one more than the signed type holds, so it wraps to the minimum and
  // equals -180. In the same way 270 degrees, 3 * 2^62, becomes -2^62, the value for -90.
  EXPECT_EQ(Scale::LongitudeRaw(180.0), INT64_MIN);
  EXPECT_EQ(Scale::LongitudeRaw(-180.0), INT64_MIN);
  EXPECT_EQ(Scale::LongitudeRaw(270.0), std::int64_t{-1} << 62);
  EXPECT_EQ(Scale::HeadingRaw(90.0), 1u << 30);
  EXPECT_EQ(Scale::HeadingRaw(360.0), 0u);
  EXPECT_EQ(Scale::HeadingRaw(-90.0), 3u << 30);
  EXPECT_NEAR(Scale::LatitudeDegrees(Scale::LatitudeRaw(47.25)), 47.25, 1e-12);
  EXPECT_NEAR(Scale::LongitudeDegrees(Scale::LongitudeRaw(-122.5)), -122.5, 1e-12);
}

TEST(AircraftCreep, MovesAlongItsHeadingInSmallSteps) {
  struct Case {
    double heading, north, east;
  };
  // Each distance is 0.05 m/s for 100 s, 5 m. At 45 degrees it splits into 5 / sqrt(2) both ways.
  const Case cases[] = {
      {0, 5, 0}, {90, 0, 5}, {180, -5, 0}, {270, 0, -5}, {45, 3.5355339, 3.5355339}};
  for (const Case& c : cases) {
    SCOPED_TRACE("heading " + std::to_string(c.heading));
    AircraftSetup setup;
    setup.headingDeg = c.heading;
    setup.creep = 0.05;
    Aircraft a(setup);
    const std::int64_t lat0 = a.Latitude, lon0 = a.Longitude;
    for (int i = 0; i < 2000; ++i) a.Advance(0.05);  // 100 s in 50 ms steps
    EXPECT_NEAR(North(a, lat0), c.north, 1e-5);
    EXPECT_NEAR(East(a, lon0), c.east, 1e-5);
    EXPECT_NEAR(a.DistanceFromSpot(), 5.0, 1e-5);
  }
}

// Needs a default heading with both a north and an east part, since both values must change on
// each step.
TEST(AircraftCreep, EveryStepChangesThePositionEvenBelowAMetre) {
  Aircraft a;  // 0.05 m/s: 2.5 mm a step, far below the high half's metre
  std::int64_t lat = a.Latitude, lon = a.Longitude;
  for (int i = 0; i < 40; ++i) {
    a.Advance(0.05);
    EXPECT_NE(a.Latitude, lat);
    EXPECT_NE(a.Longitude, lon);
    lat = a.Latitude;
    lon = a.Longitude;
  }
  EXPECT_NEAR(a.DistanceFromSpot(), 0.1, 1e-6);
}

TEST(AircraftCreep, KeepsFractionsOfARawUnitAcrossSteps) {
  AircraftSetup setup;
  setup.headingDeg = 0;
  setup.creep = 1e-10;  // 0.43 raw units a second; 0.02 a step
  Aircraft a(setup);
  const std::int64_t lat0 = a.Latitude;
  for (int i = 0; i < 100; ++i) a.Advance(0.05);
  // If each step were rounded by itself, 0.02 units would become 0 and the aircraft would stand
  // still.
  EXPECT_EQ(a.Latitude - lat0, 2);  // 5 s * 1e-10 m/s * 2^32 = 2.15 units
}

TEST(AircraftCreep, StopsAtThePoleAndWrapsTheLongitude) {
  AircraftSetup north;
  north.latitudeDeg = 89.99999;
  north.headingDeg = 0;
  north.creep = 100;
  Aircraft a(north);
  // Asks for 10 km although the pole is little more than a metre away.
  a.Advance(100);
  EXPECT_EQ(a.Latitude >> 32, 10001750);
  // The high half alone would still match with a fraction of a metre beyond the pole, so the full
  // value is checked too.
  EXPECT_LE(a.Latitude, Scale::LatitudeRaw(90));

  AircraftSetup east;
  east.latitudeDeg = 0;
  east.longitudeDeg = 179.99999;
  east.headingDeg = 90;
  east.creep = 10;
  Aircraft b(east);
  b.Advance(1);  // 10 m east crosses 180 degrees
  EXPECT_LT(Scale::LongitudeDegrees(b.Longitude), -179.9999);
  // The distance has to be taken the short way over the line, not around the globe.
  EXPECT_NEAR(b.DistanceFromSpot(), 10.0, 1e-3);
}

TEST(AircraftMemory, PositionWritesMoveItExactlyAndAreCounted) {
  Aircraft a;
  // The longitude needs 57 significant bits and a double holds 53, so a write that went through
  // degrees would lose its low bits.
  const std::int64_t lat = 0x0012345689ABCDEFll, lon = -0x0123456789ABCDEFll;
  const std::uint32_t heading = 0x80000000u;
  WriteAt(a, Offsets::Latitude, lat);
  WriteAt(a, Offsets::Longitude, lon);
  WriteAt(a, Offsets::Heading, heading);
  EXPECT_EQ(a.PositionWrites(), 3u);
  EXPECT_EQ(ReadAt<std::int64_t>(a, Offsets::Latitude), lat);
  EXPECT_EQ(ReadAt<std::int64_t>(a, Offsets::Longitude), lon);
  EXPECT_EQ(ReadAt<std::uint32_t>(a, Offsets::Heading), heading);

  // Creep goes on from there, southwards now, with no carry left from before the write.
  a.Advance(1.0);
  // Heading 0x80000000 is half a turn, due south, so one second at 0.05 m/s takes 0.05 m off the
  // latitude.
  EXPECT_NEAR(double(a.Latitude - lat) / kTwo32, -0.05, 1e-9);
}

TEST(AircraftMemory, AWriteOfPartOfAValueKeepsTheRest) {
  AircraftSetup setup;
  setup.latitudeDeg = 10;
  Aircraft a(setup);
  const std::int64_t before = a.Latitude;
  const std::int32_t high = -7;
  // Four bytes in lies the high half, the whole metres; the fraction below it must survive.
  a.Write(Offsets::Latitude.offset + 4, 4, reinterpret_cast<const std::uint8_t*>(&high));
  EXPECT_EQ(a.Latitude >> 32, -7);
  EXPECT_EQ(a.Latitude & 0xFFFFFFFF, before & 0xFFFFFFFF);
  EXPECT_EQ(a.PositionWrites(), 1u);

  // One record across latitude and longitude counts once; one beside them not at all.
  std::uint8_t bytes[16] = {};
  a.Write(Offsets::Latitude.offset, 16, bytes);
  // This ends exactly where the latitude begins, and the next write has no bytes, so neither
  // touches the position. The count of 2 is the earlier half write plus the 16-byte one.
  a.Write(Offsets::Latitude.offset - 4, 4, bytes);
  a.Write(Offsets::Latitude.offset, 0, bytes);
  EXPECT_EQ(a.PositionWrites(), 2u);
  EXPECT_EQ(a.Latitude, 0);
  EXPECT_EQ(a.Longitude, 0);
}

TEST(AircraftMemory, ClientVersionLeavesTheSimulatorWordsTag) {
  AircraftSetup setup;
  setup.simWord = 0xFADE0005;
  Aircraft a(setup);
  // The client's version shares the upper two bytes of the simulator word. Kept as plain memory,
  // 1004 (0x03EC) would make that word read 0x03EC0005.
  WriteAt<std::uint16_t>(a, Offsets::LibVersion, 1004);
  EXPECT_EQ(a.ClientVersion, 1004);
  EXPECT_EQ(a.ClientVersionWrites, 1u);
  EXPECT_EQ(ReadAt<std::uint32_t>(a, Offsets::SimVersion), 0xFADE0005u);

  // The identity words are the bridge's own: other writes to them do not stick.
  WriteAt<std::uint32_t>(a, Offsets::SimVersion, 0x12345678);
  WriteAt<std::uint32_t>(a, Offsets::BridgeVersion, 1);
  EXPECT_EQ(ReadAt<std::uint32_t>(a, Offsets::SimVersion), 0xFADE0005u);
  EXPECT_EQ(ReadAt<std::uint32_t>(a, Offsets::BridgeVersion), 0x19980005u);
  // The four-byte write to the simulator word also covered the client version's bytes, yet it does
  // not count as a client version.
  EXPECT_EQ(a.ClientVersionWrites, 1u);

  a.VersionsReady = false;
  EXPECT_EQ(ReadAt<std::uint32_t>(a, Offsets::SimVersion), 0u);
  EXPECT_EQ(ReadAt<std::uint32_t>(a, Offsets::BridgeVersion), 0u);
}

TEST(AircraftMemory, ServesItsControlsOnTheirScales) {
  Aircraft a;  // parked: parking brake set, idle, on the ground, two engines, creeping 0.05 m/s
  EXPECT_EQ(ReadAt<std::uint16_t>(a, Offsets::ParkingBrake), 0x7FFF);
  EXPECT_EQ(ReadAt<std::uint16_t>(a, Offsets::OnGround), 1);
  EXPECT_EQ(ReadAt<std::int16_t>(a, Offsets::EngineCount), 2);
  EXPECT_EQ(ReadAt<std::int32_t>(a, Offsets::GroundSpeed), 3277);  // 0.05 * 65536, rounded

  // The arrays count from 0 and the offset names from 1, so index 2 is served at Throttle3.
  a.Throttles[2] = -4096;
  a.Brakes[1] = 16383;
  // A forced speed replaces the creep in the served value, sign included: -0.25 * 65536 = -16384.
  a.ForcedSpeed = -0.25;
  EXPECT_EQ(ReadAt<std::int16_t>(a, Offsets::Throttle3), -4096);
  EXPECT_EQ(ReadAt<std::uint16_t>(a, Offsets::Brake2), 16383);
  EXPECT_EQ(ReadAt<std::int32_t>(a, Offsets::GroundSpeed), -16384);

  // A client may set them too.
  WriteAt<std::uint16_t>(a, Offsets::ParkingBrake, 0);
  WriteAt<std::int16_t>(a, Offsets::Throttle1, 5000);
  EXPECT_EQ(a.ParkingBrake, 0);
  EXPECT_EQ(a.Throttles[0], 5000);
  // Writes to controls must stay out of the position count.
  EXPECT_EQ(a.PositionWrites(), 0u);
}

TEST(AircraftMemory, HoldsExactlyTheSixtyFourKilobyteSpace) {
  struct Case {
    std::uint32_t offset, size;
    bool holds;
  };
  // An empty range may start at the very end, 0x10000, but not beyond it. In the last two cases
  // offset plus size is 2^32, which wraps to 0 in 32 bits, so a check on that sum would wrongly
  // accept them.
  const Case cases[] = {{0, 0x10000, true},    {0xFFFF, 1, true},   {0xFFFF, 2, false},
                        {0x10000, 0, true},    {0x10001, 0, false}, {0xFFFFFFFF, 1, false},
                        {1, 0xFFFFFFFF, false}};
  Aircraft a;
  for (const Case& c : cases)
    EXPECT_EQ(a.Holds(c.offset, c.size), c.holds) << std::hex << c.offset << "+" << c.size;
}

}  // namespace
