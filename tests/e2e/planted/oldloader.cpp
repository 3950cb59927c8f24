// oldloader: parkanchor.exe's own start-up on a system whose loader cannot be told to search the
// system folder only (Windows 7 without its loader update, where SetDefaultDllDirectories is
// missing). It is linked from the program's own WinMain and library; the linker hands the entry
// to OldLoaderEntry below (--wrap=WinMain), which puts in a resolver that answers "not found" for
// that one function, the others found as the program finds them, and then runs the real WinMain.
// The program must start, carry on without the limit and work as ever.
//
// Exit code: the program's own, when its start-up asked for the function; 3 when it never asked
// (the start-up no longer limits the search, so this run shows nothing). Prints "asked=<n>" when
// the program ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "shell/system_calls.h"

extern "C" int WINAPI __real_WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

int Asked = 0;  // how often the start-up looked for the function this system lacks

void* WithoutSearchLimit(const char* library, const char* name) {
  if (std::strcmp(name, "SetDefaultDllDirectories") == 0) {
    ++Asked;
    return nullptr;
  }
  return SystemCalls::Default(library, name);
}

}  // namespace

extern "C" int WINAPI __wrap_WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command,
                                     int show) {
  SystemCalls::SetResolver(&WithoutSearchLimit);
  const int code = __real_WinMain(instance, previous, command, show);
  std::printf("asked=%d\n", Asked);
  std::fflush(stdout);
  return Asked > 0 ? code : 3;
}
