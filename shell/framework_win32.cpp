// The Win32 back end of the window framework. Two windows: a hidden-in-plain-sight application
// window that owns the main form and carries the application title on the taskbar button, and the
// form itself, whose caption never changes. Labels are standard static controls, timers are
// window timers (the system merges ticks that fall due while one runs).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "shell/framework.h"
#include "shell/framework_backend.h"

namespace {

constexpr char kApplicationClass[] = "TParkanchorApplication";
constexpr char kFormClass[] = "TParkanchorForm";
constexpr int kMainIconId = 1;
constexpr char kFontProperty[] = "ParkanchorFont";

HWND AppWindow = nullptr;
HWND MainFormWindow = nullptr;
std::vector<TTimer*> LiveTimers;  // WM_TIMER's id is the TTimer; only these are trusted

// The screen's pixels per inch; the design-time sizes hold at 96.
int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int Scale(int designPixels, int fromDpi) { return MulDiv(designPixels, ScreenDpi(), fromDpi); }

[[noreturn]] void ThrowLastError(const char* what) {
  const DWORD error = GetLastError();
  char text[160];
  wsprintfA(text, "%s failed (error %lu)", what, static_cast<unsigned long>(error));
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
    MessageBoxA(nullptr, UnknownErrorText, "Parkanchor", MB_OK | MB_ICONSTOP);
  }
  return 0;
}

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Activating the taskbar button hands the focus to the form it stands for.
    case WM_SETFOCUS:
      if (MainFormWindow != nullptr && IsWindowVisible(MainFormWindow)) SetFocus(MainFormWindow);
      return 0;
    // Closing from the taskbar closes the main form, with its close handler.
    case WM_CLOSE:
      if (MainFormWindow != nullptr) PostMessageA(MainFormWindow, WM_CLOSE, 0, 0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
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
          ShowWindow(window, SW_HIDE);
          if (window == MainFormWindow) PostQuitMessage(0);
        }
        return LRESULT{0};
      });
    // A plain window keeps no font: the form holds the one its controls are given.
    case WM_SETFONT:
      SetPropA(window, kFontProperty, reinterpret_cast<HANDLE>(wParam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropA(window, kFontProperty));
    case WM_NCDESTROY:
      RemovePropA(window, kFontProperty);
      break;
    // Minimising the main form minimises the application, so the taskbar button stays the one
    // way back, as with an unowned window.
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MINIMIZE && window == MainFormWindow && AppWindow != nullptr) {
        ShowWindow(AppWindow, SW_MINIMIZE);
        return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(kMainIconId));
  if (icon == nullptr) icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION

  WNDCLASSA app{};
  app.lpfnWndProc = ApplicationProc;
  app.hInstance = instance;
  app.hIcon = icon;
  app.lpszClassName = kApplicationClass;
  if (RegisterClassA(&app) == 0) ThrowLastError("RegisterClass");

  WNDCLASSA form{};
  form.lpfnWndProc = FormProc;
  form.hInstance = instance;
  form.hIcon = icon;
  form.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  if (RegisterClassA(&form) == 0) ThrowLastError("RegisterClass");
  registered = true;
}

// Created on first need: the title is set before any form exists.
HWND ApplicationWindow() {
  if (AppWindow != nullptr) return AppWindow;
  RegisterClasses();
  // Zero-sized in the screen's centre: it exists for its taskbar button and as the forms' owner.
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
  AppWindow = CreateWindowExA(0, kApplicationClass, "",
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              x, y, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (AppWindow == nullptr) ThrowLastError("CreateWindowEx (application)");
  return AppWindow;
}

// What the font mapper made of a request: the face it chose and its character height (cell
// height less internal leading) in pixels.
struct RealisedFont {
  char Face[LF_FACESIZE];
  int CharacterHeight;
};

RealisedFont Realise(HFONT font) {
  RealisedFont realised{};
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  GetTextFaceA(screen, sizeof realised.Face, realised.Face);
  TEXTMETRICA metrics{};
  if (GetTextMetricsA(screen, &metrics)) {
    realised.CharacterHeight = metrics.tmHeight - metrics.tmInternalLeading;
  }
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return realised;
}

HFONT CreateFace(const char* face, int characterHeight) {
  return CreateFontA(-characterHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

// The form's face at the screen's resolution. A bitmap face (the design's "MS Sans Serif" is one)
// comes in a few sizes only: when the nearest one is more than a tenth off the scaled height, the
// mapper hands out a much smaller size, or under Wine stretches one in height alone, and the text
// looks squeezed. Then an outline face of the same kind takes its place, so the text keeps its
// proportions at any resolution. At the design's resolution the design's size exists, so the text
// is drawn as designed.
HFONT CreateFormFont(const TFormDescription& d) {
  static constexpr const char* kOutlineFaces[] = {"Microsoft Sans Serif", "Tahoma"};
  const int height = Scale(d.FontHeight < 0 ? -d.FontHeight : d.FontHeight, d.PixelsPerInch);
  HFONT font = CreateFace(d.FontName, height);
  if (font == nullptr || std::abs(Realise(font).CharacterHeight - height) * 10 <= height)
    return font;
  for (const char* face : kOutlineFaces) {
    HFONT outline = CreateFace(face, height);
    if (outline == nullptr) continue;
    // A face the system lacks is answered with a stand-in of other proportions: not taken.
    if (lstrcmpiA(Realise(outline).Face, face) == 0) {
      DeleteObject(font);
      return outline;
    }
    DeleteObject(outline);
  }
  return font;
}

// Sizes the label's control to its text in the form's font.
void FitLabel(TLabel& label) {
  auto* control = static_cast<HWND>(label.Native);
  HDC dc = GetDC(control);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  const std::string& text = label.Caption();
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  SetWindowPos(control, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(control, nullptr, TRUE);
}

}  // namespace

namespace Backend {

void CreateFormWindow(TForm& form) {
  const TFormDescription& d = form.Description;
  HWND owner = ApplicationWindow();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // The fixed single frame: a caption with the program's icon, no sizing border. (A dialog frame,
  // WS_EX_DLGMODALFRAME, would draw no icon.)
  const DWORD exStyle = 0;
  RECT frame{0, 0, Scale(d.ClientWidth, d.PixelsPerInch), Scale(d.ClientHeight, d.PixelsPerInch)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  int x = d.Left;
  int y = d.Top;
  if (d.Centred) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  }
  HWND window = CreateWindowExA(exStyle, kFormClass, d.Caption, style, x, y, width, height, owner,
                                nullptr, GetModuleHandleA(nullptr), &form);
  if (window == nullptr) ThrowLastError("CreateWindowEx (form)");
  form.Native = window;
  if (MainFormWindow == nullptr) MainFormWindow = window;
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(CreateFormFont(d)), FALSE);
}

void DestroyFormWindow(TForm& form) {
  auto* window = static_cast<HWND>(form.Native);
  if (window == nullptr) return;
  auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  DestroyWindow(window);
  if (font != nullptr) DeleteObject(font);
  if (window == MainFormWindow) {
    MainFormWindow = nullptr;
    if (AppWindow != nullptr) {
      DestroyWindow(AppWindow);
      AppWindow = nullptr;
    }
  }
  form.Native = nullptr;
}

void CreateLabel(TLabel& label) {
  auto* parent = static_cast<HWND>(label.Owner.Native);
  const int dpi = label.Owner.Description.PixelsPerInch;
  HWND control = CreateWindowExA(0, "STATIC", label.Caption().c_str(),
                                 WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                 Scale(label.Left, dpi), Scale(label.Top, dpi), 0, 0, parent,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
  if (control == nullptr) ThrowLastError("CreateWindowEx (label)");
  label.Native = control;
  SendMessageA(control, WM_SETFONT, SendMessageA(parent, WM_GETFONT, 0, 0), FALSE);
  FitLabel(label);
}

void DestroyLabel(TLabel& label) {
  if (label.Native != nullptr) DestroyWindow(static_cast<HWND>(label.Native));
  label.Native = nullptr;
}

void UpdateLabel(TLabel& label) {
  auto* control = static_cast<HWND>(label.Native);
  if (control == nullptr) return;
  SetWindowTextA(control, label.Caption().c_str());
  FitLabel(label);
}

void StartTimer(TTimer& timer) {
  auto* window = static_cast<HWND>(timer.Owner.Native);
  if (SetTimer(window, reinterpret_cast<UINT_PTR>(&timer), timer.Interval(), nullptr) == 0)
    throw Exception("Not enough timers available");
  LiveTimers.push_back(&timer);
}

void StopTimer(TTimer& timer) {
  KillTimer(static_cast<HWND>(timer.Owner.Native), reinterpret_cast<UINT_PTR>(&timer));
  LiveTimers.erase(std::remove(LiveTimers.begin(), LiveTimers.end(), &timer), LiveTimers.end());
}

void SetApplicationTitle(const char* title) { SetWindowTextA(ApplicationWindow(), title); }

void RunMessageLoop(TForm& mainForm) {
  auto* window = static_cast<HWND>(mainForm.Native);
  ShowWindow(AppWindow, SW_SHOWNOACTIVATE);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void ShowErrorBox(const char* message, const char* caption) {
  HWND owner =
      MainFormWindow != nullptr && IsWindowVisible(MainFormWindow) ? MainFormWindow : nullptr;
  MessageBoxA(owner, message, caption, MB_OK | MB_ICONSTOP | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace Backend
