// The process's memory as /proc/self/status gives it, for benchmarks that report peak growth.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tvx::bench {

// A field of /proc/self/status in kB ("VmRSS:" now, "VmHWM:" the peak); 0 when absent.
inline long residentKB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

}  // namespace tvx::bench
