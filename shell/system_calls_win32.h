// The rows of the window layer's table of system functions (system_calls.h), and the typed slots
// the layer calls them through. Two lists:
//
//   IMPORTED(library, name)                       on every Windows the program runs on
//   LATE(library, name, oldest Windows, type)     added by a later Windows: looked up at run time
//
// The library is named without ".dll"; the oldest Windows is 0x0601 Windows 7, 0x0602 Windows 8,
// 0x0603 Windows 8.1, 0x0A00 Windows 10. An imported row takes its type from the system's own
// declaration. Everything else (the list SystemCalls::Entries() gives, the slots, the binding on
// first use) is made from these rows, so a new function is one row here. tests/e2e/form checks
// each late row's library against its own list of where each function lives, its type against
// the system's declaration (late_bound_types.cpp), and that parkanchor.exe imports nothing that
// Windows 7 lacks. Included after <windows.h> and <oleacc.h>, which declare the types the rows use.
//
// The layer calls an imported function as System::SetTimer(...), and a late one through
// System::GetDpiForWindow(), which is the function or nullptr where this system lacks it.
#pragma once

#include <cstddef>
#include <type_traits>

// clang-format off
#define PARKANCHOR_IMPORTED_CALLS(ROW)                                                            \
  /* The windows, their classes, procedures and loop. */                                         \
  ROW(user32, RegisterClassExA) ROW(user32, CreateWindowExA) ROW(user32, DestroyWindow)           \
  ROW(user32, DefWindowProcA) ROW(user32, GetMessageA) ROW(user32, TranslateMessage)              \
  ROW(user32, DispatchMessageA) ROW(user32, PostMessageA) ROW(user32, PostQuitMessage)            \
  ROW(user32, SendMessageA) ROW(user32, ShowWindow) ROW(user32, UpdateWindow)                     \
  ROW(user32, IsWindowVisible) ROW(user32, SetFocus) ROW(user32, SetWindowPos)                    \
  ROW(user32, InvalidateRect) ROW(user32, SetWindowTextA) ROW(user32, GetWindow)                  \
  ROW(user32, GetParent)                                                                          \
  ROW(user32, GetWindowLongPtrA) ROW(user32, SetWindowLongPtrA) ROW(user32, GetPropA)             \
  ROW(user32, SetPropA) ROW(user32, RemovePropA) ROW(user32, LoadIconA) ROW(user32, LoadImageA)   \
  ROW(user32, LoadCursorA) ROW(user32, GetSystemMetrics) ROW(user32, SetTimer)                    \
  ROW(user32, KillTimer) ROW(user32, SetWindowsHookExA) ROW(user32, UnhookWindowsHookEx)          \
  ROW(user32, CallNextHookEx) ROW(user32, NotifyWinEvent) ROW(user32, MessageBoxA)                \
  ROW(user32, PeekMessageA) ROW(user32, PostThreadMessageA)                                       \
  ROW(user32, wsprintfA) ROW(kernel32, GetModuleHandleA) ROW(kernel32, GetCurrentThreadId)        \
  ROW(kernel32, GetLastError)                                                                     \
  /* Resolution and fonts. */                                                                     \
  ROW(user32, GetDC) ROW(user32, ReleaseDC) ROW(user32, MonitorFromWindow)                        \
  ROW(user32, AdjustWindowRectEx) ROW(kernel32, MulDiv) ROW(kernel32, lstrcmpiA)                  \
  ROW(gdi32, GetDeviceCaps) ROW(gdi32, SelectObject) ROW(gdi32, GetTextFaceA)                     \
  ROW(gdi32, GetTextMetricsA) ROW(gdi32, GetTextExtentPoint32A) ROW(gdi32, CreateFontA)           \
  ROW(gdi32, DeleteObject)                                                                        \
  /* The message boxes' look. */                                                                  \
  ROW(kernel32, CreateActCtxA) ROW(kernel32, ActivateActCtx) ROW(kernel32, DeactivateActCtx)      \
  /* Loading the late ones. */                                                                    \
  ROW(kernel32, LoadLibraryExA) ROW(kernel32, GetSystemDirectoryA) ROW(kernel32, GetProcAddress)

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

namespace SystemCalls {

// Each row's place in the table, imported rows first.
enum class Id : std::size_t {
#define PARKANCHOR_IMPORTED_ID(library, name) name,
#define PARKANCHOR_LATE_ID(library, name, since, type) name,
  PARKANCHOR_IMPORTED_CALLS(PARKANCHOR_IMPORTED_ID) PARKANCHOR_LATE_BOUND(PARKANCHOR_LATE_ID)
#undef PARKANCHOR_IMPORTED_ID
#undef PARKANCHOR_LATE_ID
};

// The row's function as the resolver answered it, asked when the layer first calls it.
void* Function(Id id);

// Which resolver's answers the table holds: a new number each time one is put in. What the layer
// made from the answers (the accessibility service) is made anew when it changes.
unsigned Binding();

}  // namespace SystemCalls

namespace System {
// The system hands every function out under one type; the row gives each its own.
#define PARKANCHOR_IMPORTED_SLOT(library, name)                                               \
  template <class... Arguments>                                                               \
  auto name(Arguments... arguments) {                                                         \
    return reinterpret_cast<decltype(&::name)>(SystemCalls::Function(SystemCalls::Id::name))( \
        arguments...);                                                                        \
  }
#define PARKANCHOR_LATE_SLOT(library, name, since, type)                         \
  inline std::type_identity_t<type> name() {                                     \
    return reinterpret_cast<type>(SystemCalls::Function(SystemCalls::Id::name)); \
  }
PARKANCHOR_IMPORTED_CALLS(PARKANCHOR_IMPORTED_SLOT)
PARKANCHOR_LATE_BOUND(PARKANCHOR_LATE_SLOT)
#undef PARKANCHOR_IMPORTED_SLOT
#undef PARKANCHOR_LATE_SLOT
}  // namespace System
