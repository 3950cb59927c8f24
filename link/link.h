// The free link functions: the rest of the program uses the link only through these. Each acts on
// the main window's link state (Form1) and is used only while that window exists.
#pragma once

#include <cstdint>

#include "link/link_result.h"

bool LinkOpen(std::uint32_t requestedSim, LinkResult& result);
bool LinkRead(std::uint32_t offset, std::uint32_t size, void* destination, LinkResult& result);
bool LinkWrite(std::uint32_t offset, std::uint32_t size, const void* source, LinkResult& result);
bool LinkProcess(LinkResult& result);
void LinkClose();
