// The Windows entry: no console, no arguments used. Before anything else, the libraries the process
// loads from now on come from the system folder only, never from the exe's folder or the current
// one (a downloaded program sits beside whatever else was downloaded).
#include <windows.h>

#include "shell/form1.h"
#include "shell/system_calls.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  SystemCalls::SearchSystemFolderOnly();
  return RunParkanchor();
}
