// timercheck: the program's entry on its real Win32 back end, polling the stand-in bridge, with a
// thread timer that names a callback set on its thread after start-up by code of the process
// other than the program (as an input method or a text service sets one), to see whether it fires
// while the program polls.
//
//   timercheck checked   the table's DispatchMessageA checks a timer message's callback as Windows
//                        does: it calls one only when this process registered it with SetTimer,
//                        and drops the message otherwise
//   timercheck plain     the table as the program has it: this platform's own dispatch
//
// Once the status line shows the connection, the thread is posted a message on which the code of
// the process sets its timer (SetTimer(NULL, 0, 50 ms, callback), not through the table); then the
// watcher waits until the program has dispatched 15 more ticks of its own (three seconds of
// polling) and closes the window. Prints, one per line: hooks=<message hooks the layer set>
// status=<the status line when the timer was set> library_timer=<1 when SetTimer gave it>
// fired_first=<its calls during the first half of those ticks> fired_second=<during the second>
// ticks=<the program's ticks meanwhile> and exits with the entry's code (2 on bad usage or when
// the program never showed the connection).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shell/form1.h"
#include "shell/system_calls.h"
#include "tests/e2e/wait_for.h"
#include "tests/e2e/window_text.h"

namespace {

constexpr UINT kSetLibraryTimer = WM_APP + 77;
constexpr UINT kLibraryIntervalMs = 50;
constexpr int kProgramTicks = 15;
constexpr DWORD kConnectWaitMs = 60000;
constexpr DWORD kTicksWaitMs = 60000;

bool Checked = false;
std::atomic<int> Hooks{0};
std::atomic<int> ProgramTicks{0};
std::atomic<int> LibraryFired{0};
std::atomic<bool> LibraryTimerSet{false};

// The process's own list of the timers with a callback it set with SetTimer, as Windows keeps it:
// by window and id, since under Wine a timer's message carries a handle for its callback rather
// than the callback's address. Used on the program's thread alone.
struct CallbackTimer {
  HWND Window;
  UINT_PTR Id;
};
std::vector<CallbackTimer> Registered;

template <class Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(SystemCalls::Default("user32.dll", name));
}

void CALLBACK LibraryTick(HWND, UINT, UINT_PTR, DWORD) { ++LibraryFired; }

// What a library running on the program's thread does: a thread timer with a callback.
void SetLibraryTimer() {
  const UINT_PTR id = SetTimer(nullptr, 0, kLibraryIntervalMs, LibraryTick);
  if (id == 0) return;
  Registered.push_back({nullptr, id});
  LibraryTimerSet = true;
}

bool RegisteredTimer(const MSG& message) {
  return std::any_of(Registered.begin(), Registered.end(), [&message](const CallbackTimer& t) {
    return t.Window == message.hwnd && t.Id == message.wParam;
  });
}

LRESULT WINAPI WatchedDispatchMessageA(const MSG* message) {
  if (message->hwnd == nullptr && message->message == kSetLibraryTimer) {
    SetLibraryTimer();
    return 0;
  }
  if (message->message == WM_TIMER) {
    if (message->lParam == 0 && Form1 != nullptr && message->hwnd == Form1->Native) ++ProgramTicks;
    // Windows' check: a callback no SetTimer of this process registered is never called.
    if (Checked && message->lParam != 0 && !RegisteredTimer(*message)) return 0;
  }
  return Real<decltype(&DispatchMessageA)>("DispatchMessageA")(message);
}

HHOOK WINAPI CountedSetWindowsHookExA(int kind, HOOKPROC hook, HINSTANCE module, DWORD thread) {
  if (kind == WH_GETMESSAGE) ++Hooks;
  return Real<decltype(&SetWindowsHookExA)>("SetWindowsHookExA")(kind, hook, module, thread);
}

void* WatchingResolver(const char* library, const char* name) {
  if (std::strcmp(name, "DispatchMessageA") == 0)
    return reinterpret_cast<void*>(&WatchedDispatchMessageA);
  if (std::strcmp(name, "SetWindowsHookExA") == 0)
    return reinterpret_cast<void*>(&CountedSetWindowsHookExA);
  return SystemCalls::Default(library, name);
}

std::string StatusLine() {
  HWND form = FindWindowA("TParkanchorForm", nullptr);
  HWND label = form != nullptr ? FindWindowExA(form, nullptr, "Static", nullptr) : nullptr;
  return label != nullptr ? TextOf(label) : std::string();
}

DWORD GuiThread = 0;
bool Connected = false;

DWORD WINAPI Watch(void*) {
  Connected = WaitFor(kConnectWaitMs, [] { return StatusLine() == "CONNECTED TO FS"; });
  std::printf("status=%s\n", StatusLine().c_str());
  if (Connected) {
    PostThreadMessageA(GuiThread, kSetLibraryTimer, 0, 0);
    WaitFor(kTicksWaitMs, [] { return LibraryTimerSet.load(); });
    const int start = ProgramTicks;
    WaitFor(kTicksWaitMs, [start] { return ProgramTicks >= start + kProgramTicks / 2; });
    const int firstHalf = LibraryFired;
    WaitFor(kTicksWaitMs, [start] { return ProgramTicks >= start + kProgramTicks; });
    std::printf("library_timer=%d\n", LibraryTimerSet ? 1 : 0);
    std::printf("fired_first=%d\n", firstHalf);
    std::printf("fired_second=%d\n", LibraryFired - firstHalf);
    std::printf("ticks=%d\n", ProgramTicks - start);
  }
  std::fflush(stdout);
  if (HWND form = FindWindowA("TParkanchorForm", nullptr)) PostMessageA(form, WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "checked") != 0 && std::strcmp(argv[1], "plain") != 0)) {
    std::fprintf(stderr, "usage: timercheck checked|plain\n");
    return 2;
  }
  Checked = std::strcmp(argv[1], "checked") == 0;
  GuiThread = GetCurrentThreadId();
  SystemCalls::SearchSystemFolderOnly();
  SystemCalls::SetResolver(&WatchingResolver);
  HANDLE watcher = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
  if (watcher == nullptr) return 2;
  const int code = RunParkanchor();
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  std::printf("hooks=%d\n", Hooks.load());
  std::fflush(stdout);
  return Connected ? code : 2;
}
