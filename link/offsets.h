// The simulator offsets this program reads and writes, each declared once with the type of its
// value, and the values it tests them against. Values are little-endian; the "high half" of an
// 8-byte value is its upper 32 bits taken as a signed integer.
//
// A value's width comes from its type: the typed LinkRead and LinkWrite (link.h) take a
// destination or source of exactly that type, so one of the wrong width does not compile. Raw
// values (latitude, longitude, heading) are byte arrays: they are compared and copied, never
// computed with as a whole.
#pragma once

#include <cstdint>

// An offset whose value is a T. `size` is sizeof(T), never written by hand.
template <class T>
struct SimOffset {
  using Value = T;
  static constexpr std::uint32_t size = sizeof(T);
  std::uint32_t offset;
};

// Any offset with its width, for the tools that replay a batch by number (hold/tick_reads.h).
struct RawOffset {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  constexpr RawOffset() = default;
  template <class T>
  constexpr RawOffset(const SimOffset<T>& typed) : offset(typed.offset), size(typed.size) {}
};

using Raw8 = std::uint8_t[8];
using Raw4 = std::uint8_t[4];

namespace Offsets {
inline constexpr SimOffset<std::uint16_t> OnGround{0x0366};    // 1 = on the ground
inline constexpr SimOffset<std::int32_t> GroundSpeed{0x02B4};  // m/s * 65536
inline constexpr SimOffset<Raw8> Latitude{0x0560};             // high half in drift tests
inline constexpr SimOffset<Raw8> Longitude{0x0568};            // high half in drift tests
inline constexpr SimOffset<Raw4> Heading{0x0580};              // only stored and written back
inline constexpr SimOffset<std::int16_t> EngineCount{0x0AEC};  // number of engines
inline constexpr SimOffset<std::int16_t> Throttle1{0x088C};    // -4096..16384
inline constexpr SimOffset<std::int16_t> Throttle2{0x0924};
inline constexpr SimOffset<std::int16_t> Throttle3{0x09BC};
inline constexpr SimOffset<std::int16_t> Throttle4{0x0A54};
inline constexpr SimOffset<std::uint16_t> Brake1{0x0BC4};  // 0..16383
inline constexpr SimOffset<std::uint16_t> Brake2{0x0BC6};
inline constexpr SimOffset<std::uint16_t> ParkingBrake{0x0BC8};   // 0x7FFF = set
inline constexpr SimOffset<std::uint32_t> BridgeVersion{0x3304};  // 0 while not ready
inline constexpr SimOffset<std::uint32_t> SimVersion{0x3308};     // 0xFADE0000 | simulator number
inline constexpr SimOffset<std::uint16_t> LibVersion{0x330A};     // written: the client's version

inline constexpr SimOffset<std::int16_t> Throttles[4] = {Throttle1, Throttle2, Throttle3,
                                                         Throttle4};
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
