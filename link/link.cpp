// The free link functions over the registered link state.
#include "link/link.h"

#include "link/link_state.h"

namespace {
TLinkState* RegisteredLink = nullptr;
}  // namespace

void RegisterLinkState(TLinkState& link) { RegisteredLink = &link; }

void ForgetLinkState(const TLinkState& link) {
  if (RegisteredLink == &link) RegisteredLink = nullptr;
}

bool LinkOpen(std::uint32_t requestedSim, LinkResult& result) {
  return RegisteredLink->LinkOpen(requestedSim, result);
}
bool LinkRead(std::uint32_t offset, std::uint32_t size, void* destination, LinkResult& result) {
  return RegisteredLink->LinkRead(offset, size, destination, result);
}
bool LinkWrite(std::uint32_t offset, std::uint32_t size, const void* source, LinkResult& result) {
  return RegisteredLink->LinkWrite(offset, size, source, result);
}
bool LinkProcess(LinkResult& result) { return RegisteredLink->LinkProcess(result); }
void LinkClose() { RegisteredLink->LinkClose(); }
