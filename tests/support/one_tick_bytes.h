// One poll tick's exchanges, byte for byte, written out by hand from the protocol's record layout
// and the simulator's offsets: what a client with a four-engine aircraft queues, what a bridge
// answers, and the write-back of a held position. The client's tests check that it queues exactly
// these bytes and reads these answers; the bridge's tests that it answers exactly so. Neither side
// takes an offset, a width or a record layout from here, so a mistake in either one's own table
// shows as a byte out of place.
//
// Read record:  id 1 | offset | size | destination (4 bytes each, little-endian) | reply space
// Write record: id 2 | offset | size | data
// The destination field is the client's: it numbers its reads from 1 and wants them back as sent.
#pragma once

#include <cstdint>

namespace OneTick {

// The aircraft behind the answer, as raw values: parked, idle, every arming condition met.
inline constexpr std::uint16_t OnGround = 1;
inline constexpr std::uint16_t Brake1 = 0x2001;
inline constexpr std::uint16_t Brake2 = 0x0302;
inline constexpr std::uint16_t ParkingBrake = 0x7FFF;
inline constexpr std::int32_t GroundSpeed = -0x3FFF;  // backing at just under 0.25 m/s
inline constexpr std::uint64_t Latitude = 0x0123'4567'89AB'CDEF;
inline constexpr std::uint64_t Longitude = 0xFEDC'BA98'7654'3210;
inline constexpr std::uint32_t Heading = 0x4000'1234;
inline constexpr std::int16_t Engines = 4;
inline constexpr std::int16_t Throttle[4] = {0x0111, 0x0222, 0x0333, -0x1000};

// clang-format off
// The reads of a tick once the client knows of four engines, as queued: reply spaces zero.
inline constexpr std::uint8_t Request[] = {
    // id          offset                  size                    destination             reply
    0x01, 0, 0, 0, 0x66, 0x03, 0x00, 0x00, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0, 0,  // on ground
    0x01, 0, 0, 0, 0xC4, 0x0B, 0x00, 0x00, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0, 0,  // brake 1
    0x01, 0, 0, 0, 0xC6, 0x0B, 0x00, 0x00, 0x02, 0, 0, 0, 0x03, 0, 0, 0, 0, 0,  // brake 2
    0x01, 0, 0, 0, 0xC8, 0x0B, 0x00, 0x00, 0x02, 0, 0, 0, 0x04, 0, 0, 0, 0, 0,  // parking brake
    0x01, 0, 0, 0, 0xB4, 0x02, 0x00, 0x00, 0x04, 0, 0, 0, 0x05, 0, 0, 0,        // ground speed
    0, 0, 0, 0,                                                                 //
    0x01, 0, 0, 0, 0x60, 0x05, 0x00, 0x00, 0x08, 0, 0, 0, 0x06, 0, 0, 0,        // latitude
    0, 0, 0, 0, 0, 0, 0, 0,                                                     //
    0x01, 0, 0, 0, 0x68, 0x05, 0x00, 0x00, 0x08, 0, 0, 0, 0x07, 0, 0, 0,        // longitude
    0, 0, 0, 0, 0, 0, 0, 0,                                                     //
    0x01, 0, 0, 0, 0x80, 0x05, 0x00, 0x00, 0x04, 0, 0, 0, 0x08, 0, 0, 0,        // heading
    0, 0, 0, 0,                                                                 //
    0x01, 0, 0, 0, 0xEC, 0x0A, 0x00, 0x00, 0x02, 0, 0, 0, 0x09, 0, 0, 0, 0, 0,  // engines
    0x01, 0, 0, 0, 0x8C, 0x08, 0x00, 0x00, 0x02, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0,  // throttle 1
    0x01, 0, 0, 0, 0x24, 0x09, 0x00, 0x00, 0x02, 0, 0, 0, 0x0B, 0, 0, 0, 0, 0,  // throttle 2
    0x01, 0, 0, 0, 0xBC, 0x09, 0x00, 0x00, 0x02, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0,  // throttle 3
    0x01, 0, 0, 0, 0x54, 0x0A, 0x00, 0x00, 0x02, 0, 0, 0, 0x0D, 0, 0, 0, 0, 0,  // throttle 4
    0x00, 0, 0, 0,                                                              // the end
};

// The same block as the bridge hands it back: headers as they came, each value in its reply space.
inline constexpr std::uint8_t Reply[] = {
    0x01, 0, 0, 0, 0x66, 0x03, 0x00, 0x00, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0x00,  // 1
    0x01, 0, 0, 0, 0xC4, 0x0B, 0x00, 0x00, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0x20,  // 0x2001
    0x01, 0, 0, 0, 0xC6, 0x0B, 0x00, 0x00, 0x02, 0, 0, 0, 0x03, 0, 0, 0, 0x02, 0x03,  // 0x0302
    0x01, 0, 0, 0, 0xC8, 0x0B, 0x00, 0x00, 0x02, 0, 0, 0, 0x04, 0, 0, 0, 0xFF, 0x7F,  // set
    0x01, 0, 0, 0, 0xB4, 0x02, 0x00, 0x00, 0x04, 0, 0, 0, 0x05, 0, 0, 0,              //
    0x01, 0xC0, 0xFF, 0xFF,                                                           // -0x3FFF
    0x01, 0, 0, 0, 0x60, 0x05, 0x00, 0x00, 0x08, 0, 0, 0, 0x06, 0, 0, 0,              //
    0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,                                   // latitude
    0x01, 0, 0, 0, 0x68, 0x05, 0x00, 0x00, 0x08, 0, 0, 0, 0x07, 0, 0, 0,              //
    0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,                                   // longitude
    0x01, 0, 0, 0, 0x80, 0x05, 0x00, 0x00, 0x04, 0, 0, 0, 0x08, 0, 0, 0,              //
    0x34, 0x12, 0x00, 0x40,                                                           // heading
    0x01, 0, 0, 0, 0xEC, 0x0A, 0x00, 0x00, 0x02, 0, 0, 0, 0x09, 0, 0, 0, 0x04, 0x00,  // 4
    0x01, 0, 0, 0, 0x8C, 0x08, 0x00, 0x00, 0x02, 0, 0, 0, 0x0A, 0, 0, 0, 0x11, 0x01,  // 0x0111
    0x01, 0, 0, 0, 0x24, 0x09, 0x00, 0x00, 0x02, 0, 0, 0, 0x0B, 0, 0, 0, 0x22, 0x02,  // 0x0222
    0x01, 0, 0, 0, 0xBC, 0x09, 0x00, 0x00, 0x02, 0, 0, 0, 0x0C, 0, 0, 0, 0x33, 0x03,  // 0x0333
    0x01, 0, 0, 0, 0x54, 0x0A, 0x00, 0x00, 0x02, 0, 0, 0, 0x0D, 0, 0, 0, 0x00, 0xF0,  // -0x1000
    0x00, 0, 0, 0,                                                                    //
};

// The write-back of a hold fired on the position above: latitude, longitude, heading.
inline constexpr std::uint8_t WriteBack[] = {
    // id          offset                  size          data
    0x02, 0, 0, 0, 0x60, 0x05, 0x00, 0x00, 0x08, 0, 0, 0,  // latitude
    0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,        //
    0x02, 0, 0, 0, 0x68, 0x05, 0x00, 0x00, 0x08, 0, 0, 0,  // longitude
    0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,        //
    0x02, 0, 0, 0, 0x80, 0x05, 0x00, 0x00, 0x04, 0, 0, 0,  // heading
    0x34, 0x12, 0x00, 0x40,                                //
    0x00, 0, 0, 0,                                         // the end
};
// clang-format on

}  // namespace OneTick
