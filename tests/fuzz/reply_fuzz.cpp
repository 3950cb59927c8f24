// libFuzzer target on the reply walk. Each input queues a batch of reads and writes through the
// link (fuzz_input.h tells how the bytes are read), lets a "server" overwrite parts of the block
// with input bytes, and runs LinkProcess. What comes out is checked against a model of the batch,
// and any difference aborts:
//   - the result is LinkOk or LinkBadData (LinkNoRequests when nothing was queued), and it is
//     LinkOk exactly when every record the walk reaches agrees with what was queued;
//   - on LinkOk each delivered read's destination holds its reply bytes and nothing else changed
//     (guard bytes surround every destination); on LinkBadData no destination changed;
//   - the walk writes nothing into the block but the zero over an unknown id;
//   - the area is empty afterwards.
// Reading or writing outside the block or a destination is left to AddressSanitizer: the block is
// an allocation of exactly the area's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/area_format.h"
#include "link/link_services.h"
#include "link/link_state.h"
#include "link/offsets.h"
#include "tests/fuzz/fuzz_input.h"

using namespace Area;
using namespace FuzzInput;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "reply_fuzz: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// The server side: one block, a window that always answers, and an exchange that applies the
// input's edits and remembers the block as the client will find it. What it does not override
// answers as a platform with no bridge: nothing to release, no error, no pause.
class FuzzServer final : public NoServerServices {
 public:
  ~FuzzServer() override { delete[] block; }

  std::uint8_t* const block = new std::uint8_t[LinkAreaSize];
  bool opening = true;  // the version handshake is answered as a server would

  // Set per input.
  std::uint32_t reply = 1;
  const std::uint8_t* edits = nullptr;
  std::size_t editBytes = 0;
  std::uint32_t batchBytes = 0;
  std::vector<std::uint8_t> answered = std::vector<std::uint8_t>(LinkAreaSize);
  int exchanges = 0;

  WindowHandle FindWindowByClass(const char*) override { return &window; }
  std::uint32_t RegisterMessage(const char*) override { return 0xC0DE; }
  AtomValue AddAtom(const char*) override { return 1; }
  MappingHandle CreateMapping(const char*, std::uint32_t, bool& alreadyExists) override {
    alreadyExists = false;
    return &mapping;
  }
  std::uint8_t* MapView(MappingHandle) override { return block; }

  bool Send(WindowHandle, std::uint32_t, AtomValue, std::uint32_t,
            std::uint32_t& replyWord) override {
    ++exchanges;
    if (opening) {
      AnswerHandshake();
      replyWord = 1;
      return true;
    }
    ApplyEdits();
    std::memcpy(answered.data(), block, LinkAreaSize);
    replyWord = reply;
    return true;
  }

 private:
  // What the window and mapping handles point at; nothing looks behind them.
  char window = 0;
  char mapping = 0;

  // Puts acceptable version words into the handshake's reads.
  void AnswerHandshake() {
    std::uint32_t pos = 0;
    for (std::uint32_t id; (id = Load32(block + pos)) != IdEnd;) {
      const std::uint32_t offset = Load32(block + pos + ReadOffsetPos);
      const std::uint32_t size = Load32(block + pos + ReadSizePos);
      if (id == IdRead && offset == Offsets::BridgeVersion.offset)
        Store32(block + pos + ReadHeaderSize, SimValues::MinBridgeVersion);
      if (id == IdRead && offset == Offsets::SimVersion.offset)
        Store32(block + pos + ReadHeaderSize, SimValues::SimWordTag | 6);
      pos += (id == IdRead ? ReadHeaderSize : WriteHeaderSize) + size;
    }
  }

  void ApplyEdits() {
    const std::uint8_t* p = edits;
    const std::uint8_t* const end = edits + editBytes;
    while (end - p >= 3) {
      const std::uint32_t pos = Load16(p) % (batchBytes + EditSlack);
      std::size_t length = p[2];
      p += 3;
      if (length > static_cast<std::size_t>(end - p)) length = static_cast<std::size_t>(end - p);
      if (length > LinkAreaSize - pos) length = LinkAreaSize - pos;
      std::memcpy(block + pos, p, length);
      p += length;
    }
  }
};

// Destination buffers, one per slot, each between guard bytes, all in one allocation whose ends
// AddressSanitizer watches.
class Destinations {
 public:
  static constexpr std::size_t Guard = 16;

  Destinations() {
    std::size_t at = Guard;
    for (unsigned s = 0; s < SlotCount; ++s) {
      start[s] = at;
      at += SlotSizes[s] + Guard;
    }
    pattern.resize(at);
    for (std::size_t i = 0; i < at; ++i) pattern[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 31));
    bytes = pattern;
  }

  void* Slot(unsigned slot) { return slot < SlotCount ? bytes.data() + start[slot] : nullptr; }
  std::size_t SlotStart(unsigned slot) const { return start[slot]; }

  // Every input starts from the same pattern, which a reply of zeros or of repeated bytes does
  // not leave as it was.
  void Fill() { bytes = pattern; }

  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> pattern;

 private:
  std::size_t start[SlotCount];
};

struct Queued {
  bool write;
  unsigned slot;
  std::uint32_t pos;  // where its record starts in the block
  std::uint32_t size;
  std::uint32_t destinationField;  // a read's, as the client queued it
};

// What LinkProcess must make of `block`, the block as the server left it: returns the expected
// result and brings `destBytes` (the destinations' bytes before the exchange) and `block` to what
// they must be afterwards; `delivered` is how many records the link must say it delivered.
LinkResult Expect(const std::vector<Queued>& batch, std::uint32_t terminatorPos,
                  std::uint32_t reply, const Destinations& dest,
                  std::vector<std::uint8_t>& destBytes, std::vector<std::uint8_t>& block,
                  std::size_t& delivered) {
  delivered = 0;
  if (reply != 1) return LinkBadData;
  // Find where the walk stops, and whether every record up to there agrees with the batch.
  std::size_t stop = 0;
  for (;; ++stop) {
    const std::uint32_t pos = stop < batch.size() ? batch[stop].pos : terminatorPos;
    const std::uint32_t id = Load32(block.data() + pos);
    if (id != IdRead && id != IdWrite) {
      if (id != IdEnd) Store32(block.data() + pos, IdEnd);
      break;
    }
    if (stop == batch.size()) return LinkBadData;  // a record the batch never had
    const Queued& q = batch[stop];
    if (id != (q.write ? IdWrite : IdRead)) return LinkBadData;
    if (Load32(block.data() + pos + ReadSizePos) != q.size) return LinkBadData;
    if (!q.write && Load32(block.data() + pos + ReadDestPos) != q.destinationField)
      return LinkBadData;
  }
  for (std::size_t i = 0; i < stop; ++i) {
    const Queued& q = batch[i];
    if (q.write || q.slot >= SlotCount || q.size == 0) continue;
    std::memcpy(destBytes.data() + dest.SlotStart(q.slot), block.data() + q.pos + ReadHeaderSize,
                q.size);
  }
  delivered = stop;
  return LinkOk;
}

struct Fixture {
  FuzzServer server;
  TLinkState link;
  Destinations dest;
  std::vector<std::uint8_t> source = std::vector<std::uint8_t>(LinkAreaLimit);
  // Per input; kept here so that their storage is reused.
  std::vector<Queued> batch;
  std::vector<std::uint8_t> expectedDest;
  std::vector<std::uint8_t> expectedBlock;

  Fixture() {
    link.UseLinkServices(server);
    LinkResult result;
    Check(link.LinkOpen(0, result), "the link did not open");
    server.opening = false;
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  if (size < 2) return 0;
  const std::uint32_t reply = (data[0] & 0xF) == 0 ? data[0] >> 4 : 1;
  std::size_t requests = data[1];
  data += 2;
  size -= 2;
  if (requests > size / RequestBytes) requests = size / RequestBytes;

  // Whatever an earlier input left in the block must not matter.
  std::memset(f.server.block, 0xEE, LinkAreaSize);
  f.dest.Fill();
  Check(f.link.LinkNext == f.link.LinkView, "the area was not empty at the start");

  std::vector<Queued>& batch = f.batch;
  batch.clear();
  for (std::size_t i = 0; i < requests; ++i) {
    const Request r = DecodeRequest(data + i * RequestBytes);
    const std::uint32_t queuedSize = QueuedSize(r);
    const auto pos = static_cast<std::uint32_t>(f.link.LinkNext - f.link.LinkView);
    LinkResult result;
    const bool accepted = r.write
                              ? f.link.LinkWrite(r.offset, queuedSize, f.source.data(), result)
                              : f.link.LinkRead(r.offset, queuedSize, f.dest.Slot(r.slot), result);
    if (accepted) {
      Check(result == LinkOk, "an accepted request did not report LinkOk");
      batch.push_back({r.write, r.slot, pos, queuedSize,
                       r.write ? 0 : Load32(f.link.LinkView + pos + ReadDestPos)});
    } else {
      Check(result == LinkAreaFull, "a refused request did not report LinkAreaFull");
      Check(f.link.LinkNext == f.link.LinkView + pos, "a refused request moved the area");
    }
  }
  const auto terminatorPos = static_cast<std::uint32_t>(f.link.LinkNext - f.link.LinkView);

  f.server.reply = reply;
  f.server.edits = data + requests * RequestBytes;
  f.server.editBytes = size - requests * RequestBytes;
  f.server.batchBytes = terminatorPos + TerminatorSize;
  const int exchangesBefore = f.server.exchanges;

  Check(f.dest.bytes == f.dest.pattern, "queuing changed a destination");
  LinkResult result;
  const ExchangeOutcome outcome = f.link.LinkProcess(result);
  Check(outcome.Answered() == (result == LinkOk) && outcome.Code() == result,
        "LinkProcess's answer and its result disagree");

  if (batch.empty()) {
    Check(result == LinkNoRequests, "an empty batch did not report LinkNoRequests");
    Check(f.server.exchanges == exchangesBefore, "an empty batch was sent");
  } else {
    Check(result == LinkOk || result == LinkBadData, "a result other than LinkOk or LinkBadData");
    f.expectedBlock = f.server.answered;
    f.expectedDest = f.dest.pattern;
    std::size_t delivered = 0;
    const LinkResult expected =
        Expect(batch, terminatorPos, reply, f.dest, f.expectedDest, f.expectedBlock, delivered);
    Check(result == expected, "the reply was judged wrongly");
    Check(outcome.Delivered() == delivered, "the count of delivered records is wrong");
    Check(outcome.Queued() == batch.size(), "the outcome counts another batch");
    Check(outcome.Whole() == (result == LinkOk && delivered == batch.size()),
          "the outcome calls a cut reply whole, or a whole one cut");
    Check(f.dest.bytes == f.expectedDest, result == LinkOk
                                              ? "a destination got other bytes than its reply"
                                              : "a refused reply changed a destination");
    Check(std::memcmp(f.expectedBlock.data(), f.server.block, LinkAreaSize) == 0,
          "the walk wrote into the block");
  }

  Check(f.link.LinkNext == f.link.LinkView, "the area is not empty after LinkProcess");
  Check(!f.link.LinkProcess(result).Answered() && result == LinkNoRequests,
        "a second LinkProcess found something queued");
  return 0;
}
