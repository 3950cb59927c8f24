#include "link/link_state.h"

#include "link/link.h"
#include "link/offsets.h"

std::uint32_t MappingCounter = 0;

TLinkState::TLinkState()
    : BridgeVersion(0),
      SimVersion(0),
      LibVersion(1004),
      LinkWindow(nullptr),
      LinkMessage(0),
      LinkAtom(0),
      LinkMapping(nullptr),
      LinkView(nullptr),
      LinkNext(nullptr),
      Services(&SystemLinkServices()) {}

// The link is left as it is (nothing closes it at exit); only the free functions stop pointing
// here, so a late call fails loudly instead of reaching freed memory.
TLinkState::~TLinkState() { ForgetLinkState(*this); }

void FormatMappingName(char (&out)[LinkNames::MappingNameSize], std::uint32_t processId,
                       std::uint32_t counter) {
  static constexpr char kPrefix[] = "FsasmLib:IPC:";
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* p = out;
  for (const char* s = kPrefix; *s != '\0'; ++s) *p++ = *s;
  const auto putHex = [&p](std::uint32_t v) {
    int shift = 28;
    while (shift > 0 && (v >> shift) == 0) shift -= 4;  // no leading zeros; 0 prints as "0"
    for (; shift >= 0; shift -= 4) *p++ = kHex[(v >> shift) & 0xF];
  };
  putHex(processId);
  *p++ = ':';
  putHex(counter);
  *p = '\0';
}

bool TLinkState::LinkOpen(std::uint32_t requestedSim, LinkResult& result) {
  if (LinkView != nullptr) {
    result = LinkAlreadyOpen;
    return false;
  }
  SimVersion = 0;
  BridgeVersion = 0;

  bool foundOldClass = false;
  LinkWindow = Services->FindWindowByClass(LinkNames::ServerClass);
  if (LinkWindow == nullptr) {
    LinkWindow = Services->FindWindowByClass(LinkNames::ServerClassOld);
    foundOldClass = true;
  }
  if (LinkWindow == nullptr) {
    result = LinkNoSim;
    return false;
  }

  LinkMessage = Services->RegisterMessage(LinkNames::Message);
  if (LinkMessage == 0) {
    result = LinkRegisterFailed;
    return false;
  }

  ++MappingCounter;
  char name[LinkNames::MappingNameSize];
  FormatMappingName(name, Services->ProcessId(), MappingCounter);

  LinkAtom = Services->AddAtom(name);
  if (LinkAtom == 0) {
    result = LinkAtomFailed;
    LinkClose();
    return false;
  }

  bool alreadyExists = false;
  LinkMapping = Services->CreateMapping(name, Area::LinkAreaSize, alreadyExists);
  if (LinkMapping == nullptr || alreadyExists) {
    // Someone else's block under our name: never talk through it. LinkClose drops our handle.
    result = LinkMappingFailed;
    LinkClose();
    return false;
  }

  LinkView = Services->MapView(LinkMapping);
  if (LinkView == nullptr) {
    result = LinkViewFailed;
    LinkClose();
    return false;
  }
  LinkNext = LinkView;
  Queued.count = 0;

  // Version handshake: the server may need a few passes before both words are ready.
  for (std::uint32_t pass = 0;
       pass < LinkTiming::HandshakePasses && (BridgeVersion == 0 || SimVersion == 0); ++pass) {
    if (!LinkRead(Offsets::BridgeVersion, BridgeVersion, result) ||
        !LinkRead(Offsets::SimVersion, SimVersion, result)) {
      LinkClose();
      return false;
    }
    if (pass == 0) {
      const auto lib = static_cast<std::uint16_t>(LibVersion);  // its low 16 bits
      if (!LinkWrite(Offsets::LibVersion, lib, result)) {
        LinkClose();
        return false;
      }
    }
    // Answered is enough here: a word behind a cut stays 0 and the next pass asks again.
    if (!LinkProcess(result).Answered()) {
      LinkClose();
      return false;
    }
    Services->Pause(LinkTiming::HandshakePauseMs);
  }

  if (BridgeVersion < SimValues::MinBridgeVersion ||
      (SimVersion & SimValues::SimWordMask) != SimValues::SimWordTag) {
    result = foundOldClass ? LinkServerNotRunning : LinkBadVersion;
    LinkClose();
    return false;
  }
  SimVersion &= 0xFFFF;
  if (requestedSim != 0 && requestedSim != SimVersion) {
    result = LinkWrongSim;
    LinkClose();
    return false;
  }
  result = LinkOk;
  return true;
}

bool TLinkState::LinkRead(std::uint32_t offset, std::uint32_t size, void* destination,
                          LinkResult& result) {
  result = LinkView == nullptr ? LinkNotOpen
                               : QueueRead(LinkView, LinkNext, Queued, offset, size, destination);
  return result == LinkOk;
}

bool TLinkState::LinkWrite(std::uint32_t offset, std::uint32_t size, const void* source,
                           LinkResult& result) {
  result = LinkView == nullptr ? LinkNotOpen
                               : QueueWrite(LinkView, LinkNext, Queued, offset, size, source);
  return result == LinkOk;
}

ExchangeOutcome TLinkState::LinkProcess(LinkResult& result) {
  const auto fail = [&result](LinkResult code, std::uint32_t queued) {
    result = code;
    return ExchangeOutcome::Failed(code, queued);
  };
  if (LinkView == nullptr) return fail(LinkNotOpen, 0);
  if (LinkNext == LinkView) return fail(LinkNoRequests, 0);
  TerminateArea(LinkNext);
  // From here on the batch is used up, whatever the exchange brings.
  LinkNext = LinkView;
  const std::uint32_t batch = Queued.count;
  Queued.count = 0;

  std::uint32_t reply = 0;
  bool answered = false;
  for (std::uint32_t attempt = 0; attempt < LinkTiming::SendAttempts && !answered; ++attempt) {
    answered = Services->Send(LinkWindow, LinkMessage, LinkAtom, LinkTiming::SendTimeoutMs, reply);
    if (!answered) Services->Pause(LinkTiming::SendPauseMs);
  }
  if (!answered) {
    // 11 only when no error was left behind. That is not every time-out: current Windows sets
    // ERROR_TIMEOUT on one, so a server that never answers gives 12 there too, and 11 is rare.
    return fail(Services->LastError() == 0 ? LinkTimedOut : LinkSendFailed, batch);
  }
  if (reply != 1) return fail(LinkBadData, batch);
  const ExchangeOutcome outcome = WalkReply(LinkView, Queued, batch);
  result = outcome.Code();
  return outcome;
}

void TLinkState::LinkClose() {
  LinkWindow = nullptr;
  LinkMessage = 0;
  if (LinkAtom != 0) {
    Services->DeleteAtom(LinkAtom);
    LinkAtom = 0;
  }
  if (LinkView != nullptr) {
    Services->UnmapView(LinkView);
    LinkView = nullptr;
  }
  if (LinkMapping != nullptr) {
    Services->CloseMapping(LinkMapping);
    LinkMapping = nullptr;
  }
}
