// A link wired to a fresh in-process server, plus small helpers to look at and edit the request
// area by record number.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <vector>

#include "link/area_format.h"
#include "link/link_state.h"
#include "link/request_area.h"
#include "tests/support/fake_server.h"

// A refusal by its name in test failures.
inline void PrintTo(ReplyCheck check, std::ostream* os) {
  static constexpr const char* kNames[] = {
      "Passed",      "IdOutsideBlock",     "ExtraRecord",     "KindChanged", "HeaderOutsideBlock",
      "SizeChanged", "DestinationChanged", "DataOutsideBlock"};
  const auto i = static_cast<std::size_t>(check);
  *os << (i < std::size(kNames) ? kNames[i] : "?");
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MappingCounter = 0;
    link.UseLinkServices(fake);
  }

  // Opens the link for any simulator; callers assert on the outcome.
  ::testing::AssertionResult Open() {
    LinkResult result = LinkAlreadyOpen;
    const bool opened = link.LinkOpen(0, result);
    if (opened && result == LinkOk && link.LinkView != nullptr)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "LinkOpen gave " << opened << " with result " << result;
  }

  // Everything the link holds is released, on our side and in the server's books.
  void ExpectClosedAndReleased() {
    EXPECT_EQ(link.LinkView, nullptr);
    EXPECT_EQ(link.LinkWindow, nullptr);
    EXPECT_EQ(link.LinkMessage, 0u);
    EXPECT_EQ(link.LinkAtom, 0);
    EXPECT_EQ(link.LinkMapping, nullptr);
    EXPECT_EQ(fake.LiveAtoms(), 0);
    EXPECT_EQ(fake.LiveMappings(), 0);
    EXPECT_EQ(fake.LiveViews(), 0);
  }

  std::uint32_t Used() const { return static_cast<std::uint32_t>(link.LinkNext - link.LinkView); }

  FakeServer fake;
  TLinkState link;
};

// Byte position of record `n` (0-based) in an area laid out as the client queued it; n equal to
// the number of records gives the terminator's position.
inline std::uint32_t RecordPos(const std::uint8_t* block, int n) {
  std::uint32_t pos = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t id = Area::Load32(block + pos);
    const std::uint32_t header = id == Area::IdRead ? Area::ReadHeaderSize : Area::WriteHeaderSize;
    pos += header + Area::Load32(block + pos + Area::ReadSizePos);
  }
  return pos;
}

using AreaEdit = std::function<void(std::uint8_t* block)>;

// Sets the 4-byte field at `fieldPos` of record `n` (fields of both kinds sit at the same place).
inline AreaEdit SetField(int n, std::uint32_t fieldPos, std::uint32_t value) {
  return [=](std::uint8_t* block) { Area::Store32(block + RecordPos(block, n) + fieldPos, value); };
}

// Adds `delta` to the 4-byte field at `fieldPos` of record `n`.
inline AreaEdit BumpField(int n, std::uint32_t fieldPos, std::uint32_t delta) {
  return [=](std::uint8_t* block) {
    std::uint8_t* p = block + RecordPos(block, n) + fieldPos;
    Area::Store32(p, Area::Load32(p) + delta);
  };
}

// Puts one more record of `id` and `size` where the terminator behind record `n - 1` was, with a
// terminator behind it: a reply that carries more records than were queued.
inline AreaEdit AppendRecord(int n, std::uint32_t id, std::uint32_t size) {
  return [=](std::uint8_t* block) {
    std::uint8_t* p = block + RecordPos(block, n);
    const std::uint32_t header = id == Area::IdRead ? Area::ReadHeaderSize : Area::WriteHeaderSize;
    Area::Store32(p, id);
    Area::Store32(p + Area::ReadSizePos, size);
    std::memset(p + Area::ReadSizePos + 4, 0, header - Area::ReadSizePos - 4 + size);
    Area::Store32(p + header + size, Area::IdEnd);
  };
}
