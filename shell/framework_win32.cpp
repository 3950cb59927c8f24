// The Win32 back end of the window framework. Two windows: a hidden-in-plain-sight application
// window that owns the main form and carries the application title on the taskbar button, and the
// form itself, whose caption never changes. Labels are standard static controls, timers are
// window timers (the system merges ticks that fall due while one runs).
//
// The program declares itself aware of each monitor's resolution: a form is laid out at the
// resolution of the monitor it is on and again whenever the system says it has changed. The
// functions that tell a window's resolution are newer than the oldest Windows the program runs on,
// so they are looked up at run time through one table (late_bound_win32.h), with the monitor's or
// the system's one resolution as the fall-back; every library comes from the system folder. A
// label is a polite live region for screen readers, which announce its new text when the status
// changes.
#include <windows.h>
// After windows.h: the accessibility headers build on its types.
#include <oleacc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "shell/framework.h"
#include "shell/framework_backend.h"
#include "shell/late_bound.h"
#include "shell/late_bound_win32.h"

namespace {

constexpr char kApplicationClass[] = "TParkanchorApplication";
constexpr char kFormClass[] = "TParkanchorForm";
constexpr int kMainIconId = 1;
constexpr char kFontProperty[] = "ParkanchorFont";
constexpr char kDpiProperty[] = "ParkanchorDpi";    // the resolution the form is laid out at
constexpr char kLiveProperty[] = "ParkanchorLive";  // set once the form's labels are live regions
// Posted when a form is first shown: its labels are made live regions once it is on screen, so
// that loading the accessibility service (COM) does not delay the window's first appearance.
constexpr UINT kMarkLiveRegions = WM_APP + 1;

// Dynamic annotation of a window's accessible properties, and the live-setting property that
// makes a control a live region; the numbers are the system's published identifiers.
constexpr CLSID kAccPropServicesClass = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kAccPropServicesInterface = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kLiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kLivePolite = 1;
// Windows 8's event for a live region's new text; the Windows 7 declarations do not have it, and
// raised on Windows 7 it reaches nobody.
constexpr DWORD kLiveRegionChanged = 0x8019;
// GetDpiForMonitor's kind of resolution: the one the user chose for the monitor.
constexpr int kEffectiveDpi = 0;

HWND AppWindow = nullptr;
HWND MainFormWindow = nullptr;
ATOM FormClass = 0;
HHOOK ForeignTimerHook = nullptr;
std::vector<TTimer*> LiveTimers;  // WM_TIMER's id is the TTimer; only these are trusted

// --- The functions of newer systems -------------------------------------------------------------

// Each row's place in the table.
enum class LateId {
#define PARKANCHOR_LATE_ID(library, name, since, type) name,
  PARKANCHOR_LATE_BOUND(PARKANCHOR_LATE_ID)
#undef PARKANCHOR_LATE_ID
};
constexpr LateBound::Entry kLateBound[] = {
#define PARKANCHOR_LATE_ENTRY(library, name, since, type) {#library ".dll", #name, since},
    PARKANCHOR_LATE_BOUND(PARKANCHOR_LATE_ENTRY)
#undef PARKANCHOR_LATE_ENTRY
};
constexpr std::size_t kLateCount = std::size(kLateBound);

// What the resolver answered, each function asked for when first needed (so a start that needs
// no accessibility service loads no COM before the window is on screen) and forgotten when the
// resolver is replaced.
struct LateState {
  LateBound::Resolver Resolver = &LateBound::LoadAndFind;
  std::array<void*, kLateCount> Found{};
  std::array<bool, kLateCount> Asked{};
  bool ServicesTried = false;
  IAccPropServices* Services = nullptr;
};
LateState Late;

void* LateFunction(LateId id) {
  const auto i = static_cast<std::size_t>(id);
  if (!Late.Asked[i]) {
    Late.Found[i] = Late.Resolver(kLateBound[i].Library, kLateBound[i].Name);
    Late.Asked[i] = true;
  }
  return Late.Found[i];
}

// The typed slots: System::GetDpiForWindow() is the function, or nullptr where it is missing.
namespace System {
// The system hands every export out under one type; the row gives each its own.
#define PARKANCHOR_LATE_SLOT(library, name, since, type) \
  std::type_identity_t<type> name() { return reinterpret_cast<type>(LateFunction(LateId::name)); }
PARKANCHOR_LATE_BOUND(PARKANCHOR_LATE_SLOT)
#undef PARKANCHOR_LATE_SLOT
}  // namespace System

// LoadLibraryEx's flag for the system folder alone; the Windows 7 declarations lack it.
constexpr DWORD kSearchSystemFolder = 0x00000800;

// The system folder's copy of a library. Where the loader does not know the flag (a Windows 7
// without its loader update refuses it as an invalid parameter), by the folder's full path, with
// the library's own dependencies searched from there too.
HMODULE LoadFromSystemFolder(const char* library) {
  HMODULE module = LoadLibraryExA(library, nullptr, kSearchSystemFolder);
  if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  char path[MAX_PATH];
  const UINT folder = GetSystemDirectoryA(path, MAX_PATH);
  const std::size_t name = std::strlen(library);
  if (folder == 0 || folder + 1 + name >= MAX_PATH) return nullptr;
  path[folder] = '\\';
  std::memcpy(path + folder + 1, library, name + 1);
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The system's pixels per inch, which every window has where per-monitor resolution is unknown.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The pixels per inch of the monitor the window is on: the window's own where the system tells
// it, else its monitor's (Windows 8.1), else the system's one resolution (Windows 7).
int WindowDpi(HWND window) {
  if (const auto forWindow = System::GetDpiForWindow()) {
    const UINT dpi = forWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  if (const auto forMonitor = System::GetDpiForMonitor()) {
    UINT dpiX = 0;
    UINT dpiY = 0;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (SUCCEEDED(forMonitor(monitor, kEffectiveDpi, &dpiX, &dpiY)) && dpiY > 0)
      return static_cast<int>(dpiY);
  }
  return SystemDpi();
}

// The frame around a client rectangle, at a resolution (caption and borders grow with it). Where
// the frame cannot be asked for at a resolution, the system draws it at its own.
void AdjustFrame(RECT& rect, DWORD style, DWORD exStyle, int dpi) {
  const auto adjust = System::AdjustWindowRectExForDpi();
  if (adjust == nullptr || !adjust(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

int Scale(int designPixels, int toDpi, int fromDpi) { return MulDiv(designPixels, toDpi, fromDpi); }

// The resolution the form is laid out at, kept on its window.
int FormDpi(HWND window) {
  const auto dpi = reinterpret_cast<INT_PTR>(GetPropA(window, kDpiProperty));
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

// A message box in the look of today's Windows (the common controls' sixth version), named by the
// program's second manifest and made active around the box alone: as the first manifest's
// dependency it would load the common controls into every start. Where the context cannot be
// made (a program without that manifest), the box still shows, in the older look.
constexpr int kControlsManifestId = 2;

int StyledMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  static const HANDLE controls = [] {
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.hModule = GetModuleHandleA(nullptr);
    request.lpResourceName = MAKEINTRESOURCEA(kControlsManifestId);
    return CreateActCtxA(&request);
  }();
  ULONG_PTR cookie = 0;
  const bool active = controls != INVALID_HANDLE_VALUE && ActivateActCtx(controls, &cookie);
  const int answer = MessageBoxA(owner, text, caption, type);
  if (active) DeactivateActCtx(0, cookie);
  return answer;
}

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
    StyledMessageBox(nullptr, UnknownErrorText, "Parkanchor", MB_OK | MB_ICONSTOP);
  }
  return 0;
}

// Sees every message this thread takes from its queue, whichever loop takes it (ours, a message
// box's). A timer message that names a callback was posted by someone else, since no timer on
// this thread has one; the system's dispatch would call through that address, which another
// program chose (Windows checks it; Wine calls it). That holds whatever window it names: ours,
// one the system made on this thread (the input method's), or none (posted to the thread). It
// is turned into nothing.
LRESULT CALLBACK DropForeignTimerCallbacks(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (message->message == WM_TIMER && message->lParam != 0) message->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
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

void ApplyDpi(HWND window, const TFormDescription& d, int dpi);
void MarkLiveRegion(HWND control);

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
      RemovePropA(window, kDpiProperty);
      RemovePropA(window, kLiveProperty);
      break;
    // Shown for the first time: its labels become live regions once it is on the screen.
    case WM_SHOWWINDOW:
      if (wParam != FALSE && GetPropA(window, kLiveProperty) == nullptr)
        PostMessageA(window, kMarkLiveRegions, 0, 0);
      break;
    case kMarkLiveRegions:
      return Guarded([window] {
        if (GetPropA(window, kLiveProperty) != nullptr) return LRESULT{0};
        SetPropA(window, kLiveProperty, reinterpret_cast<HANDLE>(1));
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT))
          if (GetWindowLongPtrA(child, GWLP_USERDATA) != 0) MarkLiveRegion(child);
        return LRESULT{0};
      });
    // Moved to a monitor of another resolution, or the monitor's scale changed: the rectangle
    // the system suggests, and the contents laid out anew at the new resolution.
    case WM_DPICHANGED:
      return Guarded([form, window, wParam, lParam] {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (form != nullptr) ApplyDpi(window, form->Description, HIWORD(wParam));
        return LRESULT{0};
      });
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
  // The caption's and the taskbar's small icon, taken from the resource's own small size. Left
  // out, each class registration makes one by reading the resource again: about 2 ms each under
  // Wine, on the way to the first window.
  auto* smallIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kMainIconId),
                                                  IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), LR_SHARED));

  WNDCLASSEXA app{};
  app.cbSize = sizeof app;
  app.lpfnWndProc = ApplicationProc;
  app.hInstance = instance;
  app.hIcon = icon;
  app.hIconSm = smallIcon;
  app.lpszClassName = kApplicationClass;
  if (RegisterClassExA(&app) == 0) ThrowLastError("RegisterClass");

  WNDCLASSEXA form = app;
  form.lpfnWndProc = FormProc;
  form.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  FormClass = RegisterClassExA(&form);
  if (FormClass == 0) ThrowLastError("RegisterClass");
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
  ForeignTimerHook =
      SetWindowsHookExA(WH_GETMESSAGE, DropForeignTimerCallbacks, nullptr, GetCurrentThreadId());
  if (ForeignTimerHook == nullptr) ThrowLastError("SetWindowsHookEx");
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

// The form's face at a resolution. A bitmap face (the design's "MS Sans Serif" is one)
// comes in a few sizes only: when the nearest one is more than a tenth off the scaled height, the
// mapper hands out a much smaller size, or under Wine stretches one in height alone, and the text
// looks squeezed. Then an outline face of the same kind takes its place, so the text keeps its
// proportions at any resolution. At the design's resolution the design's size exists, so the text
// is drawn as designed.
HFONT CreateFormFont(const TFormDescription& d, int dpi) {
  static constexpr const char* kOutlineFaces[] = {"Microsoft Sans Serif", "Tahoma"};
  const int height = Scale(d.FontHeight < 0 ? -d.FontHeight : d.FontHeight, dpi, d.PixelsPerInch);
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

// Puts the label's control at its place for the form's resolution and sizes it to its text in
// the font the control draws with. The control does not wrap, so the text stays on one line.
void PlaceLabel(TLabel& label) {
  auto* control = static_cast<HWND>(label.Native);
  const int dpi = FormDpi(GetParent(control));
  const int designDpi = label.Owner.Description.PixelsPerInch;
  HDC dc = GetDC(control);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  const std::string& text = label.Caption();
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  SetWindowPos(control, nullptr, Scale(label.Left, dpi, designDpi),
               Scale(label.Top, dpi, designDpi), size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(control, nullptr, TRUE);
}

// Lays the form's contents out at a resolution: a font made for it, handed to the form and its
// labels before the old one is freed, and each label moved and sized anew.
void ApplyDpi(HWND window, const TFormDescription& d, int dpi) {
  SetPropA(window, kDpiProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dpi)));
  HFONT font = CreateFormFont(d, dpi);
  const auto old = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  if (font != nullptr) SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    auto* label = reinterpret_cast<TLabel*>(GetWindowLongPtrA(child, GWLP_USERDATA));
    if (label == nullptr) continue;
    if (font != nullptr) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    PlaceLabel(*label);
  }
  if (font != nullptr && old != nullptr) DeleteObject(old);
  InvalidateRect(window, nullptr, TRUE);
}

// Where the form goes and how large its window is at a resolution: the design's client size
// scaled, with the frame around it, centred on the screen when the design says so.
RECT FormRect(const TFormDescription& d, DWORD style, DWORD exStyle, int dpi) {
  RECT frame{0, 0, Scale(d.ClientWidth, dpi, d.PixelsPerInch),
             Scale(d.ClientHeight, dpi, d.PixelsPerInch)};
  AdjustFrame(frame, style, exStyle, dpi);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  int x = d.Left;
  int y = d.Top;
  if (d.Centred) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  }
  return RECT{x, y, x + width, y + height};
}

// The live-region annotation service, made on first need. nullptr where COM or the service is
// missing: the label is then still read on demand, only not announced by itself.
IAccPropServices* AnnotationServices() {
  if (Late.ServicesTried) return Late.Services;
  Late.ServicesTried = true;
  const auto initialize = System::CoInitializeEx();
  const auto create = System::CoCreateInstance();
  if (initialize == nullptr || create == nullptr) return nullptr;
  initialize(nullptr, COINIT_APARTMENTTHREADED);  // one made before ours serves too
  void* found = nullptr;
  if (FAILED(create(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER, kAccPropServicesInterface,
                    &found)))
    found = nullptr;
  Late.Services = static_cast<IAccPropServices*>(found);
  return Late.Services;
}

// Marks the control a polite live region: screen readers announce its changes when the user is
// not busy, without moving the focus. Where the system does not know the property, nothing
// changes.
void MarkLiveRegion(HWND control) {
  IAccPropServices* services = AnnotationServices();
  if (services == nullptr) return;
  VARIANT polite{};
  polite.vt = VT_I4;
  polite.lVal = kLivePolite;
  services->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                        kLiveSettingProperty, polite);
}

// The annotation lives outside the control; it goes before the control does. A control never
// marked (its form never shown) has none, and the service is not made for it.
void UnmarkLiveRegion(HWND control) {
  if (GetPropA(GetParent(control), kLiveProperty) == nullptr) return;
  IAccPropServices* services = AnnotationServices();
  if (services == nullptr) return;
  MSAAPROPID properties[] = {kLiveSettingProperty};
  services->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, properties, 1);
}

}  // namespace

namespace LateBound {

std::span<const Entry> Entries() { return kLateBound; }

void* LoadAndFind(const char* library, const char* name) {
  HMODULE module = LoadFromSystemFolder(library);
  return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

void SearchSystemFolderOnly() {
  if (const auto limit = System::SetDefaultDllDirectories()) limit(kSearchSystemFolder);
}

Resolver SetResolver(Resolver resolver) {
  const Resolver previous = Late.Resolver;
  if (Late.Services != nullptr) Late.Services->Release();
  Late = LateState{};
  Late.Resolver = resolver != nullptr ? resolver : &LoadAndFind;
  return previous;
}

}  // namespace LateBound

namespace Backend {

void CreateFormWindow(TForm& form) {
  const TFormDescription& d = form.Description;
  HWND owner = ApplicationWindow();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // The fixed single frame: a caption with the program's icon, no sizing border. (A dialog frame,
  // WS_EX_DLGMODALFRAME, would draw no icon.)
  const DWORD exStyle = 0;
  const int systemDpi = SystemDpi();
  RECT rect = FormRect(d, style, exStyle, systemDpi);
  HWND window = CreateWindowExA(exStyle, kFormClass, d.Caption, style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, owner, nullptr,
                                GetModuleHandleA(nullptr), &form);
  if (window == nullptr) ThrowLastError("CreateWindowEx (form)");
  form.Native = window;
  if (MainFormWindow == nullptr) MainFormWindow = window;
  // Laid out at the resolution of the monitor it has appeared on, which need not be the system's.
  const int dpi = WindowDpi(window);
  if (dpi != systemDpi) {
    rect = FormRect(d, style, exStyle, dpi);
    SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetPropA(window, kDpiProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dpi)));
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(CreateFormFont(d, dpi)), FALSE);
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
      UnhookWindowsHookEx(ForeignTimerHook);
      ForeignTimerHook = nullptr;
    }
  }
  form.Native = nullptr;
}

void CreateLabel(TLabel& label) {
  auto* parent = static_cast<HWND>(label.Owner.Native);
  // No word wrap: a measure one pixel short of the control's own drawing must not push the last
  // word onto a second, hidden line.
  HWND control = CreateWindowExA(0, "STATIC", label.Caption().c_str(),
                                 WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0, 0,
                                 0, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (control == nullptr) ThrowLastError("CreateWindowEx (label)");
  label.Native = control;
  SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&label));
  SendMessageA(control, WM_SETFONT, SendMessageA(parent, WM_GETFONT, 0, 0), FALSE);
  PlaceLabel(label);
  // On a form already on the screen at once; otherwise when the form is first shown.
  if (GetPropA(parent, kLiveProperty) != nullptr) MarkLiveRegion(control);
}

void DestroyLabel(TLabel& label) {
  auto* control = static_cast<HWND>(label.Native);
  if (control != nullptr) {
    UnmarkLiveRegion(control);
    SetWindowLongPtrA(control, GWLP_USERDATA, 0);
    DestroyWindow(control);
  }
  label.Native = nullptr;
}

void UpdateLabel(TLabel& label) {
  auto* control = static_cast<HWND>(label.Native);
  if (control == nullptr) return;
  SetWindowTextA(control, label.Caption().c_str());
  PlaceLabel(label);
  // Once the new text is in place: screen readers read it on this event.
  NotifyWinEvent(kLiveRegionChanged, control, OBJID_CLIENT, CHILDID_SELF);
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
  // The form first: its taskbar button (the application window) follows a moment later, and
  // the window the user waits for is on the screen without waiting for it.
  ShowWindow(window, SW_SHOWNORMAL);
  ShowWindow(AppWindow, SW_SHOWNOACTIVATE);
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
  StyledMessageBox(owner, message, caption, MB_OK | MB_ICONSTOP | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace Backend
