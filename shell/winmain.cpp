// The Windows entry: no console, no arguments used.
#include <windows.h>

#include "shell/form1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunParkanchor(); }
