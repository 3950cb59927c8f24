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
  bool hasWindow = true;      // "UIPCMAIN"
  bool hasOldWindow = false;  // "FS98MAIN"

  // What the server answers at 0x3304 and 0x3308, and from which exchange on (1 = the first).
  std::uint32_t bridgeVersion = 0x19980005;
  std::uint32_t simWord = 0xFADE0006;
  int versionsReadyFromExchange = 1;

  // The offset memory the records read from and write into.
  std::array<std::uint8_t, 0x10000> memory{};
  template <class T>
  void Set(std::uint32_t offset, T value) {
    std::memcpy(&memory.at(offset), &value, sizeof value);
    static_assert(sizeof(T) <= 8);
  }
  template <class T>
  T Get(std::uint32_t offset) const {
    T value;
    std::memcpy(&value, &memory.at(offset), sizeof value);
    return value;
  }

  // --- Faults -----------------------------------------------------------------------------------
  // Calls that fail outright are failed by wrapping the fake (failing_services.h).
  bool mappingAlreadyExists = false;  // the next CreateMapping finds the name taken
  // Sends that fail before one gets through (-1: every one), and the last error they leave.
  int failSends = 0;
  std::uint32_t sendError = 0;
  // The reply word of an answered send.
  std::uint32_t replyWord = 1;
  // Runs on the block after the server has answered; hostile replies edit it here.
  std::function<void(std::uint8_t* block)> tamper;
  // Runs when a message arrives, before anything is served.
  std::function<void()> onExchange;
  // Reads at these offsets are left as the client queued them, as a server does with an offset
  // it does not know.
  std::set<std::uint32_t> unansweredReads;

  // --- What happened ----------------------------------------------------------------------------
  int exchanges = 0;                        // messages answered with the records served
  int sendAttempts = 0;                     // every Send call
  std::vector<std::uint32_t> sendTimeouts;  // the time-out each Send call was given
  int pauses = 0;
  std::uint64_t pausedMs = 0;
  int libVersionWrites = 0;
  std::uint16_t libVersion = 0;
  std::vector<std::string> atomNames;     // every name ever added, in order
  std::vector<std::string> mappingNames;  // every name ever created, in order
  std::vector<std::string> calls;         // release calls in order: "DeleteAtom", "UnmapView", ...
  std::uint32_t processId = 0x1A4;
  std::uint32_t registeredMessage = 0xC0DE;

  int LiveAtoms() const { return static_cast<int>(atoms.size()); }
  int LiveMappings() const { return static_cast<int>(handles.size()); }
  int LiveViews() const { return liveViews; }
  // The block the client's current (last created) mapping shares with us.
  std::uint8_t* LastBlock();

  // The window handles the fake hands out: opaque values, never dereferenced.
  static WindowHandle Window() { return &windowTag; }
  static WindowHandle OldWindow() { return &oldWindowTag; }

  // --- LinkServices -----------------------------------------------------------------------------
  WindowHandle FindWindowByClass(const char* className) override;
  std::uint32_t RegisterMessage(const char* name) override;
  std::uint32_t ProcessId() override { return processId; }
  AtomValue AddAtom(const char* name) override;
  void DeleteAtom(AtomValue atom) override;
  MappingHandle CreateMapping(const char* name, std::uint32_t size, bool& alreadyExists) override;
  std::uint8_t* MapView(MappingHandle mapping) override;
  void UnmapView(std::uint8_t* view) override;
  void CloseMapping(MappingHandle mapping) override;
  bool Send(WindowHandle window, std::uint32_t message, AtomValue atom, std::uint32_t timeoutMs,
            std::uint32_t& reply) override;
  std::uint32_t LastError() override { return lastError; }
  void Pause(std::uint32_t ms) override;

  // Works through the records in `block` as a real server does. False for a bad request.
  bool Serve(std::uint8_t* block);

 private:
  static inline char windowTag = 0;
  static inline char oldWindowTag = 0;
  struct Block {
    std::string name;
    std::unique_ptr<std::uint8_t[]> bytes;
    int openHandles = 0;
  };
  std::map<AtomValue, std::string> atoms;
  AtomValue nextAtom = 0xC001;
  std::map<std::string, std::shared_ptr<Block>> blocks;
  std::map<MappingHandle, std::shared_ptr<Block>> handles;
  std::deque<char> handleTags;  // what mapping handles point at; never dereferenced
  int liveViews = 0;
  std::uint32_t lastError = 0;
  std::shared_ptr<Block> lastBlock;
};
