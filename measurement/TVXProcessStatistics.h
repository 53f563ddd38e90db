// What the process can learn about itself from the system: resident memory, byte counters per
// network interface and the calling thread's CPU time. The real reader reads Linux's /proc and
// getrusage; tests install a reader of their own. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tvx {

// Byte counters of one interface since it came up.
struct InterfaceByteCounters {
  uint64_t transmitted = 0;
  uint64_t received = 0;
};

// A listing of the interfaces, or the system error number that made it fail.
struct InterfaceListing {
  std::map<std::string, InterfaceByteCounters> interfaces;
  int errorNumber = 0;  // 0: the listing is valid
};

// CPU time the calling thread has used, in milliseconds.
struct ThreadCPUTimes {
  double systemMilliseconds = 0;
  double userMilliseconds = 0;
};

class ProcessStatisticsReader {
 public:
  virtual ~ProcessStatisticsReader() = default;
  // The process's resident memory in bytes; nullopt when it cannot be read.
  virtual std::optional<uint64_t> residentMemoryBytes() = 0;
  virtual InterfaceListing interfaceByteCounters() = 0;
  // Of the calling thread; nullopt when it cannot be read.
  virtual std::optional<ThreadCPUTimes> callingThreadCPUTimes() = 0;
};

// Reads /proc/self/statm, /proc/net/dev and getrusage(RUSAGE_THREAD).
std::shared_ptr<ProcessStatisticsReader> systemProcessStatisticsReader();

// The reader the metrics use (the system's unless replaced), and its replacement for tests
// (null restores the system's). Reset between tests.
std::shared_ptr<ProcessStatisticsReader> processStatisticsReader();
void setProcessStatisticsReader(std::shared_ptr<ProcessStatisticsReader> reader);

// Parses the text of /proc/net/dev. Lines that do not hold an interface with its counters are
// skipped.
std::map<std::string, InterfaceByteCounters> parseNetDevText(const std::string& text);

}  // namespace tvx
