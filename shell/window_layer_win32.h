// What the files of the Win32 window layer share, and nothing else includes: the windows the
// layer made (windows_win32.cpp), the layout at a resolution (resolution_win32.cpp), the live
// regions (live_regions_win32.cpp), the message boxes (message_box_win32.cpp) and the guard
// against foreign timer callbacks (foreign_timers_win32.cpp). Included after <windows.h>.
#pragma once

class TLabel;
struct TFormDescription;

namespace WindowLayer {

// The application window (the taskbar button and the forms' owner) and the main form's window,
// while they exist.
extern HWND AppWindow;
extern HWND MainFormWindow;

// The properties a form's window keeps: the resolution it is laid out at, and a mark set once its
// labels are live regions.
inline constexpr char kDpiProperty[] = "ParkanchorDpi";
inline constexpr char kLiveProperty[] = "ParkanchorLive";

// The font a form's controls are given (nullptr for a window that is no form), and its
// replacement, which hands back the one it replaces for the caller to free. The layer keeps them,
// not the window: a refused call (a property not set or not read) never loses track of one, so
// each is freed exactly once.
HFONT FormFont(HWND form);
HFONT ReplaceFormFont(HWND form, HFONT font);

// --- Resolution and fonts ---
// The system's one resolution, and the resolution of the monitor a window is on.
int SystemDpi();
int WindowDpi(HWND window);
// Where a form goes and how large its window is at a resolution, its frame included.
RECT FormRect(const TFormDescription& d, DWORD style, DWORD exStyle, int dpi);
// The form's font at a resolution; the caller owns it.
HFONT CreateFormFont(const TFormDescription& d, int dpi);
// Puts a label at its place for its form's resolution, sized to its text.
void PlaceLabel(TLabel& label);
// Lays a form's contents out anew at a resolution.
void ApplyDpi(HWND window, const TFormDescription& d, int dpi);

// --- Live regions ---
// Windows 8's event for a live region's new text (raised on Windows 7 it reaches nobody).
inline constexpr DWORD kLiveRegionChanged = 0x8019;
void MarkLiveRegion(HWND control);
void UnmarkLiveRegion(HWND control);

// --- Message boxes ---
// A message box in the look of today's Windows where the program carries the manifest for it.
int StyledMessageBox(HWND owner, const char* text, const char* caption, UINT type);

// --- Foreign timer callbacks ---
// Whether this platform's dispatch calls a timer callback that no SetTimer registered (Wine does,
// Windows does not): a timer message naming a harmless callback of ours, posted to the thread and
// dispatched through the table. Asked before the first window; true where it cannot tell.
bool DispatchCallsUnregisteredTimerCallbacks();
// The thread's message hook that turns a timer message naming a callback into nothing; installed
// only where the dispatch calls unregistered callbacks.
LRESULT CALLBACK DropForeignTimerCallbacks(int code, WPARAM wParam, LPARAM lParam);

}  // namespace WindowLayer
