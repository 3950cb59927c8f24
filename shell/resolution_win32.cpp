// Resolution and font fitting for the Win32 window layer. The program declares itself aware of
// each monitor's resolution: a form is laid out at the resolution of the monitor it is on and again
// whenever the system says it has changed. The functions that tell a window's resolution are newer
// than the oldest Windows the program runs on, so they come from the late rows of the table
// (system_calls_win32.h), with the monitor's or the system's one resolution as the fall-back.
#include <windows.h>
// After windows.h: the table's late rows use the accessibility headers' types.
#include <oleacc.h>

#include <cstdlib>
#include <string>

#include "shell/framework.h"
#include "shell/system_calls_win32.h"
#include "shell/window_layer_win32.h"

namespace WindowLayer {

namespace {

// GetDpiForMonitor's kind of resolution: the one the user chose for the monitor.
constexpr int kEffectiveDpi = 0;

// The frame around a client rectangle, at a resolution (caption and borders grow with it). Where
// the frame cannot be asked for at a resolution, the system draws it at its own.
void AdjustFrame(RECT& rect, DWORD style, DWORD exStyle, int dpi) {
  const auto adjust = System::AdjustWindowRectExForDpi();
  if (adjust == nullptr || !adjust(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    System::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

int Scale(int designPixels, int toDpi, int fromDpi) {
  return System::MulDiv(designPixels, toDpi, fromDpi);
}

// The resolution the form is laid out at, kept on its window.
int FormDpi(HWND window) {
  const auto dpi = reinterpret_cast<INT_PTR>(System::GetPropA(window, kDpiProperty));
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

// What the font mapper made of a request: the face it chose and its character height (cell
// height less internal leading) in pixels.
struct RealisedFont {
  char Face[LF_FACESIZE];
  int CharacterHeight;
};

RealisedFont Realise(HFONT font) {
  RealisedFont realised{};
  HDC screen = System::GetDC(nullptr);
  HGDIOBJ old = System::SelectObject(screen, font);
  System::GetTextFaceA(screen, static_cast<int>(sizeof realised.Face), realised.Face);
  TEXTMETRICA metrics{};
  if (System::GetTextMetricsA(screen, &metrics)) {
    realised.CharacterHeight = metrics.tmHeight - metrics.tmInternalLeading;
  }
  System::SelectObject(screen, old);
  System::ReleaseDC(nullptr, screen);
  return realised;
}

HFONT CreateFace(const char* face, int characterHeight) {
  return System::CreateFontA(-characterHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

// The system's pixels per inch, which every window has where per-monitor resolution is unknown.
int SystemDpi() {
  HDC screen = System::GetDC(nullptr);
  const int dpi = screen != nullptr ? System::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) System::ReleaseDC(nullptr, screen);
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
    HMONITOR monitor = System::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (SUCCEEDED(forMonitor(monitor, kEffectiveDpi, &dpiX, &dpiY)) && dpiY > 0)
      return static_cast<int>(dpiY);
  }
  return SystemDpi();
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
    if (System::lstrcmpiA(Realise(outline).Face, face) == 0) {
      System::DeleteObject(font);
      return outline;
    }
    System::DeleteObject(outline);
  }
  return font;
}

// Puts the label's control at its place for the form's resolution and sizes it to its text in
// the font the control draws with. The control does not wrap, so the text stays on one line.
void PlaceLabel(TLabel& label) {
  auto* control = static_cast<HWND>(label.Native);
  const int dpi = FormDpi(System::GetParent(control));
  const int designDpi = label.Owner.Description.PixelsPerInch;
  HDC dc = System::GetDC(control);
  auto font = reinterpret_cast<HFONT>(System::SendMessageA(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = System::SelectObject(dc, font);
  SIZE size{};
  const std::string& text = label.Caption();
  System::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  System::SelectObject(dc, old);
  System::ReleaseDC(control, dc);
  System::SetWindowPos(control, nullptr, Scale(label.Left, dpi, designDpi),
                       Scale(label.Top, dpi, designDpi), size.cx, size.cy,
                       SWP_NOZORDER | SWP_NOACTIVATE);
  System::InvalidateRect(control, nullptr, TRUE);
}

// Lays the form's contents out at a resolution: a font made for it, handed to the form and its
// labels before the old one is freed, and each label moved and sized anew. Without a new font
// (refused) the old one stays.
void ApplyDpi(HWND window, const TFormDescription& d, int dpi) {
  System::SetPropA(window, kDpiProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dpi)));
  HFONT font = CreateFormFont(d, dpi);
  const HFONT old = font != nullptr ? ReplaceFormFont(window, font) : nullptr;
  for (HWND child = System::GetWindow(window, GW_CHILD); child != nullptr;
       child = System::GetWindow(child, GW_HWNDNEXT)) {
    auto* label = reinterpret_cast<TLabel*>(System::GetWindowLongPtrA(child, GWLP_USERDATA));
    if (label == nullptr) continue;
    if (font != nullptr)
      System::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    PlaceLabel(*label);
  }
  if (old != nullptr) System::DeleteObject(old);
  System::InvalidateRect(window, nullptr, TRUE);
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
    x = (System::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (System::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  }
  return RECT{x, y, x + width, y + height};
}

}  // namespace WindowLayer
