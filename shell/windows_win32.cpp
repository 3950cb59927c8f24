// The windows of the Win32 window layer, their procedures and the message loop. Two windows: a
// hidden-in-plain-sight application window that owns the main form and carries the application
// title on the taskbar button, and the form itself, whose caption never changes. Labels are
// standard static controls, timers are window timers (the system merges ticks that fall due while
// one runs). Every system call goes through the table (system_calls_win32.h), so that a test can
// refuse any of them in this very back end.
#include <windows.h>
// After windows.h: the table's late rows use the accessibility headers' types.
#include <oleacc.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/framework.h"
#include "shell/framework_backend.h"
#include "shell/system_calls_win32.h"
#include "shell/window_layer_win32.h"

namespace WindowLayer {
HWND AppWindow = nullptr;
HWND MainFormWindow = nullptr;

namespace {
// Each form's font (a plain window keeps none): a form's entry is made with its window and goes
// with it.
std::vector<std::pair<HWND, HFONT>> FormFonts;
}  // namespace

HFONT FormFont(HWND form) {
  for (const auto& [window, font] : FormFonts)
    if (window == form) return font;
  return nullptr;
}

HFONT ReplaceFormFont(HWND form, HFONT font) {
  for (auto& [window, kept] : FormFonts)
    if (window == form) return std::exchange(kept, font);
  return nullptr;
}
}  // namespace WindowLayer

namespace {

using namespace WindowLayer;

constexpr char kApplicationClass[] = "TParkanchorApplication";
constexpr char kFormClass[] = "TParkanchorForm";
constexpr int kMainIconId = 1;
// Posted when a form is first shown: its labels are made live regions once it is on screen, so
// that loading the accessibility service (COM) does not delay the window's first appearance.
constexpr UINT kMarkLiveRegions = WM_APP + 1;

HHOOK ForeignTimerHook = nullptr;
std::vector<TTimer*> LiveTimers;  // WM_TIMER's id is the TTimer; only these are trusted

[[noreturn]] void ThrowLastError(const char* what) {
  const DWORD error = System::GetLastError();
  char text[160];
  System::wsprintfA(text, "%s failed (error %lu)", what, static_cast<unsigned long>(error));
  throw Exception(text);
}

// Nothing may unwind through the system's code: whatever a handler throws is shown here.
template <class F>
LRESULT Guarded(F&& handler) {
  try {
    return handler();
  } catch (const std::exception& e) {
    if (Application != nullptr) Application->ShowException(e);
  } catch (...) {
    StyledMessageBox(nullptr, UnknownErrorText, "Parkanchor", MB_OK | MB_ICONSTOP);
  }
  return 0;
}

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Activating the taskbar button hands the focus to the form it stands for.
    case WM_SETFOCUS:
      if (MainFormWindow != nullptr && System::IsWindowVisible(MainFormWindow))
        System::SetFocus(MainFormWindow);
      return 0;
    // Closing from the taskbar closes the main form, with its close handler.
    case WM_CLOSE:
      if (MainFormWindow != nullptr) System::PostMessageA(MainFormWindow, WM_CLOSE, 0, 0);
      return 0;
  }
  return System::DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    System::SetWindowLongPtrA(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(System::GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    // A tick of one of our timers; the id is the TTimer.
    case WM_TIMER: {
      auto* timer = reinterpret_cast<TTimer*>(wParam);
      if (std::find(LiveTimers.begin(), LiveTimers.end(), timer) == LiveTimers.end()) break;
      return Guarded([timer] {
        timer->Tick();
        return LRESULT{0};
      });
    }
    // Any close request: the form's close handler decides; closing the main form ends the loop.
    case WM_CLOSE:
      return Guarded([form, window] {
        if (form == nullptr || form->CloseQuery()) {
          System::ShowWindow(window, SW_HIDE);
          if (window == MainFormWindow) System::PostQuitMessage(0);
        }
        return LRESULT{0};
      });
    // A plain window keeps no font: the layer holds the one the form's controls are given.
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FormFont(window));
    case WM_NCDESTROY:
      System::RemovePropA(window, kDpiProperty);
      System::RemovePropA(window, kLiveProperty);
      break;
    // Shown for the first time: its labels become live regions once it is on the screen.
    case WM_SHOWWINDOW:
      if (wParam != FALSE && System::GetPropA(window, kLiveProperty) == nullptr)
        System::PostMessageA(window, kMarkLiveRegions, 0, 0);
      break;
    case kMarkLiveRegions:
      return Guarded([window] {
        if (System::GetPropA(window, kLiveProperty) != nullptr) return LRESULT{0};
        System::SetPropA(window, kLiveProperty, reinterpret_cast<HANDLE>(1));
        for (HWND child = System::GetWindow(window, GW_CHILD); child != nullptr;
             child = System::GetWindow(child, GW_HWNDNEXT))
          if (System::GetWindowLongPtrA(child, GWLP_USERDATA) != 0) MarkLiveRegion(child);
        return LRESULT{0};
      });
    // Moved to a monitor of another resolution, or the monitor's scale changed: the rectangle
    // the system suggests, and the contents laid out anew at the new resolution.
    case WM_DPICHANGED:
      return Guarded([form, window, wParam, lParam] {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        System::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                             suggested->right - suggested->left, suggested->bottom - suggested->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
        if (form != nullptr) ApplyDpi(window, form->Description, HIWORD(wParam));
        return LRESULT{0};
      });
    // Minimising the main form minimises the application, so the taskbar button stays the one
    // way back, as with an unowned window.
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MINIMIZE && window == MainFormWindow && AppWindow != nullptr) {
        System::ShowWindow(AppWindow, SW_MINIMIZE);
        return 0;
      }
      break;
  }
  return System::DefWindowProcA(window, message, wParam, lParam);
}

void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  HINSTANCE instance = System::GetModuleHandleA(nullptr);
  HICON icon = System::LoadIconA(instance, MAKEINTRESOURCEA(kMainIconId));
  if (icon == nullptr)
    icon = System::LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION
  // The caption's and the taskbar's small icon, taken from the resource's own small size. Left
  // out, each class registration makes one by reading the resource again: about 2 ms each under
  // Wine, on the way to the first window.
  auto* smallIcon = static_cast<HICON>(System::LoadImageA(
      instance, MAKEINTRESOURCEA(kMainIconId), IMAGE_ICON, System::GetSystemMetrics(SM_CXSMICON),
      System::GetSystemMetrics(SM_CYSMICON), LR_SHARED));

  WNDCLASSEXA app{};
  app.cbSize = sizeof app;
  app.lpfnWndProc = ApplicationProc;
  app.hInstance = instance;
  app.hIcon = icon;
  app.hIconSm = smallIcon;
  app.lpszClassName = kApplicationClass;
  if (System::RegisterClassExA(&app) == 0) ThrowLastError("RegisterClass");

  WNDCLASSEXA form = app;
  form.lpfnWndProc = FormProc;
  form.hCursor = System::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  if (System::RegisterClassExA(&form) == 0) ThrowLastError("RegisterClass");
  registered = true;
}

// The application window and the thread's hook (where there is one) go together, and go when the
// main form does or when the first form could not be made.
void DestroyApplicationWindow() {
  if (AppWindow == nullptr) return;
  System::DestroyWindow(AppWindow);
  AppWindow = nullptr;
  if (ForeignTimerHook != nullptr) System::UnhookWindowsHookEx(ForeignTimerHook);
  ForeignTimerHook = nullptr;
}

// Created on first need: the title is set before any form exists.
HWND ApplicationWindow() {
  if (AppWindow != nullptr) return AppWindow;
  RegisterClasses();
  // Zero-sized in the screen's centre: it exists for its taskbar button and as the forms' owner.
  const int x = System::GetSystemMetrics(SM_CXSCREEN) / 2;
  const int y = System::GetSystemMetrics(SM_CYSCREEN) / 2;
  // Asked before the first window exists: the guard is for a platform that calls whatever
  // callback a posted timer message names (foreign_timers_win32.cpp); Windows checks it itself.
  const bool guard = DispatchCallsUnregisteredTimerCallbacks();
  AppWindow = System::CreateWindowExA(
      0, kApplicationClass, "",
      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0, nullptr,
      nullptr, System::GetModuleHandleA(nullptr), nullptr);
  if (AppWindow == nullptr) ThrowLastError("CreateWindowEx (application)");
  if (!guard) return AppWindow;
  try {
    ForeignTimerHook = System::SetWindowsHookExA(WH_GETMESSAGE, DropForeignTimerCallbacks, nullptr,
                                                 System::GetCurrentThreadId());
    if (ForeignTimerHook == nullptr) ThrowLastError("SetWindowsHookEx");
  } catch (...) {
    DestroyApplicationWindow();
    throw;
  }
  return AppWindow;
}

}  // namespace

namespace Backend {

namespace {

void MakeFormWindow(TForm& form) {
  const TFormDescription& d = form.Description;
  HWND owner = ApplicationWindow();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // The fixed single frame: a caption with the program's icon, no sizing border. (A dialog frame,
  // WS_EX_DLGMODALFRAME, would draw no icon.)
  const DWORD exStyle = 0;
  const int systemDpi = SystemDpi();
  RECT rect = FormRect(d, style, exStyle, systemDpi);
  HWND window = System::CreateWindowExA(exStyle, kFormClass, d.Caption, style, rect.left, rect.top,
                                        rect.right - rect.left, rect.bottom - rect.top, owner,
                                        nullptr, System::GetModuleHandleA(nullptr), &form);
  if (window == nullptr) ThrowLastError("CreateWindowEx (form)");
  form.Native = window;
  if (MainFormWindow == nullptr) MainFormWindow = window;
  // Laid out at the resolution of the monitor it has appeared on, which need not be the system's.
  const int dpi = WindowDpi(window);
  if (dpi != systemDpi) {
    rect = FormRect(d, style, exStyle, dpi);
    System::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  System::SetPropA(window, kDpiProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dpi)));
  FormFonts.emplace_back(window, nullptr);
  ReplaceFormFont(window, CreateFormFont(d, dpi));
}

}  // namespace

// A form whose window cannot be made is never constructed, so nothing destroys what was made on
// the way: it goes here, and with the first form the application window too. A start that failed
// leaves no window behind.
void CreateFormWindow(TForm& form) {
  const bool first = MainFormWindow == nullptr;
  try {
    MakeFormWindow(form);
  } catch (...) {
    DestroyFormWindow(form);
    if (first) DestroyApplicationWindow();
    throw;
  }
}

void DestroyFormWindow(TForm& form) {
  auto* window = static_cast<HWND>(form.Native);
  if (window == nullptr) return;
  HFONT font = ReplaceFormFont(window, nullptr);
  std::erase_if(FormFonts, [window](const auto& entry) { return entry.first == window; });
  System::DestroyWindow(window);
  if (font != nullptr) System::DeleteObject(font);
  if (window == MainFormWindow) {
    MainFormWindow = nullptr;
    DestroyApplicationWindow();
  }
  form.Native = nullptr;
}

void CreateLabel(TLabel& label) {
  auto* parent = static_cast<HWND>(label.Owner.Native);
  // No word wrap: a measure one pixel short of the control's own drawing must not push the last
  // word onto a second, hidden line.
  HWND control = System::CreateWindowExA(
      0, "STATIC", label.Caption().c_str(), WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
      0, 0, 0, 0, parent, nullptr, System::GetModuleHandleA(nullptr), nullptr);
  if (control == nullptr) ThrowLastError("CreateWindowEx (label)");
  label.Native = control;
  System::SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&label));
  System::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont(parent)), FALSE);
  PlaceLabel(label);
  // On a form already on the screen at once; otherwise when the form is first shown.
  if (System::GetPropA(parent, kLiveProperty) != nullptr) MarkLiveRegion(control);
}

void DestroyLabel(TLabel& label) {
  auto* control = static_cast<HWND>(label.Native);
  if (control != nullptr) {
    UnmarkLiveRegion(control);
    System::SetWindowLongPtrA(control, GWLP_USERDATA, 0);
    System::DestroyWindow(control);
  }
  label.Native = nullptr;
}

void UpdateLabel(TLabel& label) {
  auto* control = static_cast<HWND>(label.Native);
  if (control == nullptr) return;
  System::SetWindowTextA(control, label.Caption().c_str());
  PlaceLabel(label);
  // Once the new text is in place: screen readers read it on this event.
  System::NotifyWinEvent(kLiveRegionChanged, control, OBJID_CLIENT, CHILDID_SELF);
}

void StartTimer(TTimer& timer) {
  auto* window = static_cast<HWND>(timer.Owner.Native);
  if (System::SetTimer(window, reinterpret_cast<UINT_PTR>(&timer), timer.Interval(), nullptr) == 0)
    throw Exception("Not enough timers available");
  LiveTimers.push_back(&timer);
}

void StopTimer(TTimer& timer) {
  System::KillTimer(static_cast<HWND>(timer.Owner.Native), reinterpret_cast<UINT_PTR>(&timer));
  LiveTimers.erase(std::remove(LiveTimers.begin(), LiveTimers.end(), &timer), LiveTimers.end());
}

void SetApplicationTitle(const char* title) { System::SetWindowTextA(ApplicationWindow(), title); }

void RunMessageLoop(TForm& mainForm) {
  auto* window = static_cast<HWND>(mainForm.Native);
  // The form first: its taskbar button (the application window) follows a moment later, and
  // the window the user waits for is on the screen without waiting for it.
  System::ShowWindow(window, SW_SHOWNORMAL);
  System::ShowWindow(AppWindow, SW_SHOWNOACTIVATE);
  System::UpdateWindow(window);
  MSG message;
  for (;;) {
    const BOOL got = System::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return;  // WM_QUIT: the main form was closed
    // -1: the loop cannot go on. Not a close: the entry shows why and ends with its failure code.
    if (got == -1) ThrowLastError("GetMessage");
    System::TranslateMessage(&message);
    System::DispatchMessageA(&message);
  }
}

}  // namespace Backend
