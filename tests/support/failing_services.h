// Fault injection by call number: every call into the services is counted, and the Nth fails,
// once or from then on. A failed call returns its failure value without reaching the services
// behind; calls that have no failure value (the process id, the releases, the last error, the
// pause) are counted and always go through, so a failure never keeps the link from giving back
// what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>

#include "link/link_services.h"

// The calls that can fail, as the link sees them fail.
enum class ServiceCall : std::uint8_t {
  None,
  FindWindowByClass,
  RegisterMessage,
  AddAtom,
  CreateMapping,
  MapView,
  Send,
};

// A call by its name in test failures.
inline void PrintTo(ServiceCall call, std::ostream* os) {
  static constexpr const char* kNames[] = {"None",    "FindWindowByClass", "RegisterMessage",
                                           "AddAtom", "CreateMapping",     "MapView",
                                           "Send"};
  const auto i = static_cast<std::size_t>(call);
  *os << (i < std::size(kNames) ? kNames[i] : "?");
}

class FailingServices final : public ForwardingServices {
 public:
  enum class Mode : std::uint8_t { Once, FromThenOn };

  // Fails call number `failAt`, counting from 1; 0 fails none.
  FailingServices(LinkServices& target, int failAt, Mode mode)
      : ForwardingServices(target), FailAt(failAt), FailMode(mode) {}

  int Calls() const { return CallCount; }
  // The first call that was made to fail; None while none was.
  ServiceCall FirstFailed() const { return First; }

  WindowHandle FindWindowByClass(const char* className) override {
    return Fails(ServiceCall::FindWindowByClass) ? nullptr
                                                 : ForwardingServices::FindWindowByClass(className);
  }
  std::uint32_t RegisterMessage(const char* name) override {
    return Fails(ServiceCall::RegisterMessage) ? 0 : ForwardingServices::RegisterMessage(name);
  }
  std::uint32_t ProcessId() override {
    Count();
    return ForwardingServices::ProcessId();
  }
  AtomValue AddAtom(const char* name) override {
    return Fails(ServiceCall::AddAtom) ? 0 : ForwardingServices::AddAtom(name);
  }
  void DeleteAtom(AtomValue atom) override {
    Count();
    ForwardingServices::DeleteAtom(atom);
  }
  MappingHandle CreateMapping(const char* name, std::uint32_t size, bool& alreadyExists) override {
    alreadyExists = false;
    return Fails(ServiceCall::CreateMapping)
               ? nullptr
               : ForwardingServices::CreateMapping(name, size, alreadyExists);
  }
  std::uint8_t* MapView(MappingHandle mapping) override {
    return Fails(ServiceCall::MapView) ? nullptr : ForwardingServices::MapView(mapping);
  }
  void UnmapView(std::uint8_t* view) override {
    Count();
    ForwardingServices::UnmapView(view);
  }
  void CloseMapping(MappingHandle mapping) override {
    Count();
    ForwardingServices::CloseMapping(mapping);
  }
  // A failed send leaves the last error as the services behind last set it.
  bool Send(WindowHandle window, std::uint32_t message, AtomValue atom, std::uint32_t timeoutMs,
            std::uint32_t& reply) override {
    return !Fails(ServiceCall::Send) &&
           ForwardingServices::Send(window, message, atom, timeoutMs, reply);
  }
  std::uint32_t LastError() override {
    Count();
    return ForwardingServices::LastError();
  }
  void Pause(std::uint32_t ms) override {
    Count();
    ForwardingServices::Pause(ms);
  }

 private:
  void Count() { ++CallCount; }
  // Counts a call; true when it is the one to fail, or one after it from then on.
  bool Fails(ServiceCall call) {
    Count();
    const bool fails =
        FailAt > 0 && (CallCount == FailAt || (FailMode == Mode::FromThenOn && CallCount > FailAt));
    if (fails && First == ServiceCall::None) First = call;
    return fails;
  }

  const int FailAt;
  const Mode FailMode;
  int CallCount = 0;
  ServiceCall First = ServiceCall::None;
};
