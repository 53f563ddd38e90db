/*
 * Converts the reader's unsigned interface counters into signed maps and does the arithmetic on
 * them. Transmitted and received counts go through the same helpers separately, and each operation
 * builds a new value, leaving its operands unchanged. Clamping at the point of reading keeps the
 * counts non-negative, which the subtraction and the overflow checks depend on.
 */
#include "measurement/TVXNetworkUtilizationStatistics.h"

#include <limits>

#include "foundation/TVXReporting.h"
#include "measurement/TVXProcessStatistics.h"

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();

// A plain cast of 18446744073709551615 would typically give -1; clamping gives the largest int64_t
// instead.
int64_t saturatedCount(uint64_t value) {
  return value > static_cast<uint64_t>(kMaxCount) ? kMaxCount : static_cast<int64_t>(value);
}

using ByteCounts = TVXNetworkUtilizationStatistics::ByteCounts;

// Walks only the later map, so a vanished interface gets no entry, while an unchanged one keeps an
// entry of 0. A drop from 5000 to 40 yields 40, not -4960.
ByteCounts incrementOf(const ByteCounts& later, const ByteCounts& earlier) {
  ByteCounts increment;
  for (const auto& [name, count] : later) {
    auto before = earlier.find(name);
    if (before == earlier.end() || count < before->second) {
      increment[name] = count;
    } else {
      increment[name] = count - before->second;
    }
  }
  return increment;
}

ByteCounts sumOf(const ByteCounts& a, const ByteCounts& b) {
  ByteCounts sum = a;
  for (const auto& [name, count] : b) {
    // operator[] inserts 0 for a name only b has, so one addition covers both cases.
    int64_t& total = sum[name];
    // Tests the room left before adding: max - 1 plus 5 becomes max. This holds only for
    // non-negative counts.
    total = total > kMaxCount - count ? kMaxCount : total + count;
  }
  return sum;
}

}  // namespace

TVXNetworkUtilizationStatistics::TVXNetworkUtilizationStatistics(ByteCounts transmittedByteCounts,
                                                                 ByteCounts receivedByteCounts)
    : transmitted_(std::move(transmittedByteCounts)), received_(std::move(receivedByteCounts)) {}

std::optional<TVXNetworkUtilizationStatistics> TVXNetworkUtilizationStatistics::currentStatistics() {
  tvx::InterfaceListing listing = tvx::processStatisticsReader()->interfaceByteCounters();
  // Failure must stay distinct from an empty listing, which is a valid reading with no interfaces;
  // taking a failure as empty would make every counter look new in the next reading.
  if (listing.errorNumber != 0) {
    TVXPostErrorEvent(nullptr, "Encountered system error #%d while trying to get network statistics.",
                      listing.errorNumber);
    return std::nullopt;
  }
  ByteCounts transmitted;
  ByteCounts received;
  for (const auto& [name, counters] : listing.interfaces) {
    // Both maps receive the same names, even where a counter is 0.
    transmitted[name] = saturatedCount(counters.transmitted);
    received[name] = saturatedCount(counters.received);
  }
  return TVXNetworkUtilizationStatistics(std::move(transmitted), std::move(received));
}

TVXNetworkUtilizationStatistics TVXNetworkUtilizationStatistics::incrementSince(
    const TVXNetworkUtilizationStatistics& earlier) const {
  return TVXNetworkUtilizationStatistics(incrementOf(transmitted_, earlier.transmitted_),
                                         incrementOf(received_, earlier.received_));
}

TVXNetworkUtilizationStatistics TVXNetworkUtilizationStatistics::plusStatistics(
    const TVXNetworkUtilizationStatistics& other) const {
  return TVXNetworkUtilizationStatistics(sumOf(transmitted_, other.transmitted_), sumOf(received_, other.received_));
}
