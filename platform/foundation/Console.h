// The platform's console log (stderr), with a capture that tests read back. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace tvx {

// Writes one line (a newline is added) to stderr and, while a capture runs, to the capture.
void consoleLog(std::string_view message);

// Test hooks: start (clearing what was captured), read, clear and stop the capture.
void startConsoleCapture();
void stopConsoleCapture();
std::string consoleCapturedOutput();
void clearConsoleCapture();

}  // namespace tvx
