// ticknest: a tick's handler that runs a modal loop must not have further ticks of its timer run
// inside it, and a tick that throws must not stop the ticks after it. Built on the program's own
// window layer with its Win32 back end, a form with one fast timer whose handler, on two of its
// ticks, stays busy for ten timer periods in a modal loop:
//
//   1. a message pump of its own, as a handler that waits on something would run;
//   2. the error box: the handler throws, and the timer shows the message in a modal box, which
//      a timer of ours closes (OK) after ten periods.
//
// The timer messages that fall due meanwhile are dispatched to the form by those loops; the window
// layer must drop them. The form's window procedure is wrapped to count how many timer messages
// arrived while an earlier one was still being handled ("due inside"); a handler that runs while
// one is still being handled is a nested tick. On the next tick the handler throws an int, which
// is no std::exception: its box (closed the same way) must carry the fixed text, and the ordinary
// ticks after it must run. After a few of those the form closes itself.
//
// It carries the program's two manifests, and says which common controls the process had loaded
// on the first tick, the window on the screen (none: a start loads them for no box), and inside
// the first error box (the sixth version, the look the second manifest names).
//
// Prints one line, "ticks=<n> nested=<n> due_in_pump=<n> due_in_box=<n> boxes=<n> unknown=<0|1>
// after=<n> controls_at_first_tick=<0|5|6> controls_in_box=<0|5|6>", and exits 0 when no tick ran
// nested and the situation was really produced (ticks fell due in both loops, both boxes were
// shown, the second with the fixed text, ticking went on afterwards); 1 otherwise; 3 when it gave
// up.
#include <windows.h>
// After windows.h: the process's list of modules.
#include <psapi.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "shell/framework.h"

namespace {

constexpr unsigned kIntervalMs = 50;
constexpr DWORD kModalMs = 10 * kIntervalMs;
constexpr DWORD kGiveUpMs = 60000;
constexpr int kTicksAfter = 3;
constexpr char kTitle[] = "ticknest";

const TFormDescription kDescription{
    "ticknest", 200, 60, 0, 0, true, "MS Sans Serif", -11, 96,
};

enum class Phase { WarmUp, Pump, Box, Foreign, After, Closing };
// The modal loop a tick is in, for counting what falls due inside it; cleared when that tick's
// timer message has been handled.
enum class Modal { None, Pump, Box };

Phase Current = Phase::WarmUp;
Modal InModal = Modal::None;
int Ticks = 0;        // handler entries, nested ones included
int Nested = 0;       // handler entries while another tick was being handled
int DueInPump = 0;    // timer messages dispatched inside the handler's own pump
int DueInBox = 0;     // timer messages dispatched inside the error box
int TicksAfter = 0;   // ordinary ticks after the int was thrown
int Dispatching = 0;  // timer messages of ours being handled right now (more than 1: nested)
int BoxesClosed = 0;
bool UnknownShown = false;  // a box said UnknownErrorText
int ControlsAtFirstTick = -1;
int ControlsInBox = -1;
bool GaveUp = false;
UINT_PTR TimerId = 0;
WNDPROC FormProc = nullptr;

// Runs the queue for `ms` milliseconds, as a modal loop does.
void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
        return;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

// The common controls the process has loaded: 0 none, 5 the system folder's, 6 the sixth version
// (a side-by-side assembly, under a folder named for the common controls); -1 when it cannot tell.
int ControlsLoaded() {
  HMODULE modules[512];
  DWORD bytes = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return -1;
  int loaded = 0;
  for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < std::size(modules); ++i) {
    char path[MAX_PATH] = "";
    if (GetModuleFileNameA(modules[i], path, MAX_PATH) == 0) continue;
    std::string name(path);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!name.ends_with("\\comctl32.dll")) continue;
    const int version = name.find("common-controls") != std::string::npos ? 6 : 5;
    if (version > loaded) loaded = version;
  }
  return loaded;
}

// Notes a box's text line that carries the fixed text for a thrown value without a message.
BOOL CALLBACK NoteText(HWND control, LPARAM) {
  char text[64] = "";
  GetWindowTextA(control, text, sizeof text);
  if (std::strcmp(text, UnknownErrorText) == 0) UnknownShown = true;
  return TRUE;
}

// Answers the error box with OK.
void CloseBox() {
  HWND box = FindWindowA("#32770", kTitle);
  if (box == nullptr) return;
  if (BoxesClosed == 0) ControlsInBox = ControlsLoaded();
  ++BoxesClosed;
  EnumChildWindows(box, NoteText, 0);
  SendMessageA(box, WM_COMMAND, IDOK, 0);
}

// The helper's timers, dispatched by whichever loop runs (the error box's too). They carry no
// callback: the window layer drops every timer message that names one, as a stranger's.
enum HelperTimer : UINT_PTR { kCloseBoxTimer = 1, kGiveUpTimer = 2 };
HWND Helper = nullptr;

LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_TIMER) return DefWindowProcA(window, message, wParam, lParam);
  KillTimer(window, wParam);
  if (wParam == kCloseBoxTimer) CloseBox();
  if (wParam == kGiveUpTimer) {
    GaveUp = true;
    PostQuitMessage(3);
  }
  return 0;
}

// A message-only window of this program's own, for the helper's timers.
HWND MakeHelper() {
  WNDCLASSA helper{};
  helper.lpfnWndProc = HelperProc;
  helper.hInstance = GetModuleHandleA(nullptr);
  helper.lpszClassName = "ticknest helper";
  if (RegisterClassA(&helper) == 0) return nullptr;
  return CreateWindowExA(0, helper.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         helper.hInstance, nullptr);
}

// Wraps the form's window procedure: counts the timer messages that arrive while one is still
// being handled, that is, inside a tick's modal loop.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_TIMER || wParam != TimerId)
    return CallWindowProcA(FormProc, window, message, wParam, lParam);
  if (Dispatching > 0) {
    if (InModal == Modal::Pump) ++DueInPump;
    if (InModal == Modal::Box) ++DueInBox;
  }
  ++Dispatching;
  const LRESULT result = CallWindowProcA(FormProc, window, message, wParam, lParam);
  if (--Dispatching == 0) InModal = Modal::None;
  return result;
}

class TNestForm : public TForm {
 public:
  explicit TNestForm(TObject* owner)
      : TForm(owner, kDescription),
        Timer1(*this, kIntervalMs, true, [this](TObject* sender) { Timer1Timer(sender); }),
        Label1(*this, 8, 4, "ticking") {}

  TTimer Timer1;
  TLabel Label1;  // a status line, as the program's: a control whose class the manifests redirect

  void Timer1Timer(TObject*) {
    ++Ticks;
    if (Dispatching > 1) {
      ++Nested;  // what must never happen; returns at once so that it cannot pile up
      return;
    }
    switch (Current) {
      case Phase::WarmUp:
        if (Ticks == 1) ControlsAtFirstTick = ControlsLoaded();
        if (Ticks >= 2) Current = Phase::Pump;
        break;
      case Phase::Pump:
        InModal = Modal::Pump;
        PumpFor(kModalMs);
        Current = Phase::Box;
        break;
      case Phase::Box:
        if (SetTimer(Helper, kCloseBoxTimer, kModalMs, nullptr) == 0)
          throw Exception("SetTimer failed");
        Current = Phase::Foreign;  // set first: the throw leaves by the error box
        InModal = Modal::Box;
        throw Exception("ticknest: a tick's error box");
      case Phase::Foreign:
        if (SetTimer(Helper, kCloseBoxTimer, kModalMs, nullptr) == 0)
          throw Exception("SetTimer failed");
        Current = Phase::After;
        throw 7;  // no std::exception: the timer must still catch it and go on
      case Phase::After:
        if (++TicksAfter == kTicksAfter) {
          Current = Phase::Closing;
          PostMessageA(static_cast<HWND>(Native), WM_CLOSE, 0, 0);
        }
        break;
      case Phase::Closing:
        break;
    }
  }
};

TNestForm* Form = nullptr;

}  // namespace

int main() {
  TApplication application;
  Application->Initialize();
  Application->SetTitle(kTitle);  // the error box's caption, by which CloseBox finds it
  Application->CreateForm(Form);
  auto* window = static_cast<HWND>(Form->Native);
  TimerId = reinterpret_cast<UINT_PTR>(&Form->Timer1);
  FormProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
  Helper = MakeHelper();
  if (Helper == nullptr || SetTimer(Helper, kGiveUpTimer, kGiveUpMs, nullptr) == 0) {
    std::printf("ticknest: no helper window for its timers\n");
    return 3;
  }
  Application->Run();

  std::printf(
      "ticks=%d nested=%d due_in_pump=%d due_in_box=%d boxes=%d unknown=%d after=%d "
      "controls_at_first_tick=%d controls_in_box=%d%s\n",
      Ticks, Nested, DueInPump, DueInBox, BoxesClosed, UnknownShown ? 1 : 0, TicksAfter,
      ControlsAtFirstTick, ControlsInBox, GaveUp ? " gave_up" : "");
  std::fflush(stdout);
  if (GaveUp) return 3;
  const bool produced = DueInPump > 0 && DueInBox > 0 && BoxesClosed == 2 && UnknownShown &&
                        TicksAfter == kTicksAfter;
  return Nested == 0 && produced ? 0 : 1;
}
