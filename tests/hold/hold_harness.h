// The whole program on the headless window layer, linked to an in-process server that reports a
// scripted aircraft. The hold test programs drive it tick by tick.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hold/poll.h"
#include "link/area_format.h"
#include "link/link_services.h"
#include "link/link_state.h"
#include "link/offsets.h"
#include "shell/form1.h"
#include "shell/headless.h"
#include "tests/hold/hold_cases.h"
#include "tests/support/fake_server.h"
#include "tests/support/program.h"

// The aircraft, its cases and how they are stored are in hold_cases.h; here, what the server holds.
inline std::uint64_t Latitude(const FakeServer& fake) {
  return fake.Get<std::uint64_t>(Offsets::Latitude.offset);
}
inline std::uint64_t Longitude(const FakeServer& fake) {
  return fake.Get<std::uint64_t>(Offsets::Longitude.offset);
}
inline std::uint32_t Heading(const FakeServer& fake) {
  return fake.Get<std::uint32_t>(Offsets::Heading.offset);
}

// Moves the aircraft a little. Each call moves it by one unit more than the last, so that an
// aircraft that was put back on its held position and creeps again never reports the same
// position twice in a row (a constant step would repeat the previous reading every other tick).
class Creeper {
 public:
  void operator()(FakeServer& fake) {
    ++step;
    SetPosition(fake, Latitude(fake) + step, Longitude(fake) + step);
  }

 private:
  std::uint64_t step = 0;
};

// Hold state values as plain numbers.
inline std::uint64_t Bytes8(const std::uint8_t (&bytes)[8]) {
  std::uint64_t v;
  std::memcpy(&v, bytes, 8);
  return v;
}
inline std::uint32_t Bytes4(const std::uint8_t (&bytes)[4]) {
  std::uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

// One record of an exchange as the server saw it, after serving: for a read, the value delivered;
// for a write, the bytes written.
struct Record {
  std::uint32_t id;
  std::uint32_t offset;
  std::uint32_t size;
  std::vector<std::uint8_t> data;
};
using Batch = std::vector<Record>;

inline Batch ParseBatch(const std::uint8_t* block) {
  Batch batch;
  std::uint32_t pos = 0;
  for (;;) {
    const std::uint32_t id = Area::Load32(block + pos);
    if (id != Area::IdRead && id != Area::IdWrite) break;
    const std::uint32_t header = id == Area::IdRead ? Area::ReadHeaderSize : Area::WriteHeaderSize;
    const std::uint32_t size = Area::Load32(block + pos + Area::ReadSizePos);
    const std::uint8_t* data = block + pos + header;
    batch.push_back(
        {id, Area::Load32(block + pos + Area::ReadOffsetPos), size, {data, data + size}});
    pos += header + size;
  }
  return batch;
}

inline std::vector<std::uint8_t> LittleEndian(std::uint64_t v, int bytes) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}
