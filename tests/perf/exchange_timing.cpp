// Times the link's exchange against a running bridge, in one process and one run:
//   batch  the poll cycle's 13 reads queued with LinkRead and sent with LinkProcess
//   bare   one read record written by hand into the same block and sent with the raw
//          SendMessageTimeoutA, nothing else: the cost of the message round trip itself
// Rounds alternate between the two so that drift in the machine's load hits both alike. The
// ratio batch/bare is what the link adds on top of the platform's round trip.
//
//   exchange_timing [ROUNDS]      default 2000; prints one `key=value` per line
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hold/tick_reads.h"
#include "link/area_format.h"
#include "link/link_state.h"
#include "link/offsets.h"

namespace {

double Microseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return double(to.QuadPart - from.QuadPart) * 1e6 / double(frequency.QuadPart);
}

struct Stats {
  double mean, median, min, p99;
};

Stats Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  const std::size_t n = samples.size();
  return {sum / double(n), samples[n / 2], samples.front(), samples[n * 99 / 100]};
}

void Print(const char* name, const Stats& s) {
  std::printf("%s_mean_us=%.1f\n%s_median_us=%.1f\n%s_min_us=%.1f\n%s_p99_us=%.1f\n", name, s.mean,
              name, s.median, name, s.min, name, s.p99);
}

// The poll cycle's read batch for a four-engine aircraft: 13 reads.
bool QueueTickReads(TLinkState& link, std::uint8_t (&values)[64], LinkResult& result) {
  std::uint8_t* at = values;
  for (const RawOffset& r : TickReads) {
    if (!link.LinkRead(r.offset, r.size, at, result)) return false;
    at += r.size;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: exchange_timing [ROUNDS]\n");
    return 2;
  }
  TLinkState link;
  LinkResult result;
  if (!link.LinkOpen(0, result)) {
    std::fprintf(stderr, "exchange_timing: LinkOpen failed: %s\n", LinkResultText(result));
    return 1;
  }

  LARGE_INTEGER frequency, t0, t1;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> batch, bare;
  batch.reserve(rounds);
  bare.reserve(rounds);
  std::uint8_t values[64];
  std::uint8_t* block = link.LinkView;

  for (int i = 0; i < rounds; ++i) {
    QueryPerformanceCounter(&t0);
    const ExchangeOutcome exchange = QueueTickReads(link, values, result)
                                         ? link.LinkProcess(result)
                                         : ExchangeOutcome::Failed(result);
    if (!exchange.Answered()) {
      std::fprintf(stderr, "exchange_timing: batch failed: %s\n", LinkResultText(result));
      return 1;
    }
    // A reply that stopped early is a success of LinkProcess; it is not a tick's exchange.
    if (!exchange.Whole()) {
      std::fprintf(stderr, "exchange_timing: batch delivered %u of %u reads\n",
                   static_cast<unsigned>(exchange.Delivered()),
                   static_cast<unsigned>(exchange.Queued()));
      return 1;
    }
    QueryPerformanceCounter(&t1);
    batch.push_back(Microseconds(t0, t1, frequency));

    QueryPerformanceCounter(&t0);
    // One 2-byte read of the on-ground flag and the terminator, as plain as a request gets.
    Area::Store32(block + Area::ReadIdPos, Area::IdRead);
    Area::Store32(block + Area::ReadOffsetPos, Offsets::OnGround.offset);
    Area::Store32(block + Area::ReadSizePos, Offsets::OnGround.size);
    Area::Store32(block + Area::ReadDestPos, 0);
    Area::Store32(block + Area::ReadHeaderSize + Offsets::OnGround.size, Area::IdEnd);
    DWORD_PTR reply = 0;
    const LRESULT ok = SendMessageTimeoutA(static_cast<HWND>(link.LinkWindow), link.LinkMessage,
                                           link.LinkAtom, 0, SMTO_BLOCK, 2000, &reply);
    QueryPerformanceCounter(&t1);
    if (ok == 0 || reply != 1) {
      std::fprintf(stderr, "exchange_timing: bare exchange failed\n");
      return 1;
    }
    bare.push_back(Microseconds(t0, t1, frequency));
  }
  link.LinkClose();

  const Stats b = Summarise(batch);
  const Stats r = Summarise(bare);
  std::printf("rounds=%d\n", rounds);
  Print("batch", b);
  Print("bare", r);
  std::printf("ratio_mean=%.3f\nratio_median=%.3f\n", b.mean / r.mean, b.median / r.median);
  return 0;
}
