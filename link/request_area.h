// Queuing records into the request area and walking the server's reply back out of it. Pure
// functions on a block of Area::LinkAreaSize bytes; no OS, no allocation.
//
// The destination field of a read record is 4 bytes wide, too narrow for a 64-bit address. So the
// client keeps its own table of what it queued (kind, size and full destination of every record,
// in order) and delivers each read to the table's destination, never to an address taken from the
// block. The field carries a tag instead (DestinationTag), which the reply must bring back
// unchanged: the block has a name anyone can work out, and any process of the same logon may open
// it, so nothing in it tells where the program keeps its memory.
#pragma once

#include <array>
#include <cstdint>

#include "link/area_format.h"
#include "link/exchange_outcome.h"
#include "link/link_result.h"

struct QueuedRecord {
  void* destination;  // reads only; may be null
  std::uint32_t size;
  std::uint32_t id;  // Area::IdRead or Area::IdWrite
};

struct QueueTable {
  std::array<QueuedRecord, Area::MaxRecords> records;
  std::uint32_t count = 0;
};

// The destination field of the record at `index` in its batch (counting reads and writes): its
// place plus one. Never 0, so a reply that zeroes the field is seen to have changed it.
constexpr std::uint32_t DestinationTag(std::uint32_t index) { return index + 1; }

// Queue a read of `size` bytes at `offset` into `destination`. `next` is the first free byte of the
// area starting at `view`, advanced on success. LinkAreaFull leaves area, `next` and table as they
// were.
LinkResult QueueRead(std::uint8_t* view, std::uint8_t*& next, QueueTable& table,
                     std::uint32_t offset, std::uint32_t size, void* destination);

// Queue a write of `size` bytes from `source` to `offset`; the bytes are copied now.
LinkResult QueueWrite(std::uint8_t* view, std::uint8_t*& next, QueueTable& table,
                      std::uint32_t offset, std::uint32_t size, const void* source);

// Write the terminator at `next`; there is always room for it, since every record kept room.
void TerminateArea(std::uint8_t* next);

// Walk the reply in `view` for the first `count` records of `table` and copy each read's value to
// its destination. The reply is checked first and nothing is delivered unless it agrees with what
// was queued (ids, sizes and destination fields, all within the block): otherwise LinkBadData, with
// the check that refused it. A zero id ends the walk early; any other unknown id ends it too, after
// being overwritten with 0 in the block, and the records before it are still delivered: LinkOk,
// with fewer records delivered than queued and the cut named.
ExchangeOutcome WalkReply(std::uint8_t* view, const QueueTable& table, std::uint32_t count);
