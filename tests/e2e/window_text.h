// What the Win32 test tools read of another window: its text and its class, as strings (cut at
// their buffers' sizes, which no text or class these tools look for comes near).
#pragma once

#include <windows.h>

#include <string>

inline std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

inline std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}
