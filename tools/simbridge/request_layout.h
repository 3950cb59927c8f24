// The request area as this bridge reads and writes it, kept apart from any client's code: records
// laid end to end from the block's first byte with no padding, little-endian, closed by an id of 0.
//
//   read   id 1 | offset | size | destination (4 bytes each) | size bytes of reply space
//   write  id 2 | offset | size (4 bytes each)                | size bytes of data
//
// The destination field belongs to the client: the bridge leaves it as it came.
#pragma once

#include <cstdint>

namespace Request {

inline constexpr std::uint32_t BlockSize = 0x8000;
// A client keeps its records and the terminator below this; the rest of the block is never used.
inline constexpr std::uint32_t UsableSize = 0x7F00;

inline constexpr std::uint32_t End = 0;
inline constexpr std::uint32_t Read = 1;
inline constexpr std::uint32_t Write = 2;

// Field positions from a record's start; the first three are the same in both kinds.
inline constexpr std::uint32_t IdAt = 0;
inline constexpr std::uint32_t OffsetAt = 4;
inline constexpr std::uint32_t SizeAt = 8;
inline constexpr std::uint32_t DestinationAt = 12;  // reads only
inline constexpr std::uint32_t ReadHeader = 16;
inline constexpr std::uint32_t WriteHeader = 12;
inline constexpr std::uint32_t EndSize = 4;

// The most records a client can send in one block: every one a write of nothing.
inline constexpr std::uint32_t MaxRecords = (UsableSize - EndSize) / WriteHeader;

inline constexpr std::uint32_t HeaderOf(std::uint32_t id) {
  return id == Read ? ReadHeader : WriteHeader;
}

// A record may start at any byte, so fields are assembled byte by byte.
inline std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
inline std::uint64_t Get64(const std::uint8_t* p) {
  return std::uint64_t{Get32(p)} | std::uint64_t{Get32(p + 4)} << 32;
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace Request
