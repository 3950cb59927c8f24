// The Win32 pass-through behind the link: one call per method, nothing added.
#include <windows.h>

#include "link/link_services.h"

namespace {
class Win32LinkServices final : public LinkServices {
 public:
  WindowHandle FindWindowByClass(const char* className) override {
    return FindWindowExA(nullptr, nullptr, className, nullptr);
  }
  std::uint32_t RegisterMessage(const char* name) override { return RegisterWindowMessageA(name); }
  std::uint32_t ProcessId() override { return GetCurrentProcessId(); }
  // Global atoms are reference-counted and outlive the process, so each successful add needs its
  // own DeleteAtom.
  AtomValue AddAtom(const char* name) override { return GlobalAddAtomA(name); }
  void DeleteAtom(AtomValue atom) override { GlobalDeleteAtom(atom); }
  MappingHandle CreateMapping(const char* name, std::uint32_t size, bool& alreadyExists) override {
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    // For a name already in use Windows still returns a valid handle, to the existing block, so
    // only the last error tells the cases apart. The caller must close that handle too.
    alreadyExists = mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    return mapping;
  }
  std::uint8_t* MapView(MappingHandle mapping) override {
    // A length of 0 maps the whole block.
    return static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  }
  void UnmapView(std::uint8_t* view) override { UnmapViewOfFile(view); }
  void CloseMapping(MappingHandle mapping) override { CloseHandle(mapping); }
  bool Send(WindowHandle window, std::uint32_t message, AtomValue atom, std::uint32_t timeoutMs,
            std::uint32_t& reply) override {
    // Pointer-sized, as the call requires; starting at 0 gives `reply` a defined value if the send
    // fails.
    DWORD_PTR answer = 0;
    const LRESULT ok = SendMessageTimeoutA(static_cast<HWND>(window), message, atom, 0, SMTO_BLOCK,
                                           timeoutMs, &answer);
    reply = static_cast<std::uint32_t>(answer);
    // Zero means a time-out or a failed send; the window's own answer is only in `reply`, so an
    // answer of 0 still returns true.
    return ok != 0;
  }
  std::uint32_t LastError() override { return GetLastError(); }
  void Pause(std::uint32_t ms) override { Sleep(ms); }
};
}  // namespace

LinkServices& SystemLinkServices() {
  // Built on the first call and shared by every later caller, so a kept pointer to it stays valid
  // until program exit.
  static Win32LinkServices services;
  return services;
}
