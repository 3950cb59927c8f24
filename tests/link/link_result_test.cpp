// The fixed text of every result code.
#include "link/link_result.h"

#include <gtest/gtest.h>

#include <cstdint>

// Checks the text LinkResultText returns for each known code from 0 to 15, and the common fallback
// text for codes beyond them.
TEST(LinkResultText, EveryCodeHasItsExactText) {
  struct Case {
    std::uint32_t code;
    const char* text;
  };
  // Codes are plain numbers here, so renumbering the enum without moving its texts fails the test.
  // 16 is the first value past the known codes and 0xFFFFFFFF the largest 32-bit one; both must
  // reach the fallback.
  const Case cases[] = {
      {0, "Okay"},
      {1, "Attempt to Open when already Open"},
      {2, "Cannot link to the bridge or its network client"},
      {3, "Failed to Register common message with Windows"},
      {4, "Failed to create Atom for mapping filename"},
      {5, "Failed to create a file mapping object"},
      {6, "Failed to open a view to the file map"},
      {7, "Incorrect version of the bridge, or not the bridge"},
      {8, "Sim is not version requested"},
      {9, "Call cannot execute, link not Open"},
      {10, "Call cannot execute: no requests accumulated"},
      {11, "IPC timed out all retries"},
      {12, "IPC sendmessage failed all retries"},
      {13, "IPC request contains bad data"},
      {14, "Maybe running on the network client, but FS not running on Server, or wrong bridge"},
      {15, "Read or Write request cannot be added, memory for Process is full"},
      {16, "Unknown link result"},
      {0xFFFFFFFF, "Unknown link result"},
  };
  for (const Case& c : cases) {
    // Names the failing code in the output, since the loop shares one assertion.
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(LinkResultText(static_cast<LinkResult>(c.code)), c.text);
  }
}
