// Writes the reply fuzzer's seed inputs, one file per case, into the directory given:
//
//   build/fuzz/tests/fuzz/reply_fuzz_seeds tests/fuzz/corpus
//
// A handful of well-formed batches (a tick's reads, answered or not; the write-back; a full
// area) and hostile replies made from them by small edits of one field. Inputs that the fuzzer
// found are kept in the same directory under their own names; this program leaves them alone.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "hold/tick_reads.h"
#include "link/area_format.h"
#include "tests/fuzz/fuzz_input.h"

using namespace FuzzInput;

namespace {

// Builds one input, keeping track of where each accepted record will start in the block so that
// edits can be aimed at a record's fields.
class Seed {
 public:
  explicit Seed(std::uint32_t reply = 1) : head{ReplyByte(reply), 0} {}

  Seed& Read(unsigned slot, std::uint16_t size, std::uint16_t offset = 0x0560,
             SizeScale scale = SizeScale::AsGiven) {
    return Add({false, slot, scale, size, offset}, Area::ReadHeaderSize);
  }
  Seed& Write(std::uint16_t size, std::uint16_t offset = 0x0560,
              SizeScale scale = SizeScale::AsGiven) {
    return Add({true, 0, scale, size, offset}, Area::WriteHeaderSize);
  }

  // Overwrites bytes of record `record` (the terminator when it is the number of records) from
  // `field` on.
  Seed& Edit(std::size_t record, std::uint32_t field, const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t at = record < starts.size() ? starts[record] : used;
    AppendEdit(edits, static_cast<std::uint16_t>(at + field), bytes);
    return *this;
  }
  Seed& Edit32(std::size_t record, std::uint32_t field, std::uint32_t value) {
    return Edit(record, field,
                {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                 std::uint8_t(value >> 24)});
  }
  // A server that answers read `record` with `size` bytes of `value`.
  Seed& Answer(std::size_t record, std::uint8_t size, std::uint8_t value) {
    return Edit(record, Area::ReadHeaderSize, std::vector<std::uint8_t>(size, value));
  }

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out = head;
    out.insert(out.end(), edits.begin(), edits.end());
    return out;
  }

 private:
  Seed& Add(const Request& r, std::uint32_t header) {
    AppendRequest(head, r);
    ++head[1];
    const std::uint64_t size = QueuedSize(r);
    if (used + header + size + Area::TerminatorSize <= Area::LinkAreaLimit) {
      starts.push_back(used);
      used += header + static_cast<std::uint32_t>(size);
    }
    return *this;
  }

  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> edits;
  std::vector<std::uint32_t> starts;
  std::uint32_t used = 0;
};

// A tick's reads, as wide as the poll cycle's: slot 1 holds 2 bytes, slot 2 four, slot 3 eight.
Seed TickReadsSeed() {
  Seed s;
  for (const RawOffset& r : TickReads)
    s.Read(r.size == 2 ? 1 : r.size == 4 ? 2 : 3, static_cast<std::uint16_t>(r.size));
  return s;
}

// Read, write, read, read.
Seed Mixed(std::uint32_t reply = 1) {
  Seed s(reply);
  s.Read(2, 4).Write(8).Read(3, 8).Read(0, 1);
  return s;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];

  Seed answered = TickReadsSeed();
  for (std::size_t r = 0; r < std::size(TickReads); ++r)
    answered.Answer(r, static_cast<std::uint8_t>(TickReads[r].size),
                    static_cast<std::uint8_t>(0x10 + r));

  Seed fullArea;
  fullArea.Read(5, 0xEC, 0, SizeScale::NearLimit).Write(0).Read(0, 1);

  Seed manyRecords;
  for (int i = 0; i < 60; ++i) manyRecords.Write(0);
  manyRecords.Read(4, 42).Edit32(61, 0, Area::IdRead);

  const struct {
    const char* name;
    Seed seed;
  } seeds[] = {
      {"tick_reads_unanswered", TickReadsSeed()},
      {"tick_reads_answered", answered},
      {"write_back", Seed().Write(8).Write(8, 0x0568).Write(4, 0x0580)},
      {"null_and_empty_reads", Seed()
                                   .Read(NullSlot, 8)
                                   .Read(2, 0)
                                   .Write(0)
                                   .Read(0, 1)
                                   .Answer(0, 8, 0x77)
                                   .Answer(3, 1, 0x66)},
      {"area_full", fullArea},
      {"refused_sizes", Seed()
                            .Read(NullSlot, 0, 0, SizeScale::Huge)
                            .Write(0, 0, SizeScale::Huge)
                            .Read(0, 1)
                            .Answer(0, 1, 0x42)},
      {"nothing_queued", Seed().Edit32(0, 0, Area::IdRead)},
      {"unknown_id_third", Mixed().Answer(0, 4, 0x31).Edit32(2, 0, 7)},
      {"zero_id_second", Mixed().Answer(0, 4, 0x31).Edit32(1, 0, Area::IdEnd)},
      {"size_past_block", Mixed().Edit32(0, Area::ReadSizePos, 0x7FFFFFF0)},
      {"size_shrunk", Mixed().Edit32(2, Area::ReadSizePos, 4)},
      {"destination_changed", Mixed().Edit32(2, Area::ReadDestPos, 0x01020304)},
      {"read_becomes_write", Mixed().Edit32(0, 0, Area::IdWrite)},
      {"write_becomes_read", Mixed().Edit32(1, 0, Area::IdRead)},
      {"terminator_is_read", Mixed().Edit32(4, 0, Area::IdRead).Edit32(4, Area::ReadSizePos, 8)},
      {"reply_word_zero", Mixed(0).Answer(0, 4, 0x31)},
      {"many_records_then_extra", manyRecords},
  };

  int written = 0;
  for (const auto& s : seeds) {
    if (!WriteFile(dir + "/" + s.name, s.seed.Bytes())) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), s.name);
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
