/*
 * Turns a link result code into fixed English text by using the code as an index into a constant
 * table, with a fallback for values past its end.
 */
#include "link/link_result.h"

namespace {
// Order must follow the LinkResult values: LinkNotOpen is 9 and picks the tenth text. An entry
// left out at the end would compile and be a null pointer.
constexpr const char* kTexts[LinkResultCount] = {
    "Okay",
    "Attempt to Open when already Open",
    "Cannot link to the bridge or its network client",
    "Failed to Register common message with Windows",
    "Failed to create Atom for mapping filename",
    "Failed to create a file mapping object",
    "Failed to open a view to the file map",
    "Incorrect version of the bridge, or not the bridge",
    "Sim is not version requested",
    "Call cannot execute, link not Open",
    "Call cannot execute: no requests accumulated",
    "IPC timed out all retries",
    "IPC sendmessage failed all retries",
    "IPC request contains bad data",
    "Maybe running on the network client, but FS not running on Server, or wrong bridge",
    "Read or Write request cannot be added, memory for Process is full",
};
}  // namespace

const char* LinkResultText(LinkResult code) {
  return code < LinkResultCount ? kTexts[code] : "Unknown link result";
}
