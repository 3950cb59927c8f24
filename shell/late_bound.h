// The system functions the Win32 window layer may find missing, in one table, and the one seam
// through which they are found. The program declares Windows 7 as its oldest system and is built
// against that system's declarations, so a function of a later Windows cannot be called directly:
// it is listed here, looked up when first needed, and the layer carries on without it (the
// system's one resolution for the per-monitor ones, no live-region marking without the
// accessibility service). A test puts in its own resolver to take any of them away and watch the
// fall-back; the import table of parkanchor.exe stays the four libraries every Windows has. The
// rows themselves are in late_bound_win32.h.
#pragma once

#include <span>

namespace LateBound {

// One function: the library that exports it, its name, and the oldest Windows that has it
// (0x0601 Windows 7, 0x0603 Windows 8.1, 0x0A00 Windows 10).
struct Entry {
  const char* Library;
  const char* Name;
  unsigned Since;
};

// Every function the window layer looks up at run time.
std::span<const Entry> Entries();

// Finds a function: its address, or nullptr when this system lacks the library or the export.
using Resolver = void* (*)(const char* library, const char* name);

// The program's own way: the library from the system folder, loaded now if it is not yet, then its
// export. A library of the same name beside the exe or in the current folder is never taken.
void* LoadAndFind(const char* library, const char* name);

// Keeps every later library load of the process, the system's own on the program's behalf
// included, to the system folder, where the system can be told so (Windows 8, Windows 7 with its
// loader update). Called first thing at start.
void SearchSystemFolderOnly();

// Puts in the resolver that answers from now on (nullptr: LoadAndFind again) and forgets every
// answer so far, the accessibility service made from them included; returns the one it replaced.
// Call it while no form exists: the functions are bound when the next form needs them.
Resolver SetResolver(Resolver resolver);

}  // namespace LateBound
