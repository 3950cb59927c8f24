// An in-process stand-in for the Windows services and the bridge behind them, for native tests.
// It owns named blocks and atoms, answers the registered message by working through the request
// area like a real server (reads from an offset memory, writes into it), and can be told to
// misbehave as a server would. Pauses are counted, never slept.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/link_services.h"

class FakeServer final : public LinkServices {
 public:
  FakeServer();

  // --- The simulated server -------------------------------------------------------------------
  // Which server windows exist.
  bool HasWindow = true;      // "UIPCMAIN"
  bool HasOldWindow = false;  // "FS98MAIN"

  // What the server answers at 0x3304 and 0x3308, and from which exchange on (1 = the first).
  std::uint32_t BridgeVersion = 0x19980005;
  std::uint32_t SimWord = 0xFADE0006;
  int VersionsReadyFromExchange = 1;

  // The offset memory the records read from and write into.
  std::array<std::uint8_t, 0x10000> Memory{};
  template <class T>
  void Set(std::uint32_t offset, T value) {
    std::memcpy(&Memory.at(offset), &value, sizeof value);
    static_assert(sizeof(T) <= 8);
  }
  template <class T>
  T Get(std::uint32_t offset) const {
    T value;
    std::memcpy(&value, &Memory.at(offset), sizeof value);
    return value;
  }

  // --- Faults -----------------------------------------------------------------------------------
  // Calls that fail outright are failed by wrapping the fake (failing_services.h).
  bool MappingAlreadyExists = false;  // the next CreateMapping finds the name taken
  // Sends that fail before one gets through (-1: every one), and the last error they leave.
  int FailSends = 0;
  std::uint32_t SendError = 0;
  // The reply word of an answered send.
  std::uint32_t ReplyWord = 1;
  // Runs on the block after the server has answered; hostile replies edit it here.
  std::function<void(std::uint8_t* block)> Tamper;
  // Runs when a message arrives, before anything is served.
  std::function<void()> OnExchange;
  // Reads at these offsets are left as the client queued them, as a server does with an offset
  // it does not know.
  std::set<std::uint32_t> UnansweredReads;

  // --- What happened ----------------------------------------------------------------------------
  int Exchanges = 0;                        // messages answered with the records served
  int SendAttempts = 0;                     // every Send call
  std::vector<std::uint32_t> SendTimeouts;  // the time-out each Send call was given
  int Pauses = 0;
  std::uint64_t PausedMs = 0;
  int LibVersionWrites = 0;
  std::uint16_t LibVersion = 0;
  std::vector<std::string> AtomNames;     // every name ever added, in order
  std::vector<std::string> MappingNames;  // every name ever created, in order
  // Release calls in order: "DeleteAtom", "UnmapView", "CloseMapping". An unmap of an address
  // that is not a mapped view is logged as "UnmapView(not a view)" and unmaps nothing, as
  // UnmapViewOfFile fails on anything but a view's base address.
  std::vector<std::string> Calls;
  std::uint32_t ClientProcessId = 0x1A4;
  std::uint32_t RegisteredMessage = 0xC0DE;

  int LiveAtoms() const { return static_cast<int>(Atoms.size()); }
  int LiveMappings() const { return static_cast<int>(Handles.size()); }
  int LiveViews() const { return static_cast<int>(Views.size()); }
  // The block the client's current (last created) mapping shares with us.
  std::uint8_t* LastBlock();

  // The window handles the fake hands out: opaque values, never dereferenced.
  static WindowHandle Window() { return &WindowTag; }
  static WindowHandle OldWindow() { return &OldWindowTag; }

  // --- LinkServices -----------------------------------------------------------------------------
  WindowHandle FindWindowByClass(const char* className) override;
  std::uint32_t RegisterMessage(const char* name) override;
  std::uint32_t ProcessId() override { return ClientProcessId; }
  AtomValue AddAtom(const char* name) override;
  void DeleteAtom(AtomValue atom) override;
  MappingHandle CreateMapping(const char* name, std::uint32_t size, bool& alreadyExists) override;
  std::uint8_t* MapView(MappingHandle mapping) override;
  void UnmapView(std::uint8_t* view) override;
  void CloseMapping(MappingHandle mapping) override;
  bool Send(WindowHandle window, std::uint32_t message, AtomValue atom, std::uint32_t timeoutMs,
            std::uint32_t& reply) override;
  std::uint32_t LastError() override { return LastErrorCode; }
  void Pause(std::uint32_t ms) override;

  // Works through the records in `block` as a real server does. False for a bad request.
  bool Serve(std::uint8_t* block);

 private:
  static inline char WindowTag = 0;
  static inline char OldWindowTag = 0;
  // A block lives while a handle or a view refers to it, as a mapping object does.
  struct Block {
    std::string name;
    std::unique_ptr<std::uint8_t[]> bytes;
    int openHandles = 0;
  };
  std::map<AtomValue, std::string> Atoms;
  AtomValue NextAtom = 0xC001;
  std::map<std::string, std::shared_ptr<Block>> Blocks;
  std::map<MappingHandle, std::shared_ptr<Block>> Handles;
  std::deque<char> HandleTags;  // what mapping handles point at; never dereferenced
  std::multimap<std::uint8_t*, std::shared_ptr<Block>> Views;  // by base address
  std::uint32_t LastErrorCode = 0;
  std::shared_ptr<Block> NewestBlock;

  void ForgetIfUnused(const std::shared_ptr<Block>& block);
};
