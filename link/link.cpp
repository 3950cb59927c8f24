// The free link functions over the registered link state.
#include "link/link.h"

#include "link/link_state.h"

namespace {
// Borrowed, never deleted here: it stays null until RegisterLinkState stores an address, and
// ForgetLinkState must clear it before that object dies.
TLinkState* RegisteredLink = nullptr;

// Runs `call` on the registered state; without one, LinkNotOpen and `refused`, and nothing else.
template <class Result, class Call>
Result OnRegistered(LinkResult& result, Result refused, Call call) {
  if (RegisteredLink == nullptr) {
    result = LinkNotOpen;
    return refused;
  }
  // From here the member function sets `result`; this wrapper writes it only on the refused path.
  return call(*RegisteredLink);
}
}  // namespace

bool RegisterLinkState(TLinkState& link) {
  // Registering the same object again succeeds and changes nothing.
  if (RegisteredLink != nullptr && RegisteredLink != &link) return false;
  RegisteredLink = &link;
  return true;
}

void ForgetLinkState(const TLinkState& link) {
  // The address check matters because a state that was refused registration also runs this from
  // its destructor, and must not unregister the one in force.
  if (RegisteredLink == &link) RegisteredLink = nullptr;
}

bool LinkOpen(std::uint32_t requestedSim, LinkResult& result) {
  return OnRegistered(result, false,
                      [&](TLinkState& link) { return link.LinkOpen(requestedSim, result); });
}
bool LinkRead(std::uint32_t offset, std::uint32_t size, void* destination, LinkResult& result) {
  return OnRegistered(result, false, [&](TLinkState& link) {
    return link.LinkRead(offset, size, destination, result);
  });
}
bool LinkWrite(std::uint32_t offset, std::uint32_t size, const void* source, LinkResult& result) {
  return OnRegistered(result, false, [&](TLinkState& link) {
    return link.LinkWrite(offset, size, source, result);
  });
}
ExchangeOutcome LinkProcess(LinkResult& result) {
  // With 0 queued and 0 delivered the counts match, but the LinkNotOpen code still makes both
  // Answered() and Whole() false.
  return OnRegistered(result, ExchangeOutcome::Failed(LinkNotOpen),
                      [&](TLinkState& link) { return link.LinkProcess(result); });
}
void LinkClose() {
  if (RegisteredLink != nullptr) RegisteredLink->LinkClose();
}
