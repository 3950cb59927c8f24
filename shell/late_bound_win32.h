// The functions the Win32 window layer looks up at run time, one row each:
//
//   ROW(library, name, oldest Windows, type of the function)
//
// The library is named without ".dll"; the oldest Windows is 0x0601 Windows 7, 0x0602 Windows 8,
// 0x0603 Windows 8.1, 0x0A00 Windows 10. Everything else (the list LateBound::Entries() gives, the
// typed slot the layer calls through, the binding on first use) is made from these rows, so a new
// function is one row here. tests/e2e/form checks each row's library against its own list of where
// each function lives, and its type against the system's declaration (late_bound_types.cpp).
// Included after <windows.h> and <oleacc.h>, which declare the types the rows use.
#pragma once

// clang-format off
#define PARKANCHOR_LATE_BOUND(ROW)                                                                \
  /* Windows 8, and Windows 7 with its loader update: libraries from the system folder only. */  \
  ROW(kernel32, SetDefaultDllDirectories, 0x0602, BOOL(WINAPI*)(DWORD))                           \
  /* Windows 10 1607: a window's own resolution, and the frame at any resolution. */              \
  ROW(user32, GetDpiForWindow, 0x0A00, UINT(WINAPI*)(HWND))                                       \
  ROW(user32, AdjustWindowRectExForDpi, 0x0A00, BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT))   \
  /* Windows 8.1: a monitor's resolution. */                                                      \
  ROW(shcore, GetDpiForMonitor, 0x0603, HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*))            \
  /* On every Windows, but imported they would load COM into every start for one call. */         \
  ROW(ole32, CoInitializeEx, 0x0601, HRESULT(WINAPI*)(void*, DWORD))                              \
  ROW(ole32, CoCreateInstance, 0x0601,                                                            \
      HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**))
// clang-format on
