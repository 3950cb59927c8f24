// The simulator's values as this bridge serves them: where each lives in the offset space, how many
// bytes it takes and what it means. The bridge keeps its own map, apart from any client's table, as
// a simulator's bridge is written by someone other than its clients: a client that asks for the
// wrong place or width gets what a real simulator would give it, and a test that pins the bytes
// of both sides sees the difference.
//
// Every value is little-endian. A signed value is taken as two's complement of its width.
#pragma once

#include <cstdint>

namespace SimMap {

struct Value {
  std::uint32_t offset;
  std::uint32_t width;  // bytes
};

//                                          offset  width   meaning
inline constexpr Value OnGround{0x0366, 2};      // unsigned; 1 on the ground, 0 in the air
inline constexpr Value GroundSpeed{0x02B4, 4};   // signed; m/s * 65536
inline constexpr Value Latitude{0x0560, 8};      // signed; the high half counts 90/10001750 deg
inline constexpr Value Longitude{0x0568, 8};     // signed; the high half counts 360/2^32 deg
inline constexpr Value Heading{0x0580, 4};       // unsigned; 360/2^32 deg, 0 north
inline constexpr Value EngineCount{0x0AEC, 2};   // signed; number of engines
inline constexpr Value Throttle[4] = {           // signed; -4096 full reverse .. 16384 full
    {0x088C, 2},                                 //   engine 1
    {0x0924, 2},                                 //   engine 2
    {0x09BC, 2},                                 //   engine 3
    {0x0A54, 2}};                                //   engine 4
inline constexpr Value Brake[2] = {              // unsigned; 0 released .. 16383 full
    {0x0BC4, 2},                                 //   left wheel
    {0x0BC6, 2}};                                //   right wheel
inline constexpr Value ParkingBrake{0x0BC8, 2};  // unsigned; 32767 set, 0 off
inline constexpr Value BridgeVersion{0x3304,
                                     4};    // unsigned; the bridge's version, 0 while not ready
inline constexpr Value SimWord{0x3308, 4};  // 0xFADE0000 | simulator number; 0 while not ready
inline constexpr Value ClientVersion{0x330A, 2};  // written by a client: its version number. It is
                                                  // the upper half of SimWord's bytes.

}  // namespace SimMap
