// The free link functions over the registered link state.
#include "link/link.h"

#include "link/link_state.h"

namespace {
TLinkState* RegisteredLink = nullptr;

// Runs `call` on the registered state; without one, LinkNotOpen and nothing else.
template <class Call>
bool OnRegistered(LinkResult& result, Call call) {
  if (RegisteredLink == nullptr) {
    result = LinkNotOpen;
    return false;
  }
  return call(*RegisteredLink);
}
}  // namespace

bool RegisterLinkState(TLinkState& link) {
  if (RegisteredLink != nullptr && RegisteredLink != &link) return false;
  RegisteredLink = &link;
  return true;
}

void ForgetLinkState(const TLinkState& link) {
  if (RegisteredLink == &link) RegisteredLink = nullptr;
}

bool LinkOpen(std::uint32_t requestedSim, LinkResult& result) {
  return OnRegistered(result,
                      [&](TLinkState& link) { return link.LinkOpen(requestedSim, result); });
}
bool LinkRead(std::uint32_t offset, std::uint32_t size, void* destination, LinkResult& result) {
  return OnRegistered(
      result, [&](TLinkState& link) { return link.LinkRead(offset, size, destination, result); });
}
bool LinkWrite(std::uint32_t offset, std::uint32_t size, const void* source, LinkResult& result) {
  return OnRegistered(
      result, [&](TLinkState& link) { return link.LinkWrite(offset, size, source, result); });
}
bool LinkProcess(LinkResult& result) {
  return OnRegistered(result, [&](TLinkState& link) { return link.LinkProcess(result); });
}
void LinkClose() {
  if (RegisteredLink != nullptr) RegisteredLink->LinkClose();
}
std::uint32_t LinkDelivered() {
  return RegisteredLink == nullptr ? 0 : RegisteredLink->LastDelivered();
}
