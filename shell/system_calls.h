// Every system function the Win32 window layer calls, in one table, and the one seam through which
// each is found. Two kinds of row: the functions every Windows the program runs on has, imported
// as usual (the import table of parkanchor.exe stays the four libraries every Windows has), and
// the functions a later Windows added, looked up when first needed, with the layer carrying on
// without them (the system's one resolution for the per-monitor ones, no live-region marking
// without the accessibility service). A test puts in its own resolver to answer for any of them by
// name: a refused window, class or timer in the real back end, or a newer function taken away. The
// shipped program never does: nothing from outside the process reaches the resolver. The rows
// themselves are in system_calls_win32.h.
#pragma once

#include <span>

namespace SystemCalls {

// One function: the library that exports it, its name, the oldest Windows that has it (0x0601
// Windows 7, 0x0603 Windows 8.1, 0x0A00 Windows 10), and whether it is looked up at run time
// (a function the oldest Windows lacks) rather than imported.
struct Entry {
  const char* Library;
  const char* Name;
  unsigned Since;
  bool Late;
};

// Every function the window layer calls, imported ones first.
std::span<const Entry> Entries();

// Finds a function: its address, or nullptr when this system lacks the library or the export. For
// an imported function nullptr means the import.
using Resolver = void* (*)(const char* library, const char* name);

// The program's own answer: the import for an imported function, LoadAndFind for a late one. A
// resolver answers with this for whatever it leaves alone.
void* Default(const char* library, const char* name);

// The program's own way for a late function: the library from the system folder, loaded now if it
// is not yet, then its export. A library of the same name beside the exe or in the current folder
// is never taken.
void* LoadAndFind(const char* library, const char* name);

// Keeps every later library load of the process, the system's own on the program's behalf
// included, to the system folder, where the system can be told so (Windows 8, Windows 7 with its
// loader update). Called first thing at start.
void SearchSystemFolderOnly();

// Puts in the resolver that answers from now on (nullptr: Default again) and forgets every answer
// so far (the accessibility service made from them is made anew when next needed); returns the one
// it replaced. Call it while no window of the layer exists: each function is bound when the layer
// next calls it.
Resolver SetResolver(Resolver resolver);

}  // namespace SystemCalls
