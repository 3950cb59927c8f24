// planted.dll: a stranger's library, copied under the names of the system's libraries into the
// folders a downloaded program starts from. Loaded into a process, it leaves a mark beside itself
// (its own path with ".loaded" added), so the test sees which copy was taken, if any. It exports
// the functions the program looks up at run time, so a copy is taken as readily as the real one
// would be (planted.def); each answers as a failure, so a program that took one still runs on its
// fall-backs. Probe is for rundll32, with which the test sees that a loaded copy leaves its mark.
#include <windows.h>

namespace {

void LeaveMark(HMODULE self) {
  char path[MAX_PATH + 8];
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  lstrcpyA(path + length, ".loaded");
  HANDLE mark = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) LeaveMark(self);
  return TRUE;
}

void CALLBACK Probe(HWND, HINSTANCE, LPSTR, int) {}

// Under the names of the functions the program looks up (planted.def): each a failure.
UINT_PTR WINAPI AnswerZero() { return 0; }  // no resolution, no frame, not restricted
HRESULT WINAPI AnswerFailure() { return E_FAIL; }

}  // extern "C"
