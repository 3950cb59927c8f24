// The free link functions: the rest of the program uses the link only through these. Each acts on
// the registered link state, which is the main window's (TForm1 registers itself when it is
// built), so they reach Form1's link without the link knowing of any window.
//
// Without a registered state (before the window is built, or after it is gone) every function
// fails with LinkNotOpen and touches nothing; LinkClose does nothing.
#pragma once

#include <cstdint>
#include <type_traits>

#include "link/exchange_outcome.h"
#include "link/link_result.h"
#include "link/offsets.h"

class TLinkState;

// Makes `link` the state the free functions act on. Only one state is registered at a time: while
// one is, another is refused (false) and the first stays in force, so the functions never move
// to a second window behind the first one's back. The first one's destructor makes room.
bool RegisterLinkState(TLinkState& link);
// Forgets `link` if it is the registered one; its destructor calls this.
void ForgetLinkState(const TLinkState& link);

bool LinkOpen(std::uint32_t requestedSim, LinkResult& result);
bool LinkRead(std::uint32_t offset, std::uint32_t size, void* destination, LinkResult& result);
bool LinkWrite(std::uint32_t offset, std::uint32_t size, const void* source, LinkResult& result);
// The other four's true or false is its Answered(), in a value that also says how much of the batch
// arrived: a reply cut short is Answered() but not Whole() (exchange_outcome.h).
ExchangeOutcome LinkProcess(LinkResult& result);
void LinkClose();

// Typed forms: the size is the offset's, and the destination or source must be of its type.
template <class T>
bool LinkRead(const SimOffset<T>& what, std::type_identity_t<T>& destination, LinkResult& result) {
  return LinkRead(what.offset, what.size, &destination, result);
}
template <class T>
bool LinkWrite(const SimOffset<T>& what, const std::type_identity_t<T>& source,
               LinkResult& result) {
  return LinkWrite(what.offset, what.size, &source, result);
}
