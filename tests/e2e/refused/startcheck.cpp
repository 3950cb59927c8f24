// startcheck: the program's entry on its real Win32 back end, with one system call of the window
// layer refused while the window is made (or the message loop's, once the window is on the
// screen), through the layer's table of system calls (the shipped program has no way in to it: the
// refusal is made here, in-process).
//
//   startcheck CALL N [bad_alloc]   the Nth call of CALL (SetTimer, RegisterClassExA,
//                                   CreateWindowExA, GetMessageA, ...) fails as the system fails
//                                   it (its failure value, error 8, not enough memory), or with
//                                   bad_alloc throws std::bad_alloc as memory running out would;
//                                   every other call is the system's.
//
// A watcher thread waits (for up to 30 s) for the message box of this process, reads it, lists the
// program's windows that exist while it shows (or at the deadline, where none came), and presses
// its OK button; where no box comes, it closes the window the program made so that the process
// ends all the same. Prints, one per
// line: refused=<calls refused> box=<the box's text> caption=<its caption> left=<the program's
// windows that exist beside the box, by class> visible=<other visible windows of the process>
// after=<the program's windows left once the entry returned> and exits with the entry's code.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "shell/form1.h"
#include "shell/system_calls.h"
#include "tests/e2e/window_text.h"

namespace {

constexpr DWORD kBoxWaitMs = 30000;
constexpr DWORD kRefusedError = ERROR_NOT_ENOUGH_MEMORY;
const char* const kOwnClasses[] = {"TParkanchorApplication", "TParkanchorForm"};

const char* RefusedName = nullptr;
int RefusedCall = 0;  // the Nth call is refused
bool ThrowBadAlloc = false;
std::atomic<int> Refused{0};

// Whether this call of the refused function is the one to refuse; counts it.
bool RefuseNow(const char* name) {
  static int calls = 0;
  if (std::strcmp(name, RefusedName) != 0 || ++calls != RefusedCall) return false;
  ++Refused;
  if (ThrowBadAlloc) throw std::bad_alloc();
  SetLastError(kRefusedError);
  return true;
}

template <class Function>
Function Real(const char* library, const char* name) {
  return reinterpret_cast<Function>(SystemCalls::Default(library, name));
}

// Each stand-in fails as the system does, with its own failure value.
ATOM WINAPI RefusingRegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (RefuseNow("RegisterClassExA")) return 0;
  return Real<decltype(&RegisterClassExA)>("user32.dll", "RegisterClassExA")(windowClass);
}

HWND WINAPI RefusingCreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR name, DWORD style,
                                    int x, int y, int width, int height, HWND parent, HMENU menu,
                                    HINSTANCE instance, LPVOID param) {
  if (RefuseNow("CreateWindowExA")) return nullptr;
  return Real<decltype(&CreateWindowExA)>("user32.dll", "CreateWindowExA")(
      exStyle, className, name, style, x, y, width, height, parent, menu, instance, param);
}

// The loop's failure value is -1, not 0 (0 is WM_QUIT).
BOOL WINAPI RefusingGetMessageA(MSG* message, HWND window, UINT first, UINT last) {
  if (RefuseNow("GetMessageA")) return -1;
  return Real<decltype(&GetMessageA)>("user32.dll", "GetMessageA")(message, window, first, last);
}

UINT_PTR WINAPI RefusingSetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback) {
  if (RefuseNow("SetTimer")) return 0;
  return Real<decltype(&SetTimer)>("user32.dll", "SetTimer")(window, id, elapse, callback);
}

HHOOK WINAPI RefusingSetWindowsHookExA(int kind, HOOKPROC hook, HINSTANCE module, DWORD thread) {
  if (RefuseNow("SetWindowsHookExA")) return nullptr;
  return Real<decltype(&SetWindowsHookExA)>("user32.dll", "SetWindowsHookExA")(kind, hook, module,
                                                                               thread);
}

struct StandIn {
  const char* Name;
  void* Function;
};
const StandIn kStandIns[] = {
    {"RegisterClassExA", reinterpret_cast<void*>(&RefusingRegisterClassExA)},
    {"CreateWindowExA", reinterpret_cast<void*>(&RefusingCreateWindowExA)},
    {"SetTimer", reinterpret_cast<void*>(&RefusingSetTimer)},
    {"SetWindowsHookExA", reinterpret_cast<void*>(&RefusingSetWindowsHookExA)},
    {"GetMessageA", reinterpret_cast<void*>(&RefusingGetMessageA)},
};

void* RefusingResolver(const char* library, const char* name) {
  for (const StandIn& standIn : kStandIns)
    if (std::strcmp(standIn.Name, name) == 0) return standIn.Function;
  return SystemCalls::Default(library, name);
}

// --- The watcher --------------------------------------------------------------------------------

bool OwnClass(const std::string& name) {
  for (const char* own : kOwnClasses)
    if (name == own) return true;
  return false;
}

// The top-level windows of this process, as "class" words, picked by `take`.
template <class Take>
std::string WindowsOfThisProcess(Take take) {
  struct Walk {
    Take* Pick;
    std::string Found;
  } walk{&take, {}};
  EnumWindows(
      [](HWND window, LPARAM lParam) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(lParam);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != GetCurrentProcessId() || !(*w->Pick)(window)) return TRUE;
        if (!w->Found.empty()) w->Found += ' ';
        w->Found += ClassOf(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.Found;
}

// The message text of a box: its static control with text (the icon is one without).
std::string BoxText(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (_stricmp(ClassOf(child).c_str(), "Static") != 0) continue;
    std::string text = TextOf(child);
    if (!text.empty()) return text;
  }
  return {};
}

HWND FindBox() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM lParam) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != GetCurrentProcessId() || ClassOf(window) != "#32770" || !IsWindowVisible(window))
          return TRUE;
        *reinterpret_cast<HWND*>(lParam) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

DWORD WINAPI Watch(void*) {
  const DWORD start = GetTickCount();
  HWND box = nullptr;
  while ((box = FindBox()) == nullptr && GetTickCount() - start < kBoxWaitMs) Sleep(20);
  if (box != nullptr) {
    std::printf("box=%s\n", BoxText(box).c_str());
    std::printf("caption=%s\n", TextOf(box).c_str());
  } else {
    std::printf("box=(none within %lu ms)\n", static_cast<unsigned long>(kBoxWaitMs));
  }
  // What stands beside the box, or instead of it.
  std::printf("left=%s\n",
              WindowsOfThisProcess([](HWND window) { return OwnClass(ClassOf(window)); }).c_str());
  std::printf("visible=%s\n", WindowsOfThisProcess([box](HWND window) {
                                return window != box && IsWindowVisible(window);
                              }).c_str());
  std::fflush(stdout);
  if (box != nullptr) {
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  } else if (HWND form = FindWindowA("TParkanchorForm", nullptr)) {
    // The start went on: closed, so that the process ends for the script to see its exit code.
    PostMessageA(form, WM_CLOSE, 0, 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "bad_alloc") != 0)) {
    std::fprintf(stderr, "usage: startcheck CALL N [bad_alloc]\n");
    return 2;
  }
  RefusedName = argv[1];
  RefusedCall = std::atoi(argv[2]);
  ThrowBadAlloc = argc == 4;
  bool known = false;
  for (const StandIn& standIn : kStandIns) known = known || std::strcmp(standIn.Name, argv[1]) == 0;
  if (!known || RefusedCall < 1) {
    std::fprintf(stderr, "startcheck: no stand-in for %s, or N below 1\n", argv[1]);
    return 2;
  }

  // As WinMain starts, with the refusing resolver put in before the window is made.
  SystemCalls::SearchSystemFolderOnly();
  SystemCalls::SetResolver(&RefusingResolver);
  HANDLE watcher = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
  if (watcher == nullptr) {
    std::fprintf(stderr, "startcheck: no watcher thread\n");
    return 2;
  }
  const int code = RunParkanchor();
  WaitForSingleObject(watcher, INFINITE);
  CloseHandle(watcher);
  std::printf("refused=%d\n", Refused.load());
  std::printf("after=%s\n",
              WindowsOfThisProcess([](HWND window) { return OwnClass(ClassOf(window)); }).c_str());
  std::fflush(stdout);
  return code;
}
