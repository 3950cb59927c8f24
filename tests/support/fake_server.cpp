#include "fake_server.h"

#include "area_format.h"
#include "offsets.h"

using namespace Area;

FakeServer::FakeServer() = default;

WindowHandle FakeServer::FindWindowByClass(const char* className) {
  const std::string name = className;
  if (name == "UIPCMAIN" && hasWindow) return Window();
  if (name == "FS98MAIN" && hasOldWindow) return OldWindow();
  return nullptr;
}

std::uint32_t FakeServer::RegisterMessage(const char* name) {
  if (failRegister || std::string(name) != "FsasmLib:IPC") return 0;
  return registeredMessage;
}

AtomValue FakeServer::AddAtom(const char* name) {
  atomNames.emplace_back(name);
  if (failAtom) return 0;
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
  if (failMapping || size != LinkAreaSize) return nullptr;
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
  const auto handle = reinterpret_cast<MappingHandle>(nextHandle++);
  handles[handle] = block;
  lastBlock = block;
  return handle;
}

std::uint8_t* FakeServer::MapView(MappingHandle mapping) {
  if (failView) return nullptr;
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

bool FakeServer::Serve(std::uint8_t* block) {
  const bool versionsReady = exchanges >= versionsReadyFromExchange;
  Set<std::uint32_t>(Offsets::BridgeVersion.offset, versionsReady ? bridgeVersion : 0);
  Set<std::uint32_t>(Offsets::SimVersion.offset, versionsReady ? simWord : 0);

  std::uint32_t pos = 0;
  for (;;) {
    if (pos > LinkAreaSize - 4) return false;
    const std::uint32_t id = Load32(block + pos);
    if (id == IdEnd) return true;
    if (id != IdRead && id != IdWrite) return false;
    const std::uint32_t header = id == IdRead ? ReadHeaderSize : WriteHeaderSize;
    if (pos > LinkAreaSize - header) return false;
    const std::uint32_t offset = Load32(block + pos + ReadOffsetPos);
    const std::uint32_t size = Load32(block + pos + ReadSizePos);
    if (size > LinkAreaSize - pos - header) return false;
    if (offset > memory.size() || size > memory.size() - offset) return false;
    std::uint8_t* data = block + pos + header;
    if (id == IdRead) {
      if (!unansweredReads.contains(offset)) std::memcpy(data, &memory[offset], size);
    } else if (offset == Offsets::LibVersion.offset && size == 2) {
      // The client's version lands in the upper half of the simulator word; keep it aside so
      // that the word's tag survives, as the real server does.
      ++libVersionWrites;
      std::memcpy(&libVersion, data, 2);
    } else {
      std::memcpy(&memory[offset], data, size);
    }
    pos += header + size;
  }
}
