// A process statistics reader whose readings a test sets, installed for the test's lifetime.
// Readings may be set and taken on any thread.
#pragma once

#include <mutex>

#include "measurement/TVXProcessStatistics.h"

namespace tvx::testing {

class FakeProcessStatisticsReader final : public ProcessStatisticsReader {
 public:
  // Makes a reader and installs it; restored to the system's reader by the reset hooks.
  static std::shared_ptr<FakeProcessStatisticsReader> install() {
    auto reader = std::make_shared<FakeProcessStatisticsReader>();
    setProcessStatisticsReader(reader);
    return reader;
  }

  void setMemory(std::optional<uint64_t> bytes) {
    std::lock_guard lock(mutex_);
    memory_ = bytes;
  }
  void setInterface(const std::string& name, uint64_t transmitted, uint64_t received) {
    std::lock_guard lock(mutex_);
    listing_.interfaces[name] = InterfaceByteCounters{transmitted, received};
  }
  void removeInterface(const std::string& name) {
    std::lock_guard lock(mutex_);
    listing_.interfaces.erase(name);
  }
  // A non-zero number makes every listing fail with it.
  void setListingError(int errorNumber) {
    std::lock_guard lock(mutex_);
    listing_.errorNumber = errorNumber;
  }
  void setCPUTimes(std::optional<ThreadCPUTimes> times) {
    std::lock_guard lock(mutex_);
    cpu_ = times;
  }
  int listingCount() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }

  std::optional<uint64_t> residentMemoryBytes() override {
    std::lock_guard lock(mutex_);
    return memory_;
  }
  InterfaceListing interfaceByteCounters() override {
    std::lock_guard lock(mutex_);
    ++listings_;
    if (listing_.errorNumber != 0) return InterfaceListing{{}, listing_.errorNumber};
    return listing_;
  }
  std::optional<ThreadCPUTimes> callingThreadCPUTimes() override {
    std::lock_guard lock(mutex_);
    return cpu_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<uint64_t> memory_;
  InterfaceListing listing_;
  std::optional<ThreadCPUTimes> cpu_;
  int listings_ = 0;
};

}  // namespace tvx::testing
