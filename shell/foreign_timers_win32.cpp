// The guard of the Win32 window layer against timer messages it did not ask for, and the probe
// that decides whether this platform needs it. No timer of ours names a callback (each is a window
// timer whose id is its TTimer), so a timer message that names one and was posted by another
// program carries an address that program chose, and a dispatch that calls it runs that program's
// choice on our thread. Windows does not: its DispatchMessage calls a timer callback only when
// SetTimer in this process registered it, so a posted one is refused there already. Wine's
// dispatch calls it. So the guard is installed only where the probe sees an unregistered callback
// called: there a hook on the thread's queue, which sees every message whichever loop takes it
// (ours, a message box's) and whatever window it names (ours, one the system made on this thread,
// or none), turns every timer message that names a callback into nothing. Its cost there: the
// legitimate thread timers of a library running on our thread (an input method, a text service, an
// accessibility helper: SetTimer(NULL, 0, ms, callback)) never fire either. On Windows the program
// dispatches as the platform does, and those timers run.
#include <windows.h>
// After windows.h: the table's late rows use the accessibility headers' types.
#include <oleacc.h>

#include "shell/system_calls_win32.h"
#include "shell/window_layer_win32.h"

namespace {

bool ProbeCalled = false;

// The probe's callback: registered by no SetTimer, harmless when called, and noting that it was.
void CALLBACK NoteProbeCalled(HWND, UINT, UINT_PTR, DWORD) { ProbeCalled = true; }

}  // namespace

namespace WindowLayer {

bool DispatchCallsUnregisteredTimerCallbacks() {
  const auto probeId = reinterpret_cast<WPARAM>(&ProbeCalled);
  const auto probe = reinterpret_cast<LPARAM>(&NoteProbeCalled);
  MSG message;
  // A thread gets its queue on its first such call; a message posted before that is lost.
  System::PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // Where the probe cannot be made, nothing says the platform checks: guarded.
  if (!System::PostThreadMessageA(System::GetCurrentThreadId(), WM_TIMER, probeId, probe))
    return true;
  ProbeCalled = false;
  // Before the first window no timer of ours exists: another timer message taken on the way is
  // dropped (posted by someone else, or a tick the system makes anew at its next interval).
  while (System::PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    if (message.hwnd != nullptr || message.wParam != probeId || message.lParam != probe) continue;
    System::DispatchMessageA(&message);
    return ProbeCalled;
  }
  return true;
}

LRESULT CALLBACK DropForeignTimerCallbacks(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (message->message == WM_TIMER && message->lParam != 0) message->message = WM_NULL;
  }
  return System::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace WindowLayer
