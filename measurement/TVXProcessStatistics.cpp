/*
 * Reads figures about the running process through a replaceable reader. Callers get the current
 * reader from one slot guarded by a mutex. An empty slot stands for the shared system reader, so
 * clearing the slot restores the default, and the reset hook does just that. The system reader
 * keeps no state and reads afresh on each call, handing the network text to a parser that can be
 * run on any string.
 */
#include "measurement/TVXProcessStatistics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/foundation/ResetHooks.h"

namespace tvx {

namespace {

class SystemReader final : public ProcessStatisticsReader {
 public:
  std::optional<uint64_t> residentMemoryBytes() override {
    std::ifstream statm("/proc/self/statm");
    uint64_t sizePages = 0;
    uint64_t residentPages = 0;
    // The first two statm fields count pages, not bytes: 500 resident pages of 4096 bytes give
    // 2048000.
    if (!(statm >> sizePages >> residentPages)) return std::nullopt;
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return std::nullopt;
    return residentPages * static_cast<uint64_t>(pageSize);
  }

  InterfaceListing interfaceByteCounters() override {
    InterfaceListing listing;
    std::ifstream file("/proc/net/dev");
    if (!file) {
      // A zero error number would mark the listing as valid, so a failed open that left errno at 0
      // is reported as ENOENT.
      listing.errorNumber = errno != 0 ? errno : ENOENT;
      return listing;
    }
    std::stringstream text;
    text << file.rdbuf();
    listing.interfaces = parseNetDevText(text.str());
    return listing;
  }

  std::optional<ThreadCPUTimes> callingThreadCPUTimes() override {
    rusage usage{};
    // RUSAGE_THREAD covers just the thread that makes this call, so it must run on the thread
    // being measured.
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    auto milliseconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ThreadCPUTimes{milliseconds(usage.ru_stime), milliseconds(usage.ru_utime)};
  }
};

std::mutex& readerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<ProcessStatisticsReader>& installedReader() {
  static std::shared_ptr<ProcessStatisticsReader> reader;
  return reader;
}

const bool kReaderResetRegistered =
    registerResetHook("measurement.process_statistics_reader", [] { setProcessStatisticsReader(nullptr); });

}  // namespace

std::shared_ptr<ProcessStatisticsReader> systemProcessStatisticsReader() {
  static const auto reader = std::make_shared<SystemReader>();
  return reader;
}

std::shared_ptr<ProcessStatisticsReader> processStatisticsReader() {
  (void)kReaderResetRegistered;
  std::lock_guard lock(readerMutex());
  // The shared pointer is copied under the lock, so a caller's reader stays alive even if another
  // thread replaces it.
  if (installedReader()) return installedReader();
  return systemProcessStatisticsReader();
}

void setProcessStatisticsReader(std::shared_ptr<ProcessStatisticsReader> reader) {
  std::lock_guard lock(readerMutex());
  installedReader() = std::move(reader);
}

// Each interface line reads "name: rx_bytes rx_packets ... (8 receive fields) tx_bytes ...".
std::map<std::string, InterfaceByteCounters> parseNetDevText(const std::string& text) {
  std::map<std::string, InterfaceByteCounters> interfaces;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || begin >= colon) continue;
    std::string name = line.substr(begin, colon - begin);
    if (name.find_first_of(" \t|") != std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    // Nine values reach from receive bytes at index 0, past the eight receive fields, to transmit
    // bytes at index 8. "eth0: 10 1 0 0 0 0 0 0 20" gives received 10 and transmitted 20.
    uint64_t values[9];
    bool complete = true;
    for (uint64_t& value : values) {
      std::string field;
      // The digit check comes first because strtoull would accept a sign and wrap "-1" to a huge
      // count.
      if (!(fields >> field) || field.empty() || field.find_first_not_of("0123456789") != std::string::npos) {
        complete = false;
        break;
      }
      // strtoull signals overflow through errno and does not clear it on success, so a stale
      // ERANGE would reject a good field.
      errno = 0;
      char* end = nullptr;
      unsigned long long parsed = std::strtoull(field.c_str(), &end, 10);
      if (errno == ERANGE) {
        complete = false;
        break;
      }
      value = parsed;
    }
    if (!complete) continue;
    // If a name appears twice, the later line wins.
    interfaces[name] = InterfaceByteCounters{values[8], values[0]};
  }
  return interfaces;
}

}  // namespace tvx
