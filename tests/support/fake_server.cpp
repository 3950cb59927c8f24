#include "tests/support/fake_server.h"

#include "link/area_format.h"
#include "link/offsets.h"
#include "tools/simbridge/serve.h"

using namespace Area;

FakeServer::FakeServer() = default;

WindowHandle FakeServer::FindWindowByClass(const char* className) {
  const std::string name = className;
  if (name == "UIPCMAIN" && HasWindow) return Window();
  if (name == "FS98MAIN" && HasOldWindow) return OldWindow();
  return nullptr;
}

std::uint32_t FakeServer::RegisterMessage(const char* name) {
  if (std::string(name) != "FsasmLib:IPC") return 0;
  return RegisteredMessage;
}

AtomValue FakeServer::AddAtom(const char* name) {
  AtomNames.emplace_back(name);
  const AtomValue atom = NextAtom++;
  Atoms[atom] = name;
  return atom;
}

void FakeServer::DeleteAtom(AtomValue atom) {
  Calls.emplace_back("DeleteAtom");
  Atoms.erase(atom);
}

MappingHandle FakeServer::CreateMapping(const char* name, std::uint32_t size, bool& alreadyExists) {
  alreadyExists = false;
  MappingNames.emplace_back(name);
  if (size != LinkAreaSize) return nullptr;
  auto& block = Blocks[name];
  if (MappingAlreadyExists) {
    MappingAlreadyExists = false;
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
  MappingHandle handle = &HandleTags.emplace_back('\0');  // a fresh, stable address per handle
  Handles[handle] = block;
  NewestBlock = block;
  return handle;
}

std::uint8_t* FakeServer::MapView(MappingHandle mapping) {
  auto it = Handles.find(mapping);
  if (it == Handles.end()) return nullptr;
  std::uint8_t* view = it->second->bytes.get();
  Views.emplace(view, it->second);
  return view;
}

// Only the base address of a mapped view unmaps it; any other pointer, even one inside a view,
// leaves the view mapped.
void FakeServer::UnmapView(std::uint8_t* view) {
  auto it = Views.find(view);
  if (it == Views.end()) {
    Calls.emplace_back("UnmapView(not a view)");
    return;
  }
  Calls.emplace_back("UnmapView");
  const std::shared_ptr<Block> block = it->second;
  Views.erase(it);
  ForgetIfUnused(block);
}

void FakeServer::CloseMapping(MappingHandle mapping) {
  Calls.emplace_back("CloseMapping");
  auto it = Handles.find(mapping);
  if (it == Handles.end()) return;
  const std::shared_ptr<Block> block = it->second;
  Handles.erase(it);
  --block->openHandles;
  ForgetIfUnused(block);
}

// The name goes when the last handle and the last view of its block are gone.
void FakeServer::ForgetIfUnused(const std::shared_ptr<Block>& block) {
  if (block->openHandles > 0) return;
  for (const auto& [base, viewed] : Views)
    if (viewed == block) return;
  auto named = Blocks.find(block->name);
  if (named != Blocks.end() && named->second == block) Blocks.erase(named);
}

std::uint8_t* FakeServer::LastBlock() { return NewestBlock ? NewestBlock->bytes.get() : nullptr; }

void FakeServer::Pause(std::uint32_t ms) {
  ++Pauses;
  PausedMs += ms;
}

bool FakeServer::Send(WindowHandle window, std::uint32_t message, AtomValue atom,
                      std::uint32_t timeoutMs, std::uint32_t& reply) {
  ++SendAttempts;
  SendTimeouts.push_back(timeoutMs);
  if (FailSends != 0) {
    if (FailSends > 0) --FailSends;
    LastErrorCode = SendError;
    return false;
  }
  LastErrorCode = 0;
  if ((window != Window() && window != OldWindow()) || message != RegisteredMessage ||
      timeoutMs == 0)
    return false;
  if (OnExchange) OnExchange();
  // The server finds the block by the name the atom carries.
  auto name = Atoms.find(atom);
  if (name == Atoms.end()) {
    reply = 0;
    return true;
  }
  auto block = Blocks.find(name->second);
  if (block == Blocks.end()) {
    reply = 0;
    return true;
  }
  ++Exchanges;
  const bool served = Serve(block->second->bytes.get());
  if (Tamper) Tamper(block->second->bytes.get());
  reply = served ? ReplyWord : 0;
  return true;
}

namespace {

// The fake's offset memory as the bridge's serve walk sees it, with the fake's own extras: reads
// it leaves unanswered and the client version kept aside.
class FakeSpace final : public OffsetSpace {
 public:
  explicit FakeSpace(FakeServer& fake) : Fake(fake) {}
  bool Holds(std::uint32_t offset, std::uint32_t size) const override {
    return offset <= Fake.Memory.size() && size <= Fake.Memory.size() - offset;
  }
  void Read(std::uint32_t offset, std::uint32_t size, std::uint8_t* reply) override {
    if (size != 0 && !Fake.UnansweredReads.contains(offset))
      std::memcpy(reply, &Fake.Memory[offset], size);
  }
  void Write(std::uint32_t offset, std::uint32_t size, const std::uint8_t* data) override {
    if (offset == Offsets::LibVersion.offset && size == Offsets::LibVersion.size) {
      // The client's version lands in the upper half of the simulator word; keep it aside so
      // that the word's tag survives, as the real server does.
      ++Fake.LibVersionWrites;
      std::memcpy(&Fake.LibVersion, data, 2);
    } else if (size != 0) {
      std::memcpy(&Fake.Memory[offset], data, size);
    }
  }

 private:
  FakeServer& Fake;
};

}  // namespace

bool FakeServer::Serve(std::uint8_t* block) {
  const bool versionsReady = Exchanges >= VersionsReadyFromExchange;
  Set<std::uint32_t>(Offsets::BridgeVersion.offset, versionsReady ? BridgeVersion : 0);
  Set<std::uint32_t>(Offsets::SimVersion.offset, versionsReady ? SimWord : 0);

  // The stand-in bridge's walk: every record checked against the block and the memory first, so
  // a bad request is refused whole.
  FakeSpace space(*this);
  return ServeArea(block, space).error == ServeError::None;
}
