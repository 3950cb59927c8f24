// The guard of the Win32 window layer against timer messages it did not ask for. No timer on this
// thread names a callback (each of ours is a window timer whose id is its TTimer), so a timer
// message that names one was posted by someone else; the system's dispatch would call through that
// address, which another program chose (Windows checks it; Wine calls it). That holds whatever
// window it names: ours, one the system made on this thread (the input method's), or none (posted
// to the thread). A hook on the thread's queue sees every message whichever loop takes it (ours, a
// message box's) and turns such a message into nothing.
#include <windows.h>
// After windows.h: the table's late rows use the accessibility headers' types.
#include <oleacc.h>

#include "shell/system_calls_win32.h"
#include "shell/window_layer_win32.h"

namespace WindowLayer {

LRESULT CALLBACK DropForeignTimerCallbacks(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (message->message == WM_TIMER && message->lParam != 0) message->message = WM_NULL;
  }
  return System::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace WindowLayer
