// How the Win32 test tools wait on another process: poll a condition until it holds or the time
// is up, on the tick count (a step of the wall clock moves neither).
#pragma once

#include <windows.h>

// Polls until `done` holds or `ms` have passed; false when the time ran out first.
template <class Done>
bool WaitFor(DWORD ms, Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= ms) return false;
    Sleep(20);
  }
  return true;
}
