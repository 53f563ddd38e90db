/*
 * Writes log lines to stderr and, while capturing, appends them to one process-wide string; a
 * single mutex covers both, so lines from several threads stay whole and in the same order.
 */
#include "platform/foundation/Console.h"

#include <cstdio>
#include <mutex>

namespace tvx {

namespace {
std::mutex gConsoleMutex;
bool gCapturing = false;
std::string gCaptured;
}  // namespace

void consoleLog(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::lock_guard lock(gConsoleMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (gCapturing) gCaptured += line;
}

void startConsoleCapture() {
  std::lock_guard lock(gConsoleMutex);
  gCapturing = true;
  gCaptured.clear();
}

void stopConsoleCapture() {
  std::lock_guard lock(gConsoleMutex);
  // The captured text stays readable until the next start or clear.
  gCapturing = false;
}

std::string consoleCapturedOutput() {
  std::lock_guard lock(gConsoleMutex);
  return gCaptured;
}

void clearConsoleCapture() {
  std::lock_guard lock(gConsoleMutex);
  gCaptured.clear();
}

}  // namespace tvx
