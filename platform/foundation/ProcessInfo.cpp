/*
 * Answers questions about the process from the operating system: the command line from /proc, the
 * environment block, and memory and processor figures from sysconf. The OS version and uptime are
 * passed on from Device and Clock, so they follow whatever those report. The two Mac flags are the
 * only state that can be changed here; they are atomics, so any thread may read them.
 */
#include "platform/foundation/ProcessInfo.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/foundation/Clock.h"

extern char** environ;

namespace tvx {

namespace {
std::atomic<bool> gOnMac{false};
std::atomic<bool> gCatalyst{false};

std::vector<std::string> readCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Splits at the NUL after each argument and keeps empty arguments. For "app", NUL, "-v", NUL the
  // pieces start at 0 and 4; start then reaches 7, the size, and the loop ends. A last piece
  // without a NUL is taken too.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}
}  // namespace

std::string ProcessInfo::processName() {
  auto args = arguments();
  if (args.empty()) return "";
  const std::string& first = args.front();
  size_t slash = first.rfind('/');
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

int ProcessInfo::processIdentifier() { return static_cast<int>(::getpid()); }

std::vector<std::string> ProcessInfo::arguments() {
  // Read once, at the first call, and copied for each caller. If the file cannot be opened the
  // list stays empty, and processName() returns "".
  static const std::vector<std::string> args = readCommandLine();
  return args;
}

std::map<std::string, std::string> ProcessInfo::environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". For a repeated name the
    // first entry stays, as emplace does not overwrite.
    env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() { return Device::operatingSystemVersion(); }

std::string ProcessInfo::operatingSystemVersionString() { return "Version " + Device::systemVersion(); }

bool ProcessInfo::isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) {
  return operatingSystemVersion() >= version;
}

uint64_t ProcessInfo::physicalMemory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  // Widened before multiplying so the product cannot overflow a 32-bit long. A failed sysconf
  // returns -1, which gives 0.
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

unsigned ProcessInfo::processorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_CONF);
  return n > 0 ? static_cast<unsigned>(n) : std::thread::hardware_concurrency();
}

unsigned ProcessInfo::activeProcessorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : processorCount();
}

double ProcessInfo::systemUptime() { return Clock::shared().secondsSinceBoot(); }

bool ProcessInfo::isiOSAppOnMac() { return gOnMac.load(); }
bool ProcessInfo::isMacCatalystApp() { return gCatalyst.load(); }

void ProcessInfo::setRunsOnMacForTesting(bool iOSAppOnMac, bool macCatalystApp) {
  gOnMac.store(iOSAppOnMac);
  gCatalyst.store(macCatalystApp);
}

void ProcessInfo::resetForTesting() { setRunsOnMacForTesting(false, false); }

}  // namespace tvx
