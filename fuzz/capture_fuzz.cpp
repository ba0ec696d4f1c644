// Arbitrary bytes through the readers of sound chip captures (our register log and bus log,
// DOSBox's raw OPL capture, VGM, any of them gzip-compressed). The bytes are copied into a block
// of exactly their length, so any read outside them is caught by AddressSanitizer. The writes
// handed on must come in the order of their samples (a bus log's accesses in the order of their
// clocks), and the sound never passes 24 hours nor ends before the last write.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/opl_import.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  if (host::is_opl_bus_log(bytes)) {
    std::uint64_t last = 0, writes = 0;
    const host::OplCapture c = host::read_opl_bus_log(bytes, [&](const host::OplBusAccess& a) {
      check(a.clock >= last);
      check(a.clock / 72 <= host::kMaxCaptureSamples);
      last = a.clock;
      writes += a.access == pc::OplAccess::kData;
    });
    check(c.writes == writes);
    check(c.end_sample >= last / 72);
    check(c.end_sample <= host::kMaxCaptureSamples);
    check(!c.too_long || !c.error.empty());
    return 0;
  }
  std::uint64_t last = 0, writes = 0;
  const host::OplCapture c = host::read_opl_capture(bytes, [&](const host::OplWrite& w) {
    check(w.sample >= last);
    check(w.sample <= host::kMaxCaptureSamples);
    last = w.sample;
    ++writes;
  });
  check(c.writes == writes);
  check(c.end_sample >= last);
  check(c.end_sample <= host::kMaxCaptureSamples);
  check(!c.too_long || !c.error.empty());
  return 0;
}
