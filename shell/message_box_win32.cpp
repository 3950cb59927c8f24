// The message boxes of the Win32 window layer: a stop box for whatever the program shows the user
// (ShowErrorBox), drawn in the look of today's Windows (the common controls' sixth version). That
// look is named by the program's second manifest and made active around the box alone: as the
// first manifest's dependency it would load the common controls into every start. Where the
// context cannot be made (a program without that manifest), the box still shows, in the older
// look.
#include <windows.h>
// After windows.h: the table's late rows use the accessibility headers' types.
#include <oleacc.h>

#include "shell/framework_backend.h"
#include "shell/system_calls_win32.h"
#include "shell/window_layer_win32.h"

namespace WindowLayer {

namespace {
constexpr int kControlsManifestId = 2;
}  // namespace

int StyledMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  static const HANDLE controls = [] {
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.hModule = System::GetModuleHandleA(nullptr);
    request.lpResourceName = MAKEINTRESOURCEA(kControlsManifestId);
    return System::CreateActCtxA(&request);
  }();
  ULONG_PTR cookie = 0;
  const bool active = controls != INVALID_HANDLE_VALUE && System::ActivateActCtx(controls, &cookie);
  const int answer = System::MessageBoxA(owner, text, caption, type);
  if (active) System::DeactivateActCtx(0, cookie);
  return answer;
}

}  // namespace WindowLayer

namespace Backend {

// Owned by the main form while it is on the screen; before it is (a start that failed) or after,
// the box stands alone and keeps the program's other windows from being used meanwhile.
void ShowErrorBox(const char* message, const char* caption) {
  using WindowLayer::MainFormWindow;
  HWND owner = MainFormWindow != nullptr && System::IsWindowVisible(MainFormWindow) ? MainFormWindow
                                                                                    : nullptr;
  WindowLayer::StyledMessageBox(owner, message, caption,
                                MB_OK | MB_ICONSTOP | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace Backend
