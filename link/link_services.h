// The Windows services the link uses, one method each, so the link logic never includes
// <windows.h> and its tests can run against an in-process fake server. The product's
// implementation (link_services_win32.cpp) is a thin pass-through to the named Win32 call.
#pragma once

#include <cstdint>

using WindowHandle = void*;   // HWND
using MappingHandle = void*;  // HANDLE of a file mapping
using AtomValue = std::uint16_t;

class LinkServices {
 public:
  virtual ~LinkServices() = default;

  // FindWindowExA(nullptr, nullptr, className, nullptr): a top-level window or null.
  virtual WindowHandle FindWindowByClass(const char* className) = 0;
  // RegisterWindowMessageA; 0 on failure.
  virtual std::uint32_t RegisterMessage(const char* name) = 0;
  // GetCurrentProcessId.
  virtual std::uint32_t ProcessId() = 0;
  // GlobalAddAtomA; 0 on failure.
  virtual AtomValue AddAtom(const char* name) = 0;
  // GlobalDeleteAtom; the result is of no interest.
  virtual void DeleteAtom(AtomValue atom) = 0;
  // CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name). Null on
  // failure. `alreadyExists` is GetLastError() == ERROR_ALREADY_EXISTS, read at once after a
  // successful call.
  virtual MappingHandle CreateMapping(const char* name, std::uint32_t size,
                                      bool& alreadyExists) = 0;
  // MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0); null on failure.
  virtual std::uint8_t* MapView(MappingHandle mapping) = 0;
  // UnmapViewOfFile; the result is of no interest.
  virtual void UnmapView(std::uint8_t* view) = 0;
  // CloseHandle; the result is of no interest.
  virtual void CloseMapping(MappingHandle mapping) = 0;
  // SendMessageTimeoutA(window, message, atom, 0, SMTO_BLOCK, timeoutMs, &reply): true when the
  // window answered; `reply` then holds the low 32 bits of its answer.
  virtual bool Send(WindowHandle window, std::uint32_t message, AtomValue atom,
                    std::uint32_t timeoutMs, std::uint32_t& reply) = 0;
  // GetLastError.
  virtual std::uint32_t LastError() = 0;
  // Sleep.
  virtual void Pause(std::uint32_t ms) = 0;
};

// The services of the platform the program was built for. On Windows the Win32 pass-through; on
// other hosts a platform with no server window, so a link can never open there.
LinkServices& SystemLinkServices();

// Passes every call on to another instance. Wrappers that change one or two calls (a pause
// skipped, a call failed, a count kept) derive from it and override only those.
class ForwardingServices : public LinkServices {
 public:
  explicit ForwardingServices(LinkServices& target) : Target(target) {}

  WindowHandle FindWindowByClass(const char* className) override {
    return Target.FindWindowByClass(className);
  }
  std::uint32_t RegisterMessage(const char* name) override { return Target.RegisterMessage(name); }
  std::uint32_t ProcessId() override { return Target.ProcessId(); }
  AtomValue AddAtom(const char* name) override { return Target.AddAtom(name); }
  void DeleteAtom(AtomValue atom) override { Target.DeleteAtom(atom); }
  MappingHandle CreateMapping(const char* name, std::uint32_t size, bool& alreadyExists) override {
    return Target.CreateMapping(name, size, alreadyExists);
  }
  std::uint8_t* MapView(MappingHandle mapping) override { return Target.MapView(mapping); }
  void UnmapView(std::uint8_t* view) override { Target.UnmapView(view); }
  void CloseMapping(MappingHandle mapping) override { Target.CloseMapping(mapping); }
  bool Send(WindowHandle window, std::uint32_t message, AtomValue atom, std::uint32_t timeoutMs,
            std::uint32_t& reply) override {
    return Target.Send(window, message, atom, timeoutMs, reply);
  }
  std::uint32_t LastError() override { return Target.LastError(); }
  void Pause(std::uint32_t ms) override { Target.Pause(ms); }

 protected:
  LinkServices& Target;
};

// A platform with no bridge on it: every look-up for a server window finds none and everything
// else fails, so LinkOpen stops at LinkNoSim. What non-Windows hosts run on; stand-ins that
// answer only the exchange derive from it.
class NoServerServices : public LinkServices {
 public:
  WindowHandle FindWindowByClass(const char*) override { return nullptr; }
  std::uint32_t RegisterMessage(const char*) override { return 0; }
  std::uint32_t ProcessId() override { return 0; }
  AtomValue AddAtom(const char*) override { return 0; }
  void DeleteAtom(AtomValue) override {}
  MappingHandle CreateMapping(const char*, std::uint32_t, bool& alreadyExists) override {
    alreadyExists = false;
    return nullptr;
  }
  std::uint8_t* MapView(MappingHandle) override { return nullptr; }
  void UnmapView(std::uint8_t*) override {}
  void CloseMapping(MappingHandle) override {}
  bool Send(WindowHandle, std::uint32_t, AtomValue, std::uint32_t, std::uint32_t&) override {
    return false;
  }
  std::uint32_t LastError() override { return 0; }
  void Pause(std::uint32_t) override {}
};
