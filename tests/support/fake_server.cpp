#include "tests/support/fake_server.h"

#include "link/area_format.h"
#include "link/offsets.h"
#include "tools/simbridge/serve.h"

using namespace Area;

FakeServer::FakeServer() = default;

WindowHandle FakeServer::FindWindowByClass(const char* className) {
  const std::string name = className;
  if (name == "UIPCMAIN" && hasWindow) return Window();
  if (name == "FS98MAIN" && hasOldWindow) return OldWindow();
  return nullptr;
}

std::uint32_t FakeServer::RegisterMessage(const char* name) {
  if (std::string(name) != "FsasmLib:IPC") return 0;
  return registeredMessage;
}

AtomValue FakeServer::AddAtom(const char* name) {
  atomNames.emplace_back(name);
  const AtomValue atom = nextAtom++;
  atoms[atom] = name;
  return atom;
}

void FakeServer::DeleteAtom(AtomValue atom) {
  calls.emplace_back("DeleteAtom");
  atoms.erase(atom);
}

MappingHandle FakeServer::CreateMapping(const char* name, std::uint32_t size, bool& alreadyExists) {
  alreadyExists = false;
  mappingNames.emplace_back(name);
  if (size != LinkAreaSize) return nullptr;
  auto& block = blocks[name];
  if (mappingAlreadyExists) {
    mappingAlreadyExists = false;
    if (!block) {
      block = std::make_shared<Block>();
      block->name = name;
      block->bytes = std::make_unique<std::uint8_t[]>(LinkAreaSize);
      block->openHandles = 1;  // held by "another process"
    }
  }
  alreadyExists = block != nullptr;
  if (!block) {
    block = std::make_shared<Block>();
    block->name = name;
    block->bytes = std::make_unique<std::uint8_t[]>(LinkAreaSize);
    std::memset(block->bytes.get(), 0xCD, LinkAreaSize);  // a fresh block is not zeroed for us
  }
  ++block->openHandles;
  MappingHandle handle = &handleTags.emplace_back('\0');  // a fresh, stable address per handle
  handles[handle] = block;
  lastBlock = block;
  return handle;
}

std::uint8_t* FakeServer::MapView(MappingHandle mapping) {
  auto it = handles.find(mapping);
  if (it == handles.end()) return nullptr;
  ++liveViews;
  return it->second->bytes.get();
}

void FakeServer::UnmapView(std::uint8_t*) {
  calls.emplace_back("UnmapView");
  --liveViews;
}

void FakeServer::CloseMapping(MappingHandle mapping) {
  calls.emplace_back("CloseMapping");
  auto it = handles.find(mapping);
  if (it == handles.end()) return;
  if (--it->second->openHandles == 0) blocks.erase(it->second->name);
  handles.erase(it);
}

std::uint8_t* FakeServer::LastBlock() { return lastBlock ? lastBlock->bytes.get() : nullptr; }

void FakeServer::Pause(std::uint32_t ms) {
  ++pauses;
  pausedMs += ms;
}

bool FakeServer::Send(WindowHandle window, std::uint32_t message, AtomValue atom,
                      std::uint32_t timeoutMs, std::uint32_t& reply) {
  ++sendAttempts;
  sendTimeouts.push_back(timeoutMs);
  if (failSends != 0) {
    if (failSends > 0) --failSends;
    lastError = sendError;
    return false;
  }
  lastError = 0;
  if ((window != Window() && window != OldWindow()) || message != registeredMessage ||
      timeoutMs == 0)
    return false;
  if (onExchange) onExchange();
  // The server finds the block by the name the atom carries.
  auto name = atoms.find(atom);
  if (name == atoms.end()) {
    reply = 0;
    return true;
  }
  auto block = blocks.find(name->second);
  if (block == blocks.end()) {
    reply = 0;
    return true;
  }
  ++exchanges;
  const bool served = Serve(block->second->bytes.get());
  if (tamper) tamper(block->second->bytes.get());
  reply = served ? replyWord : 0;
  return true;
}

namespace {

// The fake's offset memory as the bridge's serve walk sees it, with the fake's own extras: reads
// it leaves unanswered and the client version kept aside.
class FakeSpace final : public OffsetSpace {
 public:
  explicit FakeSpace(FakeServer& fake) : fake(fake) {}
  bool Holds(std::uint32_t offset, std::uint32_t size) const override {
    return offset <= fake.memory.size() && size <= fake.memory.size() - offset;
  }
  void Read(std::uint32_t offset, std::uint32_t size, std::uint8_t* reply) override {
    if (size != 0 && !fake.unansweredReads.contains(offset))
      std::memcpy(reply, &fake.memory[offset], size);
  }
  void Write(std::uint32_t offset, std::uint32_t size, const std::uint8_t* data) override {
    if (offset == Offsets::LibVersion.offset && size == Offsets::LibVersion.size) {
      // The client's version lands in the upper half of the simulator word; keep it aside so
      // that the word's tag survives, as the real server does.
      ++fake.libVersionWrites;
      std::memcpy(&fake.libVersion, data, 2);
    } else if (size != 0) {
      std::memcpy(&fake.memory[offset], data, size);
    }
  }

 private:
  FakeServer& fake;
};

}  // namespace

bool FakeServer::Serve(std::uint8_t* block) {
  const bool versionsReady = exchanges >= versionsReadyFromExchange;
  Set<std::uint32_t>(Offsets::BridgeVersion.offset, versionsReady ? bridgeVersion : 0);
  Set<std::uint32_t>(Offsets::SimVersion.offset, versionsReady ? simWord : 0);

  // The stand-in bridge's walk: every record checked against the block and the memory first, so
  // a bad request is refused whole.
  FakeSpace space(*this);
  return ServeArea(block, space).error == ServeError::None;
}
