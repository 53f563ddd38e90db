// Byte counts per network interface (an immutable value) and the arithmetic that turns two
// readings into the bytes moved between them. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class TVXNetworkUtilizationStatistics {
 public:
  using ByteCounts = std::map<std::string, int64_t>;

  TVXNetworkUtilizationStatistics() = default;
  TVXNetworkUtilizationStatistics(ByteCounts transmittedByteCounts, ByteCounts receivedByteCounts);

  // The counters of every interface now, through the installed process statistics reader.
  // When the listing fails, posts "Encountered system error #<errno> while trying to get network
  // statistics." and answers nullopt.
  static std::optional<TVXNetworkUtilizationStatistics> currentStatistics();

  // The bytes moved from `earlier` to this later reading, per interface and never negative: the
  // growth of a counter both readings have; the whole count of a counter that went down (it was
  // reset and has counted from 0 since) or of an interface that came up in between; nothing for
  // an interface that is gone.
  TVXNetworkUtilizationStatistics incrementSince(const TVXNetworkUtilizationStatistics& earlier) const;
  // Interface-wise sum (a count missing on one side is 0), saturating.
  TVXNetworkUtilizationStatistics plusStatistics(const TVXNetworkUtilizationStatistics& other) const;

  const ByteCounts& transmittedByteCounts() const { return transmitted_; }
  const ByteCounts& receivedByteCounts() const { return received_; }

 private:
  ByteCounts transmitted_;
  ByteCounts received_;
};
