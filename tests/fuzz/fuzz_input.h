// The byte format that the reply fuzzer reads, shared with the seed writer so that both agree on
// it. An input is a batch of requests, then what the server did to the block:
//
//   byte 0          reply word: 1, unless the low nibble is 0; then the high nibble
//   byte 1          number of requests
//   5 per request   kind, size (2 bytes), offset (2 bytes); little-endian
//                     kind bit 0:    0 read, 1 write
//                     kind bits 1-3: a read's destination slot; SlotCount and above: null
//                     kind bits 4-5: how the size is taken (SizeScale); bits 6-7 unused
//   the rest        edits until the input ends: position (2 bytes), length (1 byte), the bytes.
//                   The position counts from the block's start, modulo the batch's length
//                   (records and terminator) plus EditSlack, so edits land on the batch.
//
// Requests that the input has no 5 bytes left for are not queued; an edit cut short by the end of
// the input writes the bytes there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/area_format.h"

namespace FuzzInput {

// Destination buffers for reads, by slot. The largest takes a read as large as the area allows.
inline constexpr std::uint32_t SlotSizes[] = {1, 2, 4, 8, 42, 0x7F00};
inline constexpr unsigned SlotCount = sizeof SlotSizes / sizeof SlotSizes[0];
inline constexpr unsigned NullSlot = 7;

enum class SizeScale : std::uint8_t {
  AsGiven = 0,    // the 2 bytes
  NearLimit = 1,  // 0x7E00 + the 2 bytes: around the area's limit
  Huge = 2,       // 0xFFFFFFFF - the 2 bytes: always refused
  Small = 3,      // the low byte alone
};

inline constexpr std::size_t RequestBytes = 5;
inline constexpr std::uint32_t EditSlack = 32;

struct Request {
  bool write;
  unsigned slot;  // reads only
  SizeScale scale;
  std::uint16_t size;
  std::uint16_t offset;
};

inline std::uint16_t Load16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline Request DecodeRequest(const std::uint8_t* p) {
  return {(p[0] & 1) != 0, (p[0] >> 1) & 7u, static_cast<SizeScale>((p[0] >> 4) & 3), Load16(p + 1),
          Load16(p + 3)};
}

// The size a request asks for, before it is fitted to its destination.
inline std::uint32_t ScaledSize(const Request& r) {
  switch (r.scale) {
    case SizeScale::NearLimit:
      return 0x7E00u + r.size;
    case SizeScale::Huge:
      return 0xFFFFFFFFu - r.size;
    case SizeScale::Small:
      return r.size & 0xFFu;
    default:
      return r.size;
  }
}

// The size a request is queued with. A read into a slot never asks for more than the slot holds,
// as callers promise room for `size` bytes; a size beyond the area's limit stays as it is, since
// it is refused before anything is written.
inline std::uint32_t QueuedSize(const Request& r) {
  std::uint32_t size = ScaledSize(r);
  if (!r.write && r.slot < SlotCount && size <= Area::LinkAreaLimit) size %= SlotSizes[r.slot] + 1;
  return size;
}

// --- Writing inputs ------------------------------------------------------------------------------

inline std::uint8_t ReplyByte(std::uint32_t reply) {
  return reply == 1 ? 0x01 : static_cast<std::uint8_t>((reply & 0xF) << 4);
}

inline void Append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void AppendRequest(std::vector<std::uint8_t>& out, const Request& r) {
  out.push_back(static_cast<std::uint8_t>((r.write ? 1 : 0) | (r.slot & 7) << 1 |
                                          static_cast<unsigned>(r.scale) << 4));
  Append16(out, r.size);
  Append16(out, r.offset);
}

inline void AppendEdit(std::vector<std::uint8_t>& out, std::uint16_t pos,
                       const std::vector<std::uint8_t>& bytes) {
  Append16(out, pos);
  out.push_back(static_cast<std::uint8_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace FuzzInput
