// Result codes of the link operations. Every operation except LinkClose stores one of these into
// the caller's variable on every path; 0 means success.
#pragma once

#include <cstdint>

enum LinkResult : std::uint32_t {
  LinkOk = 0,
  LinkAlreadyOpen = 1,
  LinkNoSim = 2,
  LinkRegisterFailed = 3,
  LinkAtomFailed = 4,
  LinkMappingFailed = 5,
  LinkViewFailed = 6,
  LinkBadVersion = 7,
  LinkWrongSim = 8,
  LinkNotOpen = 9,
  LinkNoRequests = 10,
  LinkTimedOut = 11,
  LinkSendFailed = 12,
  LinkBadData = 13,
  LinkServerNotRunning = 14,
  LinkAreaFull = 15,
};

inline constexpr std::uint32_t LinkResultCount = 16;

// The fixed description of a code; codes outside 0..15 get "Unknown link result".
const char* LinkResultText(LinkResult code);
