// Hosts other than Windows have no bridge to talk to: every look-up for a server window finds
// none, so LinkOpen stops at LinkNoSim and nothing else here is ever reached.
#include "link_services.h"

namespace {
class NoServer final : public LinkServices {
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
}  // namespace

LinkServices& SystemLinkServices() {
  static NoServer services;
  return services;
}
