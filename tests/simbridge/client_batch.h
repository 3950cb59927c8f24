// A request area filled by the link's own queuing code, so the bridge's tests serve exactly what
// the client sends and hand the reply back to the client's reply walk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "link/area_format.h"
#include "link/request_area.h"

struct ClientBatch {
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(Area::LinkAreaSize, 0xCD);
  std::unique_ptr<QueueTable> table = std::make_unique<QueueTable>();
  std::uint8_t* next = block.data();

  ClientBatch& Read(std::uint32_t offset, std::uint32_t size, void* destination) {
    if (QueueRead(block.data(), next, *table, offset, size, destination) != LinkOk) throw "read";
    TerminateArea(next);
    return *this;
  }
  ClientBatch& Write(std::uint32_t offset, std::uint32_t size, const void* source) {
    if (QueueWrite(block.data(), next, *table, offset, size, source) != LinkOk) throw "write";
    TerminateArea(next);
    return *this;
  }
  std::uint8_t* data() { return block.data(); }
  // What the client makes of the reply now in the block.
  LinkResult Walk() { return WalkReply(block.data(), *table, table->count).Code(); }
};
