// The free link functions: the rest of the program uses the link only through these. Each acts on
// the registered link state, which is the main window's (TForm1 registers itself when it is
// built), so they reach Form1's link without the link knowing of any window. They are used only
// while that state exists and do not test for it.
#pragma once

#include <cstdint>

#include "link/link_result.h"

class TLinkState;

// Makes `link` the state the free functions act on, from now on.
void RegisterLinkState(TLinkState& link);
// Forgets `link` if it is the registered one; its destructor calls this.
void ForgetLinkState(const TLinkState& link);

bool LinkOpen(std::uint32_t requestedSim, LinkResult& result);
bool LinkRead(std::uint32_t offset, std::uint32_t size, void* destination, LinkResult& result);
bool LinkWrite(std::uint32_t offset, std::uint32_t size, const void* source, LinkResult& result);
bool LinkProcess(LinkResult& result);
void LinkClose();
