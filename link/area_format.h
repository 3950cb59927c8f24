// Layout of the request area shared with the server: records laid end to end from the first byte,
// no padding, little-endian, closed by a 4-byte zero id. The client that queues records and the
// reply walk that reads them back read it from here; the stand-in bridge, the far side, keeps its
// own (tools/simbridge/request_layout.h).
#pragma once

#include <cstdint>
#include <cstring>

namespace Area {
inline constexpr std::uint32_t LinkAreaSize = 0x8000;   // the shared block
inline constexpr std::uint32_t LinkAreaLimit = 0x7F00;  // records + terminator stay below this

inline constexpr std::uint32_t IdEnd = 0;
inline constexpr std::uint32_t IdRead = 1;
inline constexpr std::uint32_t IdWrite = 2;

// Read record: id, offset, size, destination (4 bytes each), then `size` bytes of reply space.
inline constexpr std::uint32_t ReadIdPos = 0;
inline constexpr std::uint32_t ReadOffsetPos = 4;
inline constexpr std::uint32_t ReadSizePos = 8;
inline constexpr std::uint32_t ReadDestPos = 12;
inline constexpr std::uint32_t ReadHeaderSize = 4 + 4 + 4 + 4;

// Write record: id, offset, size (4 bytes each), then `size` bytes of data.
inline constexpr std::uint32_t WriteIdPos = 0;
inline constexpr std::uint32_t WriteOffsetPos = 4;
inline constexpr std::uint32_t WriteSizePos = 8;
inline constexpr std::uint32_t WriteHeaderSize = 4 + 4 + 4;

inline constexpr std::uint32_t TerminatorSize = 4;

// The most records a batch can hold: every one a zero-size write.
inline constexpr std::uint32_t MaxRecords = (LinkAreaLimit - TerminatorSize) / WriteHeaderSize;

// Records may start at any byte, so fields are copied, never dereferenced in place.
inline std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
inline void Store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}
}  // namespace Area
