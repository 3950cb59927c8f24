// The simulator offsets this program reads and writes, each with its width in bytes, and the
// values it tests them against. Values are little-endian; the "high half" of an 8-byte value is its
// upper 32 bits taken as a signed integer.
#pragma once

#include <cstdint>

struct SimOffset {
  std::uint32_t offset;
  std::uint32_t size;
};

namespace Offsets {
inline constexpr SimOffset OnGround{0x0366, 2};     // 1 = on the ground
inline constexpr SimOffset GroundSpeed{0x02B4, 4};  // signed, m/s * 65536
inline constexpr SimOffset Latitude{0x0560, 8};     // raw; high half in drift tests
inline constexpr SimOffset Longitude{0x0568, 8};    // raw; high half in drift tests
inline constexpr SimOffset Heading{0x0580, 4};      // raw
inline constexpr SimOffset EngineCount{0x0AEC, 2};  // signed
inline constexpr SimOffset Throttle1{0x088C, 2};    // signed, -4096..16384
inline constexpr SimOffset Throttle2{0x0924, 2};
inline constexpr SimOffset Throttle3{0x09BC, 2};
inline constexpr SimOffset Throttle4{0x0A54, 2};
inline constexpr SimOffset Brake1{0x0BC4, 2};  // unsigned, 0..16383
inline constexpr SimOffset Brake2{0x0BC6, 2};
inline constexpr SimOffset ParkingBrake{0x0BC8, 2};   // 0x7FFF = set
inline constexpr SimOffset BridgeVersion{0x3304, 4};  // unsigned; 0 while not ready
inline constexpr SimOffset SimVersion{0x3308, 4};     // 0xFADE0000 | simulator number
inline constexpr SimOffset LibVersion{0x330A, 2};     // written: the client's version

inline constexpr SimOffset Throttles[4] = {Throttle1, Throttle2, Throttle3, Throttle4};
inline constexpr std::uint32_t ThrottleSpacing = 0x98;

// One poll tick's reads for a four-engine aircraft, in the order the poll cycle queues them: what
// the tools that replay a tick's exchange send. The poll cycle spells its order out itself; a hold
// test keeps the two in step.
inline constexpr SimOffset TickReads[] = {OnGround,  Brake1,    Brake2,   ParkingBrake, GroundSpeed,
                                          Latitude,  Longitude, Heading,  EngineCount,  Throttle1,
                                          Throttle2, Throttle3, Throttle4};
}  // namespace Offsets

namespace SimValues {
inline constexpr std::uint16_t OnGround = 1;
inline constexpr std::uint16_t ParkingBrakeSet = 0x7FFF;
inline constexpr std::uint32_t MinBridgeVersion = 0x19980005;
inline constexpr std::uint32_t SimWordMask = 0xFFFF0000;
inline constexpr std::uint32_t SimWordTag = 0xFADE0000;
}  // namespace SimValues

// Simulator numbers: the low 16 bits of the simulator word.
namespace SimNumbers {
inline constexpr std::uint32_t Any = 0;
inline constexpr std::uint32_t FS98 = 1;
inline constexpr std::uint32_t FS2000 = 2;
inline constexpr std::uint32_t CFS2 = 3;
inline constexpr std::uint32_t CFS1 = 4;
inline constexpr std::uint32_t Fly = 5;
inline constexpr std::uint32_t FS2002 = 6;
}  // namespace SimNumbers
