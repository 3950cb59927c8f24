// The bridge's side of one poll tick, pinned to bytes written out by hand: the reads of a
// four-engine tick answered from its own map of the simulator's values, and the write-back of a
// held position taken into the aircraft. The client's side of the same bytes is pinned in
// tests/hold/hold_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "tests/support/one_tick_bytes.h"
#include "tools/simbridge/aircraft.h"
#include "tools/simbridge/serve.h"

namespace {

// A whole block with `bytes` at its start and the rest of it filled, as a client's block is after
// earlier, longer batches.
template <std::size_t N>
std::vector<std::uint8_t> Block(const std::uint8_t (&bytes)[N]) {
  std::vector<std::uint8_t> block(0x8000, 0xA5);
  std::copy(std::begin(bytes), std::end(bytes), block.begin());
  return block;
}

Aircraft OneTickAircraft() {
  Aircraft a;
  a.OnGround = OneTick::OnGround;
  a.Brakes[0] = OneTick::Brake1;
  a.Brakes[1] = OneTick::Brake2;
  a.ParkingBrake = OneTick::ParkingBrake;
  a.ForcedSpeed = OneTick::GroundSpeed / 65536.0;
  a.Latitude = static_cast<std::int64_t>(OneTick::Latitude);
  a.Longitude = static_cast<std::int64_t>(OneTick::Longitude);
  a.Heading = OneTick::Heading;
  a.Engines = OneTick::Engines;
  std::copy(std::begin(OneTick::Throttle), std::end(OneTick::Throttle), a.Throttles);
  return a;
}

TEST(OneTickTest, TheReadsOfATickAreAnsweredByteForByte) {
  Aircraft a = OneTickAircraft();
  std::vector<std::uint8_t> block = Block(OneTick::Request);
  const ServeOutcome served = ServeArea(block.data(), a);
  ASSERT_EQ(served.error, ServeError::None) << ServeErrorText(served.error);
  EXPECT_EQ(served.records, 13u);
  const std::vector<std::uint8_t> reply(block.begin(), block.begin() + sizeof OneTick::Reply);
  EXPECT_EQ(reply, std::vector<std::uint8_t>(std::begin(OneTick::Reply), std::end(OneTick::Reply)));
  // Behind the terminator the block is the client's business.
  EXPECT_TRUE(std::all_of(block.begin() + sizeof OneTick::Reply, block.end(),
                          [](std::uint8_t b) { return b == 0xA5; }));
}

TEST(OneTickTest, AWriteBackMovesTheAircraftToTheHeldPosition) {
  Aircraft a;  // somewhere else entirely
  std::vector<std::uint8_t> block = Block(OneTick::WriteBack);
  const ServeOutcome served = ServeArea(block.data(), a);
  ASSERT_EQ(served.error, ServeError::None) << ServeErrorText(served.error);
  EXPECT_EQ(served.records, 3u);
  EXPECT_EQ(static_cast<std::uint64_t>(a.Latitude), OneTick::Latitude);
  EXPECT_EQ(static_cast<std::uint64_t>(a.Longitude), OneTick::Longitude);
  EXPECT_EQ(a.Heading, OneTick::Heading);
  EXPECT_EQ(a.PositionWrites(), 3u);
  // A write leaves the block as it came.
  EXPECT_TRUE(
      std::equal(std::begin(OneTick::WriteBack), std::end(OneTick::WriteBack), block.begin()));
}

}  // namespace
