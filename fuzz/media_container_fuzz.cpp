// Media containers as they arrive from the network: the bytes of a file, held whole, as a
// prefix, or with a hole. A parse that asks for more names a byte that is missing and inside the
// resource (else the loader would ask for the same bytes forever); with every byte held it never
// asks; a parsed container has a finite duration, packets in time order, and loaded time ranges
// that are ordered, disjoint and inside the duration; the first missing offset is a missing byte.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/media/MediaContainer.h"

namespace {

void check(const tvx::MediaByteStore& bytes, int64_t total, bool whole) {
  tvx::MediaContainerParse parse = tvx::parseMediaContainer(bytes, total);
  using Status = tvx::MediaContainerParse::Status;
  if (parse.status == Status::NeedsBytes) {
    if (whole) std::abort();
    if (parse.neededOffset < 0 || (total >= 0 && parse.neededOffset >= total)) std::abort();
    if (bytes.contains(parse.neededOffset, 1)) std::abort();
    return;
  }
  if (parse.status == Status::Failed) {
    if (parse.error.empty()) std::abort();
    return;
  }
  const tvx::MediaContainerInfo& info = parse.info;
  if (!std::isfinite(info.duration) || info.duration < 0 || info.tracks.empty()) std::abort();
  for (size_t i = 0; i < info.packets.size(); ++i) {
    const auto& p = info.packets[i];
    if (!std::isfinite(p.time) || p.time < 0 || p.offset < 0 || p.size <= 0) std::abort();
    if (i > 0 && p.time < info.packets[i - 1].time) std::abort();
  }
  double previousEnd = -1;
  for (const auto& [start, end] : info.loadedTimeRanges(bytes)) {
    if (!(start >= 0 && start < end && end <= info.duration) || start <= previousEnd) std::abort();
    previousEnd = end;
  }
  int64_t missing = info.firstMissingOffsetFrom(0, bytes);
  if (missing >= 0 && bytes.contains(missing, 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  // The first byte says where the held bytes stop and where they start again.
  uint8_t split = data[0];
  const uint8_t* file = data + 1;
  size_t length = size - 1;
  auto total = static_cast<int64_t>(length);

  tvx::MediaByteStore whole;
  whole.add(0, file, length);
  check(whole, total, true);

  size_t cut = length * (split & 0x0f) / 16;
  size_t resume = cut + (length - cut) * (split >> 4) / 16;
  tvx::MediaByteStore partial;
  partial.add(0, file, cut);
  if (resume > cut && resume < length) partial.add(static_cast<int64_t>(resume), file + resume, length - resume);
  check(partial, total, false);
  check(partial, -1, false);  // length not known yet
  return 0;
}
