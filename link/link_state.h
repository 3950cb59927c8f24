// The client end of the bridge's inter-process protocol: the link's state and its five
// operations. The main window class inherits this, so the state lives in the window as the rest of
// the program expects, while the link builds and tests without any window. The window registers
// itself for the free functions (link.h) when it is built.
//
// Every operation but LinkClose returns true or false and stores a LinkResult into `result` on
// every path (LinkOk on success); LinkProcess's true or false is an ExchangeOutcome's Answered(),
// and the outcome also says what the exchange delivered. Nothing here throws or allocates.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "link/exchange_outcome.h"
#include "link/link_result.h"
#include "link/link_services.h"
#include "link/offsets.h"
#include "link/request_area.h"

// Values are copied between the block and typed destinations byte for byte, so the host must
// order bytes as the wire does.
static_assert(std::endian::native == std::endian::little);

// Advanced by every LinkOpen that gets past the registered message, so that each shared block of
// the process has a name of its own. Never reset.
extern std::uint32_t MappingCounter;

class TLinkState {
 public:
  TLinkState();
  ~TLinkState();
  TLinkState(const TLinkState&) = delete;
  TLinkState& operator=(const TLinkState&) = delete;

  bool LinkOpen(std::uint32_t requestedSim, LinkResult& result);
  bool LinkRead(std::uint32_t offset, std::uint32_t size, void* destination, LinkResult& result);
  bool LinkWrite(std::uint32_t offset, std::uint32_t size, const void* source, LinkResult& result);
  ExchangeOutcome LinkProcess(LinkResult& result);
  void LinkClose();

  // Typed forms: the size is the offset's, and the destination or source must be of its type.
  template <class T>
  bool LinkRead(const SimOffset<T>& what, std::type_identity_t<T>& destination,
                LinkResult& result) {
    return LinkRead(what.offset, what.size, &destination, result);
  }
  template <class T>
  bool LinkWrite(const SimOffset<T>& what, const std::type_identity_t<T>& source,
                 LinkResult& result) {
    return LinkWrite(what.offset, what.size, &source, result);
  }

  // Tests and tools point the link at other services; the program keeps SystemLinkServices().
  void UseLinkServices(LinkServices& services) { Services = &services; }

  std::uint32_t BridgeVersion;
  std::uint32_t SimVersion;
  std::uint32_t LibVersion;
  WindowHandle LinkWindow;
  std::uint32_t LinkMessage;
  AtomValue LinkAtom;
  MappingHandle LinkMapping;
  std::uint8_t* LinkView;  // not null exactly while the link is open
  std::uint8_t* LinkNext;  // next free byte of the request area

 private:
  LinkServices* Services;
  QueueTable Queued;  // what the current batch holds, matched against the reply
};

namespace LinkTiming {
inline constexpr std::uint32_t HandshakePasses = 5;
inline constexpr std::uint32_t HandshakePauseMs = 100;
inline constexpr std::uint32_t SendAttempts = 9;
inline constexpr std::uint32_t SendTimeoutMs = 2000;
inline constexpr std::uint32_t SendPauseMs = 100;
}  // namespace LinkTiming

namespace LinkNames {
inline constexpr const char* ServerClass = "UIPCMAIN";
inline constexpr const char* ServerClassOld = "FS98MAIN";
inline constexpr const char* Message = "FsasmLib:IPC";
inline constexpr std::uint32_t MappingNameSize = 32;  // "FsasmLib:IPC:" + 2 x 8 hex + ':' + NUL
}  // namespace LinkNames

// "FsasmLib:IPC:<pid>:<counter>", both upper-case hex without leading zeros, into `out`.
void FormatMappingName(char (&out)[LinkNames::MappingNameSize], std::uint32_t processId,
                       std::uint32_t counter);
